// What the plug-in's editor costs its host: the CPU time (user + system) of the whole host's
// process tree (the web view's processes included), as a share of one core, with the built
// Tamboro.vst3 in a small JUCE host (build/bench/plugin_host, which renders in real time) on one
// virtual display (1920 x 1080, openbox), with software drawing.
//   node bench/plugin_cpu.mjs [--seconds 15] [--repeats 1] [--host build/bench/plugin_host] LABEL=BUNDLE.vst3[,HOST] ...
// Each bundle gets a fresh home folder and the busy pattern (twelve lanes, eight steps each,
// 120 BPM) entered through its page, then is measured with the host's transport stopped and playing (120 BPM) on each panel, and playing
// (sequencer panel) while the host's window is minimised by openbox, unmapped, and while the host
// hides the editor inside its window. BENCH_SHOTS=FOLDER keeps a screenshot of the host's window
// after the pattern and on each panel. Needs Xvfb, openbox and xdotool.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { processes, pageCoordinates } from "./desktop.mjs";

const argv = process.argv.slice(2);
const opt = (name, def) => { const i = argv.indexOf(name); return i >= 0 ? argv.splice(i, 2)[1] : def; };
const SECONDS = Number(opt("--seconds", 15));
const REPEATS = Number(opt("--repeats", 1));
const HOST = opt("--host", "build/bench/plugin_host");
const bundles = argv.map((a) => { const [label, rest] = a.split("="); const [path, host] = rest.split(","); return { label, path, host: host ?? HOST }; });
if (!bundles.length) { console.error("usage: node bench/plugin_cpu.mjs [--seconds N] [--repeats N] [--host PATH] LABEL=BUNDLE ..."); process.exit(2); }

const work = mkdtempSync(join(tmpdir(), "tamboro-plugin-cpu-"));
const DISPLAY = `:${90 + (process.pid % 30)}`;
const env = { ...process.env, DISPLAY, LIBGL_ALWAYS_SOFTWARE: "1" };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const started = [];
function start(cmd, args, extra = {}, stdin = "ignore") {
  const p = spawn(cmd, args, { env: { ...env, ...extra }, stdio: [stdin, "ignore", "ignore"], detached: true });
  started.push(p);
  return p;
}
function stop(p, signal = "SIGTERM") { try { process.kill(-p.pid, signal); } catch { /* gone */ } }
const xdo = (...args) => execFileSync("xdotool", args, { env, encoding: "utf8" }).trim();
const note = (...args) => console.error(new Date().toISOString().slice(11, 19), ...args);

// CPU seconds (user + system) of pid and every descendant alive now.
function treeSeconds(root) {
  const { parent, cpu } = processes();
  let total = 0;
  for (const [pid, t] of cpu) {
    for (let p = pid; p > 1; p = parent.get(p)) if (p === root) { total += t; break; }
  }
  return total;
}
async function measure(pid) {
  const a = treeSeconds(pid), t0 = performance.now();
  await sleep(SECONDS * 1000);
  return (100 * (treeSeconds(pid) - a)) / ((performance.now() - t0) / 1000);
}
async function waitWindow(name, ms = 90000) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(500)) {
    try {
      const id = xdo("search", "--onlyvisible", "--name", name).split("\n").filter(Boolean)[0];
      if (id) return id;
    } catch { /* none yet */ }
  }
  throw new Error(`no window named ${name}`);
}

const coords = await pageCoordinates();
const geometry = (win) => /Geometry: (\d+x\d+)/.exec(xdo("getwindowgeometry", win))?.[1];
function clickAt(win, [x, y]) {
  xdo("mousemove", "--window", win, String(x), String(y));
  xdo("click", "1");
}

async function pluginFigures({ path: bundle, label, host }) {
  const rows = {};
  const add = (k, v) => (rows[k] ??= []).push(v);
  for (let r = 0; r < REPEATS; ++r) {
    const home = join(work, `home-${label}-${r}`);
    mkdirSync(home, { recursive: true });
    note(`${label}: run ${r + 1}`);
    const p = start(host, [bundle], { HOME: home }, "pipe");
    const tell = (line) => p.stdin.write(`${line}\n`);
    const win = await waitWindow("^Tamboro host$");
    xdo("windowmove", win, "0", "0");
    await sleep(10000);  // page load
    // The page's coordinates hold at the base size: the editor may open at another one.
    for (let i = 0; geometry(win) !== "1152x720"; ++i) {
      if (i === 10) throw new Error(`the host's window stays at ${geometry(win)}`);
      xdo("windowsize", win, "1152", "720");
      await sleep(1000);
    }
    clickAt(win, coords.tabs.sequencer);
    await sleep(500);
    for (let l = 0; l < 12; ++l) for (let c = l % 2; c < 16; c += 2) { clickAt(win, coords.lanes[l][c]); await sleep(30); }
    await sleep(2000);
    const shot = (name) => process.env.BENCH_SHOTS && tell(`shot ${join(process.env.BENCH_SHOTS, `${label}-${name}.png`)}`);
    shot("pattern");
    add("host stopped, sequencer panel", await measure(p.pid));
    tell("play");
    await sleep(1500);
    for (const panel of ["sequencer", "voices", "effects"]) {
      clickAt(win, coords.tabs[panel]);
      await sleep(1500);
      add(`playing, ${panel} panel`, await measure(p.pid));
      shot(panel);
    }
    clickAt(win, coords.tabs.sequencer);
    await sleep(1000);
    xdo("windowminimize", "--sync", win);
    await sleep(1500);
    add("playing, host window minimised", await measure(p.pid));
    xdo("windowmap", "--sync", win);
    await sleep(1500);
    xdo("windowunmap", "--sync", win);
    await sleep(1500);
    add("playing, host window unmapped", await measure(p.pid));
    xdo("windowmap", "--sync", win);
    await sleep(1500);
    tell("hide");
    await sleep(1500);
    add("playing, editor hidden by the host", await measure(p.pid));
    tell("show");
    await sleep(1500);
    add("playing, shown again (sequencer panel)", await measure(p.pid));
    tell("quit");
    for (let i = 0; i < 40 && p.exitCode === null && p.signalCode === null; ++i) await sleep(250);
    stop(p, "SIGKILL");
    await sleep(500);
  }
  return rows;
}

const fmt = (list) => `${list.map((v) => v.toFixed(1)).join(", ")} (mean ${(list.reduce((a, b) => a + b, 0) / list.length).toFixed(1)})`;
try {
  start("Xvfb", [DISPLAY, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"]);
  await sleep(1000);
  start("openbox", []);
  await sleep(2000);
  console.log(`CPU of the host's process tree, % of one core, ${SECONDS} s windows, ${REPEATS} repeats, display ${DISPLAY}, 48 kHz / 256 rendered in real time`);
  const results = [];
  for (const b of bundles) results.push([b.label, await pluginFigures(b)]);
  const keys = Object.keys(results[0][1]);
  console.log(`  ${"".padEnd(40)} ${results.map(([l]) => l.padEnd(22)).join(" ")}`);
  for (const k of keys) console.log(`  ${k.padEnd(40)} ${results.map(([, rows]) => fmt(rows[k] ?? []).padEnd(22)).join(" ")}`);
} finally {
  for (const p of started.reverse()) stop(p);
}
