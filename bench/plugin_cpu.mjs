// What the plug-in's editor costs its host, side by side with a peer drum machine: the CPU time
// (user + system) of the host's whole process tree, as a share of one core, and after the mean by
// part: the host's own process (which renders the audio), JUCE's web-view helper
// (juce_linux_subprocess_helper), WebKit's web process, the rest (WebKit's network process) and
// the page's sum (all but the host's own process), with the built Tamboro.vst3 in a small JUCE
// host (build/bench/plugin_host, which renders in real time without a device) on one virtual
// display (1920 x 1080, openbox), with software drawing.
//   node bench/plugin_cpu.mjs [--seconds 15] [--repeats 1] [--host build/bench/plugin_host] [--peer] LABEL=BUNDLE.vst3[,HOST] ...
// Each bundle gets a fresh home folder and the busy pattern (twelve lanes, eight steps each,
// 120 BPM) entered through its page, then is measured with the host's transport stopped and playing (120 BPM) on each panel, and playing
// (sequencer panel) while the host's window is minimised by openbox, unmapped, and while the host
// hides the editor inside its window. --peer first measures Hydrogen's whole program with its demo
// song GM_kit_demo3 at 120 BPM, looping, on a JACK dummy server (48 kHz, 256 frames) of its own:
// idle, playing (song editor shown) and playing minimised. BENCH_SHOTS=FOLDER keeps a screenshot
// of the host's window after the pattern and on each panel. Needs Xvfb, openbox and xdotool (and
// jackd and hydrogen for --peer).
import { mkdtempSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pageCoordinates, session, measure as measureFor, show, hydrogenFigures, sleep, note } from "./desktop.mjs";

const argv = process.argv.slice(2);
const opt = (name, def) => { const i = argv.indexOf(name); return i >= 0 ? argv.splice(i, 2)[1] : def; };
const SECONDS = Number(opt("--seconds", 15));
const REPEATS = Number(opt("--repeats", 1));
const HOST = opt("--host", "build/bench/plugin_host");
const peerIndex = argv.indexOf("--peer");
const PEER = peerIndex >= 0 && argv.splice(peerIndex, 1).length > 0;
const bundles = argv.map((a) => { const [label, rest] = a.split("="); const [path, host] = rest.split(","); return { label, path, host: host ?? HOST }; });
if (!bundles.length) { console.error("usage: node bench/plugin_cpu.mjs [--seconds N] [--repeats N] [--host PATH] [--peer] LABEL=BUNDLE[,HOST] ..."); process.exit(2); }

const work = mkdtempSync(join(tmpdir(), "tamboro-plugin-cpu-"));
const DISPLAY = `:${90 + (process.pid % 30)}`;
// The JACK server is the peer's: the plug-in's host renders without one.
const env = { ...process.env, DISPLAY, JACK_DEFAULT_SERVER: `tamboro-plugin-bench-${process.pid}`,
  JACK_NO_AUDIO_RESERVATION: "1", LIBGL_ALWAYS_SOFTWARE: "1" };
const desk = session(env);
const { start, quit, xdo, clickAt, enterPattern, waitWindow } = desk;
const measure = (pid) => measureFor(pid, SECONDS);

const coords = await pageCoordinates();
const geometry = (win) => /Geometry: (\d+x\d+)/.exec(xdo("getwindowgeometry", win))?.[1];

async function pluginFigures({ path: bundle, label, host }) {
  const rows = {};
  const add = (k, v) => (rows[k] ??= []).push(v);
  for (let r = 0; r < REPEATS; ++r) {
    const home = join(work, `home-${label}-${r}`);
    mkdirSync(home, { recursive: true });
    note(`${label}: run ${r + 1}`);
    const p = start(host, [bundle], { HOME: home }, "pipe");
    const tell = (line) => p.stdin.write(`${line}\n`);
    const win = await waitWindow("^Tamboro host$", { proc: p, minWidth: 1 });
    xdo("windowmove", win, "0", "0");
    await sleep(10000);  // page load
    // The page's coordinates hold at the base size: the editor may open at another one.
    for (let i = 0; geometry(win) !== "1152x720"; ++i) {
      if (i === 10) throw new Error(`the host's window stays at ${geometry(win)}`);
      xdo("windowsize", win, "1152", "720");
      await sleep(1000);
    }
    await enterPattern(win, coords);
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
    await quit(p, () => tell("quit"));
  }
  return rows;
}

try {
  await desk.startDesktop({ jack: PEER });
  console.log(`CPU of each program's process tree, % of one core, ${SECONDS} s windows, ${REPEATS} repeats, display ${DISPLAY}, `
    + `the plug-in's host rendering 48 kHz / 256 in real time${PEER ? ", Hydrogen on JACK dummy 48 kHz / 256" : ""}`);
  if (PEER) show("Hydrogen", await hydrogenFigures(desk, { seconds: SECONDS, repeats: REPEATS, work }));
  for (const b of bundles) show(b.label, await pluginFigures(b), { own: "host", page: true });
} finally {
  desk.stopAll();
}
