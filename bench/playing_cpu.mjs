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
import { readFileSync, writeFileSync, mkdtempSync, mkdirSync, existsSync, cpSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pageCoordinates, session, measure as measureFor, show, hydrogenFigures, sleep, note } from "./desktop.mjs";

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
const desk = session(env);
const { start, quit, xdo, clickAt, enterPattern, waitWindow } = desk;
const measure = (pid) => measureFor(pid, SECONDS);

const coordsOf = {};
for (const skin of SKINS) coordsOf[skin] = await pageCoordinates(skin);
const coords = coordsOf.walnut ?? await pageCoordinates();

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
  const win = await waitWindow("^Tamboro$", { proc: p, hint: "is another instance running on this machine? (see the note at the top)" });
  xdo("windowmove", win, "0", "0");
  await sleep(10000);  // page load
  return { p, win };
}

// A fresh home with the busy pattern, saved by the program itself when it quits.
async function prepareHome(path, label) {
  const home = join(work, `home-${label}`);
  mkdirSync(home, { recursive: true });
  settingsWithJack(home);
  writeFileSync(join(home, ".config/Tamboro/.keep"), "");
  const { p, win } = await launchTamboro(path, home);
  await enterPattern(win, coords);
  await sleep(1500);
  await quit(p);
  settingsWithJack(home);
  return home;
}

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

try {
  await desk.startDesktop({ jack: true });
  console.log(`CPU of each program's process tree, % of one core, ${SECONDS} s windows, ${REPEATS} repeats, display ${DISPLAY}, JACK dummy 48 kHz / 256`);
  // The peer first, on a JACK server nothing else has used yet.
  if (PEER) show("Hydrogen", await hydrogenFigures(desk, { seconds: SECONDS, repeats: REPEATS, work }));
  for (const prog of programs) show(prog.label, await tamboroFigures(prog.path, prog.label));
} finally {
  desk.stopAll();
}
