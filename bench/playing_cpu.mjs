// What playing costs in the real web view, side by side with a peer drum machine: the CPU time
// (user + system) of each program's whole process tree (the web view's processes included, shown
// by part after the mean), as a share of one core, on one virtual display (1920 x 1080, openbox) and one JACK dummy
// server (48 kHz, 256 frames), with software drawing.
//   node bench/playing_cpu.mjs [--seconds 20] [--repeats 2] [--skins walnut,...] [--peer] LABEL=STANDALONE ...
// Each standalone program gets a fresh home folder with a busy pattern (twelve lanes, eight
// steps each, 120 BPM) entered through its own page, then is measured idle, playing on each
// panel and playing while minimised, in each skin --skins names (walnut alone by default). --peer adds Hydrogen with its demo song GM_kit_demo3 at
// 120 BPM, looping. Needs Xvfb, openbox, jackd, xdotool (and hydrogen for --peer).
// The standalone program runs once per machine (JUCE's lock in /var/tmp): while another one runs
// (a test elsewhere on the machine), each started here hands over and quits. A mount namespace
// with its own /var/tmp keeps them apart:
//   unshare -m sh -c 'mount -t tmpfs none /var/tmp && node bench/playing_cpu.mjs ...'
import { spawn, execFileSync } from "node:child_process";
import { readFileSync, writeFileSync, mkdtempSync, mkdirSync, existsSync, cpSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { processes, pageCoordinates } from "./desktop.mjs";

const argv = process.argv.slice(2);
const opt = (name, def) => { const i = argv.indexOf(name); return i >= 0 ? argv.splice(i, 2)[1] : def; };
const SECONDS = Number(opt("--seconds", 20));
const REPEATS = Number(opt("--repeats", 2));
const SKINS = opt("--skins", "walnut").split(",");
const peerIndex = argv.indexOf("--peer");
const PEER = peerIndex >= 0 && argv.splice(peerIndex, 1).length > 0;
const programs = argv.map((a) => { const [label, path] = a.split("="); return { label, path }; });
if (!programs.length) { console.error("usage: node bench/playing_cpu.mjs [--seconds N] [--repeats N] [--peer] LABEL=PATH ..."); process.exit(2); }

const work = mkdtempSync(join(tmpdir(), "tamboro-cpu-"));
const DISPLAY = `:${60 + (process.pid % 30)}`;
const SERVER = `tamboro-bench-${process.pid}`;
const env = { ...process.env, DISPLAY, JACK_DEFAULT_SERVER: SERVER, JACK_NO_AUDIO_RESERVATION: "1",
  LIBGL_ALWAYS_SOFTWARE: "1" };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const started = [];
function start(cmd, args, extra = {}) {
  const p = spawn(cmd, args, { env: { ...env, ...extra }, stdio: ["ignore", "ignore", "ignore"], detached: true });
  started.push(p);
  return p;
}
function stop(p, signal = "SIGTERM") { try { process.kill(-p.pid, signal); } catch { /* gone */ } }
const xdo = (...args) => execFileSync("xdotool", args, { env, encoding: "utf8" }).trim();

// CPU seconds (user + system) of pid and every descendant alive now, in all and by part: the
// program's own process, the web view's helper (the same program started again by JUCE), WebKit's
// web process and the rest (WebKit's network process, sandbox helpers).
const PARTS = ["program", "helper", "web", "other"];
function treeSeconds(root) {
  const { parent, cpu, comm } = processes();
  const parts = Object.fromEntries(PARTS.map((k) => [k, 0]));
  for (const [pid, t] of cpu) {
    for (let p = pid; p > 1; p = parent.get(p)) {
      if (p !== root) continue;
      const c = comm.get(pid);
      parts[pid === root ? "program" : c === comm.get(root) ? "helper" : c.startsWith("WebKitWeb") ? "web" : "other"] += t;
      break;
    }
  }
  return parts;
}
// Share of one core of pid's tree over SECONDS: { total, program, helper, web, other }.
async function measure(pid) {
  const a = treeSeconds(pid), t0 = performance.now();
  await sleep(SECONDS * 1000);
  const b = treeSeconds(pid), s = (performance.now() - t0) / 1000;
  const r = Object.fromEntries(PARTS.map((k) => [k, (100 * (b[k] - a[k])) / s]));
  r.total = PARTS.reduce((sum, k) => sum + r[k], 0);
  return r;
}
// The program's main window: the widest visible window with that name once it has settled.
async function waitWindow(name, ms = 90000, proc = null) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(500)) {
    if (proc && (proc.exitCode !== null || proc.signalCode !== null)) {
      throw new Error(`${name} ended (${proc.exitCode ?? proc.signalCode}) before its window showed: is another `
        + "instance running on this machine? (see the note at the top)");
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
    if (width >= 500) return best;
  }
  throw new Error(`no window named ${name}`);
}

const coordsOf = {};
for (const skin of SKINS) coordsOf[skin] = await pageCoordinates(skin);
const coords = coordsOf.walnut ?? await pageCoordinates();
function clickAt(win, [x, y]) {
  xdo("mousemove", "--window", win, String(x), String(y));
  xdo("click", "1");
}

const AUDIO = '<?xml version="1.0" encoding="UTF-8"?>\n<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="" audioDeviceRate="48000" audioDeviceBufferSize="256"/>';
function settingsWithJack(home) {
  const dir = join(home, ".config/Tamboro");
  mkdirSync(dir, { recursive: true });
  const file = join(dir, "Tamboro.settings");
  let text = existsSync(file) ? readFileSync(file, "utf8") : '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n</PROPERTIES>\n';
  text = text.replace(/\s*<VALUE name="audioSetup"[^>]*\/>/, "").replace(/\s*<VALUE name="window[XY]"[^>]*\/>/g, "");
  const esc = AUDIO.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/\n/g, "&#10;");
  text = text.replace("</PROPERTIES>", `  <VALUE name="audioSetup" val="${esc}"/>\n</PROPERTIES>`);
  writeFileSync(file, text);
}

async function launchTamboro(path, home) {
  const p = start(path, [], { HOME: home });
  const win = await waitWindow("^Tamboro$", 90000, p);
  xdo("windowmove", win, "0", "0");
  await sleep(10000);  // page load
  return { p, win };
}
async function quit(p) {
  stop(p);
  for (let i = 0; i < 40 && p.exitCode === null && p.signalCode === null; ++i) await sleep(250);
  stop(p, "SIGKILL");
  await sleep(500);
}

// A fresh home with the busy pattern, saved by the program itself when it quits.
async function prepareHome(path, label) {
  const home = join(work, `home-${label}`);
  mkdirSync(home, { recursive: true });
  settingsWithJack(home);
  writeFileSync(join(home, ".config/Tamboro/.keep"), "");
  const { p, win } = await launchTamboro(path, home);
  clickAt(win, coords.tabs.sequencer);
  await sleep(500);
  for (let l = 0; l < 12; ++l) for (let c = l % 2; c < 16; c += 2) { clickAt(win, coords.lanes[l][c]); await sleep(30); }
  await sleep(1500);
  await quit(p);
  settingsWithJack(home);
  return home;
}

const note = (...args) => console.error(new Date().toISOString().slice(11, 19), ...args);

async function tamboroFigures(path, label) {
  note(`${label}: preparing the pattern`);
  const base = await prepareHome(path, label);
  const rows = {};
  for (let r = 0; r < REPEATS; ++r) {
    for (const skin of SKINS) {
      const add = (k, v) => (rows[SKINS.length > 1 ? `${skin}: ${k}` : k] ??= []).push(v);
      const at = coordsOf[skin];
      const home = join(work, `run-${label}-${skin}-${r}`);
      cpSync(base, home, { recursive: true });
      mkdirSync(join(home, ".config/Quorvane/Tamboro"), { recursive: true });
      writeFileSync(join(home, ".config/Quorvane/Tamboro/UI.settings"), '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
        + `  <VALUE name="ui" val="{&quot;iface&quot;: &quot;${skin}&quot;}"/>\n</PROPERTIES>\n`);
      note(`${label}: run ${r + 1}, ${skin}`);
      const { p, win } = await launchTamboro(path, home);
      clickAt(win, at.tabs.voices);
      await sleep(2000);
      add("idle, window shown", await measure(p.pid));
      clickAt(win, at.play);
      await sleep(1500);
      for (const panel of ["sequencer", "voices", "effects"]) {
        clickAt(win, at.tabs[panel]);
        await sleep(1500);
        add(`playing, ${panel} panel`, await measure(p.pid));
      }
      clickAt(win, at.tabs.voices);
      xdo("windowminimize", win);
      await sleep(1500);
      add("playing, window minimised (voices panel)", await measure(p.pid));
      await quit(p);
    }
  }
  return rows;
}

async function hydrogenFigures() {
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
  for (let r = 0; r < REPEATS; ++r) {
    note(`Hydrogen: run ${r + 1}`);
    const p = start("hydrogen", ["-d", "jack", "-s", song], { HOME: home });
    const win = await waitWindow("Hydrogen", 240000);  // its first start converts its drum kits
    xdo("windowmove", win, "0", "0");
    await sleep(6000);
    add("idle, window shown", await measure(p.pid));
    xdo("windowactivate", "--sync", win);
    xdo("key", "--window", win, "space");
    await sleep(1500);
    add("playing (song editor shown)", await measure(p.pid));
    xdo("windowminimize", win);
    await sleep(1500);
    add("playing, window minimised", await measure(p.pid));
    await quit(p);
    // The peer leaves JACK's transport rolling: stop and rewind it.
    try { execFileSync("jack_transport", [], { env, input: "stop\nlocate 0\nquit\n" }); } catch { /* none */ }
  }
  return rows;
}

// The totals and their mean, then the mean of each part that the tree has.
const mean = (list) => list.reduce((a, b) => a + b, 0) / list.length;
const fmt = (list) => {
  const parts = PARTS.filter((k) => list.some((r) => r[k] >= 0.05)).map((k) => `${k} ${mean(list.map((r) => r[k])).toFixed(1)}`);
  return `${list.map((r) => r.total.toFixed(1)).join(", ")} (mean ${mean(list.map((r) => r.total)).toFixed(1)}${parts.length > 1 ? `: ${parts.join(", ")}` : ""})`;
};
try {
  start("Xvfb", [DISPLAY, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"]);
  await sleep(1000);
  start("openbox", []);
  start("jackd", ["-n", SERVER, "-d", "dummy", "-r", "48000", "-p", "256"]);
  // Clients that come before the server is ready fail to connect.
  for (let i = 0; ; ++i) {
    await sleep(1000);
    try { execFileSync("jack_lsp", [], { env, stdio: "ignore" }); break; } catch { if (i > 30) throw new Error("no JACK server"); }
  }
  await sleep(2000);
  console.log(`CPU of each program's process tree, % of one core, ${SECONDS} s windows, ${REPEATS} repeats, display ${DISPLAY}, JACK dummy 48 kHz / 256`);
  const show = (label, rows) => {
    console.log(label);
    for (const [k, v] of Object.entries(rows)) console.log(`  ${k.padEnd(54)} ${fmt(v)}`);
  };
  // The peer first, on a JACK server nothing else has used yet.
  if (PEER) show("Hydrogen", await hydrogenFigures());
  for (const prog of programs) show(prog.label, await tamboroFigures(prog.path, prog.label));
} finally {
  for (const p of started.reverse()) stop(p);
}
