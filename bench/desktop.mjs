// What the desktop benches share: the processes' CPU counters and their sums by part, the
// programs they start on their virtual display, the page's coordinates and the peer drum machine.
import { spawn, execFileSync } from "node:child_process";
import { readFileSync, readdirSync, readlinkSync, writeFileSync, mkdirSync } from "node:fs";
import { join, basename } from "node:path";

const TICKS = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());

// Every process alive now: its parent, its CPU seconds (user + system) and its command name.
export function processes() {
  const parent = new Map(), cpu = new Map(), comm = new Map();
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const s = readFileSync(`/proc/${d}/stat`, "utf8");
      const f = s.slice(s.lastIndexOf(")") + 2).split(" ");
      parent.set(Number(d), Number(f[1]));
      cpu.set(Number(d), (Number(f[11]) + Number(f[12])) / TICKS);
      comm.set(Number(d), s.slice(s.indexOf("(") + 1, s.lastIndexOf(")")));
    } catch { /* exited */ }
  }
  return { parent, cpu, comm };
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const note = (...args) => console.error(new Date().toISOString().slice(11, 19), ...args);

// The parts of a program's process tree: the program's own process (the plug-in's host), the web
// view's helper (the standalone program started again by JUCE, or for the plug-in JUCE's
// juce_linux_subprocess_helper, which JUCE runs from a copy named temp_<hex>_juce_linux_subprocess
// whose command name is cut short before "juce"), WebKit's web process and the rest (WebKit's
// network process, sandbox helpers).
export const PARTS = ["program", "helper", "web", "other"];
function partOf(pid, root, comm) {
  const c = comm.get(pid);
  if (pid === root) return "program";
  if (c === comm.get(root) || c.startsWith("juce_linux_sub")) return "helper";
  if (c.startsWith("WebKitWeb")) return "web";
  try {
    if (basename(readlinkSync(`/proc/${pid}/exe`)).includes("_juce_linux_sub")) return "helper";
  } catch { /* exited */ }
  return "other";
}
// CPU seconds (user + system) of root and every descendant alive now, by part.
function treeSeconds(root) {
  const { parent, cpu, comm } = processes();
  const parts = Object.fromEntries(PARTS.map((k) => [k, 0]));
  for (const [pid, t] of cpu) {
    for (let p = pid; p > 1; p = parent.get(p)) {
      if (p === root) { parts[partOf(pid, root, comm)] += t; break; }
    }
  }
  return parts;
}
// Share of one core of pid's tree over that many seconds: { total, program, helper, web, other,
// page }, the page being all but the program's own process.
export async function measure(pid, seconds) {
  const a = treeSeconds(pid), t0 = performance.now();
  await sleep(seconds * 1000);
  const b = treeSeconds(pid), s = (performance.now() - t0) / 1000;
  const r = Object.fromEntries(PARTS.map((k) => [k, (100 * (b[k] - a[k])) / s]));
  r.total = PARTS.reduce((sum, k) => sum + r[k], 0);
  r.page = r.total - r.program;
  return r;
}

// A row's figures: the totals and their mean, then the mean of each part that the tree has where
// it has more than one (the program's own under the name `own`) or, with `page`, always, and then
// the mean of the page's parts together.
const mean = (list) => list.reduce((a, b) => a + b, 0) / list.length;
export function fmt(list, { own = "program", page = false } = {}) {
  const avg = (k) => mean(list.map((r) => r[k])).toFixed(1);
  const has = PARTS.filter((k) => list.some((r) => r[k] >= 0.05));
  const parts = has.map((k) => `${k === "program" ? own : k} ${avg(k)}`).join(", ");
  const byPart = page ? `: ${parts}; page ${avg("page")}` : has.length > 1 ? `: ${parts}` : "";
  return `${list.map((r) => r.total.toFixed(1)).join(", ")} (mean ${avg("total")}${byPart})`;
}
export function show(label, rows, how) {
  console.log(label);
  for (const [k, v] of Object.entries(rows)) console.log(`  ${k.padEnd(54)} ${fmt(v, how)}`);
}

// The programs a bench starts with env (its display, its JACK server), each in a process group of
// its own so that stopping one stops what it started, and xdotool on that display.
export function session(env) {
  const started = [];
  function start(cmd, args, extra = {}, stdin = "ignore") {
    const p = spawn(cmd, args, { env: { ...env, ...extra }, stdio: [stdin, "ignore", "ignore"], detached: true });
    started.push(p);
    return p;
  }
  function stop(p, signal = "SIGTERM") { try { process.kill(-p.pid, signal); } catch { /* gone */ } }
  // Asks p to end (SIGTERM unless `ask` does it otherwise) and makes it after ten seconds.
  async function quit(p, ask = () => stop(p)) {
    ask();
    for (let i = 0; i < 40 && p.exitCode === null && p.signalCode === null; ++i) await sleep(250);
    stop(p, "SIGKILL");
    await sleep(500);
  }
  const xdo = (...args) => execFileSync("xdotool", args, { env, encoding: "utf8" }).trim();
  // A click at the page's coordinates [x, y] in window win.
  function clickAt(win, [x, y]) {
    xdo("mousemove", "--window", win, String(x), String(y));
    xdo("click", "1");
  }
  // The busy pattern (twelve lanes, eight steps each) clicked in on the page's sequencer panel.
  async function enterPattern(win, coords) {
    clickAt(win, coords.tabs.sequencer);
    await sleep(500);
    for (let l = 0; l < 12; ++l) for (let c = l % 2; c < 16; c += 2) { clickAt(win, coords.lanes[l][c]); await sleep(30); }
  }
  // The program's main window: the widest visible window with that name once it is at least
  // minWidth wide. With proc, the wait ends as soon as proc does (the error then ends in hint).
  async function waitWindow(name, { ms = 90000, proc = null, minWidth = 500, hint = "" } = {}) {
    for (const end = Date.now() + ms; Date.now() < end; await sleep(500)) {
      if (proc && (proc.exitCode !== null || proc.signalCode !== null)) {
        throw new Error(`${name} ended (${proc.exitCode ?? proc.signalCode}) before its window showed${hint && `: ${hint}`}`);
      }
      let best = null, width = 0;
      try {
        for (const id of xdo("search", "--onlyvisible", "--name", name).split("\n").filter(Boolean)) {
          try {
            const w = Number(/Geometry: (\d+)x/.exec(xdo("getwindowgeometry", id))?.[1] ?? 0);
            if (w > width) { best = id; width = w; }
          } catch { /* gone meanwhile */ }
        }
      } catch { /* none yet */ }
      if (width >= minWidth) return best;
    }
    throw new Error(`no window named ${name}`);
  }
  // The virtual display (1920 x 1080, openbox) and, with jack, the JACK dummy server (48 kHz,
  // 256 frames) that env's JACK_DEFAULT_SERVER names, once it takes clients.
  async function startDesktop({ jack = false } = {}) {
    start("Xvfb", [env.DISPLAY, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"]);
    await sleep(1000);
    start("openbox", []);
    if (jack) {
      start("jackd", ["-n", env.JACK_DEFAULT_SERVER, "-d", "dummy", "-r", "48000", "-p", "256"]);
      // Clients that come before the server is ready fail to connect.
      for (let i = 0; ; ++i) {
        await sleep(1000);
        try { execFileSync("jack_lsp", [], { env, stdio: "ignore" }); break; } catch { if (i > 30) throw new Error("no JACK server"); }
      }
    }
    await sleep(2000);
  }
  const stopAll = () => { for (const p of started.reverse()) stop(p); };
  return { env, start, stop, quit, xdo, clickAt, enterPattern, waitWindow, startDesktop, stopAll };
}

// The peer: Hydrogen with its demo song GM_kit_demo3 at 120 BPM, looping, on the session's JACK
// server, measured idle, playing (song editor shown) and playing minimised, each `repeats` times
// over `seconds`, with a home folder of its own in the folder `work`.
export async function hydrogenFigures({ env, start, quit, xdo, waitWindow }, { seconds, repeats, work }) {
  const home = join(work, "home-hydrogen");
  mkdirSync(join(home, ".hydrogen"), { recursive: true });
  const song = join(work, "GM_kit_demo3.h2song");
  let s = readFileSync("/usr/share/hydrogen/data/demo_songs/GM_kit_demo3.h2song", "utf8");
  s = s.replace(/<bpm>[^<]*<\/bpm>/, "<bpm>120</bpm>").replace(/<loopEnabled>[^<]*<\/loopEnabled>/, "<loopEnabled>true</loopEnabled>");
  writeFileSync(song, s);
  const conf = join(home, ".hydrogen/hydrogen.conf");
  let c = readFileSync("/usr/share/hydrogen/data/hydrogen.default.conf", "utf8");
  c = c.replace(/<showDevelWarning>[^<]*<\/showDevelWarning>/, "<showDevelWarning>false</showDevelWarning>")
    .replace(/(<midi_driver>\s*<driverName>)[^<]*/, "$1JackMidi")
    .replace(/<audio_driver>[^<]*<\/audio_driver>/, "<audio_driver>JACK</audio_driver>");
  writeFileSync(conf, c);
  const rows = {};
  const add = (k, v) => (rows[k] ??= []).push(v);
  for (let r = 0; r < repeats; ++r) {
    note(`Hydrogen: run ${r + 1}`);
    const p = start("hydrogen", ["-d", "jack", "-s", song], { HOME: home });
    const win = await waitWindow("Hydrogen", { ms: 240000 });  // its first start converts its drum kits
    xdo("windowmove", win, "0", "0");
    await sleep(6000);
    add("idle, window shown", await measure(p.pid, seconds));
    xdo("windowactivate", "--sync", win);
    xdo("key", "--window", win, "space");
    await sleep(1500);
    add("playing (song editor shown)", await measure(p.pid, seconds));
    xdo("windowminimize", win);
    await sleep(1500);
    add("playing, window minimised", await measure(p.pid, seconds));
    await quit(p);
    // The peer leaves JACK's transport rolling: stop and rewind it.
    try { execFileSync("jack_transport", [], { env, input: "stop\nlocate 0\nquit\n" }); } catch { /* none */ }
  }
  return rows;
}

// Page coordinates at the base size 1152 x 720 (scale 1, the editor's size in a fresh host):
// the lanes' cells, the panel tabs and the Play button, measured from the page's layout in
// Chromium, or read from the JSON file PAGE_COORDS names.
export async function pageCoordinates(skin = "walnut") {
  if (process.env.PAGE_COORDS) return JSON.parse(readFileSync(process.env.PAGE_COORDS, "utf8"));
  const { openPage, closeBrowser, makeState } = await import("../tests/page/support.mjs");
  const page = await openPage({ state: makeState({ ui: { iface: skin }, view: JSON.stringify({ panel: "sequencer" }) }) });
  const r = await page.evaluate(() => {
    const c = (el) => { const b = el.getBoundingClientRect(); return [Math.round(b.x + b.width / 2), Math.round(b.y + b.height / 2)]; };
    return {
      lanes: Array.from(document.querySelectorAll(".lane")).map((l) => Array.from(l.querySelectorAll(".step")).map(c)),
      tabs: Object.fromEntries(["voices", "sequencer", "effects"].map((p) => [p, c(document.getElementById(`tab-${p}`))])),
      play: c(document.querySelector(".transport")),
    };
  });
  await closeBrowser();
  return r;
}
