// Shared set-up of the page tests: the built document, one headless Chromium, and a fake of the
// native side that speaks JUCE's native-function and event protocol as the editor does.
import { readFileSync, existsSync, mkdtempSync, mkdirSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { tmpdir } from "node:os";
import { join, dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";

const here = dirname(fileURLToPath(import.meta.url));
export const root = resolve(here, "../..");
const pageDir = join(root, "resources/page");
// The page's own npm packages (playwright-core, axe-core) live in resources/page/node_modules.
export const require = createRequire(join(pageDir, "package.json"));
const { chromium } = require("playwright-core");

export const VOICES = [
  ["bd", "Bass Drum"], ["sd", "Snare Drum"], ["rs", "Rim Shot"], ["hh", "Hi-Hat"], ["cy", "Cymbal"],
  ["ma", "Maracas"], ["cl", "Claves"], ["hb", "Hi Bongo"], ["lb", "Low Bongo"], ["lc", "Low Conga"],
  ["cb", "Cowbell"], ["tb", "Tambourine"], ["gu", "Guiro"], ["mb", "Metal Beat"],
];
export const SKINS = ["walnut", "phosphor", "caps", "departures"];
export const SIZES = [[1152, 720], [576, 360], [2304, 1440]];

// The document under test: PAGE_HTML, or a fresh build of the sources.
let built = null;
export function pageFile() {
  if (process.env.PAGE_HTML) {
    if (!existsSync(process.env.PAGE_HTML)) throw new Error(`PAGE_HTML ${process.env.PAGE_HTML} does not exist`);
    return process.env.PAGE_HTML;
  }
  if (!built) {
    built = join(mkdtempSync(join(tmpdir(), "tamboro-page-")), "index.html");
    execFileSync(process.execPath, [join(pageDir, "build.mjs"), built], { stdio: "inherit" });
  }
  return built;
}
export function screenshotDir() {
  const dir = process.env.SCREENSHOTS || join(tmpdir(), "tamboro-page-screenshots");
  mkdirSync(dir, { recursive: true });
  return dir;
}

// The host parameters as the processor builds them: the table, the mutes, fill, fill_every.
export function makeParams() {
  const table = JSON.parse(readFileSync(join(root, "resources/ParameterTable.json"), "utf8"));
  const params = table.map((row) => {
    if (row.options) {
      const def = row.default / (row.options.length - 1);
      return { id: row.key, name: row.name, value: def, def, options: row.options };
    }
    const def = row.default / 127;
    return { id: row.key, name: row.name, value: def, def };
  });
  for (const [id, name] of VOICES) params.push({ id: `mute_${id}`, name: `Mute ${name}`, value: 0, def: 0 });
  params.push({ id: "fill", name: "Fill", value: 0, def: 0 });
  params.push({ id: "fill_every", name: "Fill every", value: 0, def: 0, options: ["Off", "2 bars", "4 bars", "8 bars", "16 bars"] });
  return params;
}

export function makeSeq() {
  const lanes = (v) => new Array(14).fill(v);
  return {
    lo: lanes(0), hi: lanes(0), length: lanes(16), rate: lanes(3), mutes: 0, solos: 0, bpm: 120, swing: 0.5,
    alo: lanes(0), ahi: lanes(0), accent: 0.5, vel: lanes("6e".repeat(64)), enabled: true, playing: false,
    fill: lanes(0), facc: lanes(0), fvel: lanes("6e".repeat(16)), every: 0,
  };
}

export function makeState(overrides = {}) {
  return {
    params: makeParams(), seq: makeSeq(), zoom: 1, ui: { iface: "walnut" }, view: null, touch: false,
    standalone: false, separateOutputs: false, midiOut: false, gm: false,
    kits: { msg: "", cur: { src: "factory", name: "Factory Tamboro", edited: false },
      factory: ["Factory Tamboro", "Dry Room", "Tape Disco", "Bossa Night", "Iron Rhythm"], user: ["My Kit"] },
    dragMidi: true, update: "", ...overrides,
  };
}

// Runs in the page before its script: window.__JUCE__ as the native side sets it up, answering
// calls as the editor does, recording every one, and emitting events on request.
export function installFake(config) {
  const functions = ["panelNote", "getState", "viewState", "setParam", "gesture", "seqLane", "seqMutes", "seqSolos",
    "seqBpm", "seqSwing", "seqAccent", "seqEnabled", "fillPress", "fillEvery", "rhythmLanes", "seqAnchor", "transport",
    "voiceWave", "appAction", "webKeys", "kits", "exchange", "dragMidi", "update", "audition"];
  const listeners = new Map();
  let next = 0;
  const calls = [];
  const clone = (v) => (v === undefined ? null : JSON.parse(JSON.stringify(v)));
  const emit = (eventId, payload) => {
    const set = listeners.get(eventId);
    if (set) for (const fn of Array.from(set.values())) fn(clone(payload));
  };
  const kitState = clone(config.state.kits);
  const kitReply = (msg) => ({ msg, cur: kitState.cur, factory: kitState.factory, user: kitState.user });
  const answers = {
    getState: () => config.state,
    kits: (cmd, a1, a2) => {
      if (cmd === "load") { kitState.cur = { src: a1 === "factory" ? "factory" : "user", name: a2, edited: false }; return kitReply(`Loaded ${a2}`); }
      if (cmd === "step") {
        const all = kitState.factory.map((n) => ["factory", n]).concat(kitState.user.map((n) => ["user", n]));
        let i = all.findIndex(([s, n]) => s === kitState.cur.src && n === kitState.cur.name);
        i = (i + (Number(a1 ?? 1) > 0 ? 1 : -1) + all.length) % all.length;
        kitState.cur = { src: all[i][0], name: all[i][1], edited: false };
        return kitReply(`Loaded ${all[i][1]}`);
      }
      if (cmd === "saveAs") { kitState.user = [...kitState.user, a1].sort(); kitState.cur = { src: "user", name: a1, edited: false }; return kitReply(`Saved ${a1} to Your kits`); }
      if (cmd === "save") return kitReply(kitState.cur.src === "user" ? `Saved ${kitState.cur.name}` : "Save as new");
      if (cmd === "delete") { kitState.user = kitState.user.filter((n) => n !== a1); return kitReply(`Deleted ${a1}`); }
      if (cmd === "export") return kitReply("Exported " + kitState.cur.name);
      if (cmd === "import") return kitReply("");
      return kitReply("");
    },
    exchange: (cmd) => ({ msg: "" }),
    rhythmLanes: () => null,
    voiceWave: (req, n) => {
      const y = [];
      for (let p = 0; p < n; ++p) { const a = Math.exp(-p / (n / 5)); y.push(a, -a); }
      return { ms: 250, y };
    },
    dragMidi: () => true,
    ...(config.answers ? Object.fromEntries(Object.entries(config.answers).map(([k, src]) => [k, (0, eval)(src)])) : {}),
  };
  window.__fake = {
    calls, answers, emit, kitState,
    tick: (payload) => emit("tick", payload),
    named: (name) => calls.filter((c) => c.name === name).map((c) => c.params),
    clear: () => { calls.length = 0; },
  };
  window.__JUCE__ = {
    initialisationData: { __juce__functions: functions, __juce__platform: [], __juce__registeredGlobalEventIds: [],
      __juce__sliders: [], __juce__toggles: [], __juce__comboBoxes: [] },
    postMessage() {},
    backend: {
      addEventListener(eventId, fn) {
        if (!listeners.has(eventId)) listeners.set(eventId, new Map());
        const id = next++;
        listeners.get(eventId).set(id, fn);
        return [eventId, id];
      },
      removeEventListener([eventId, id]) { listeners.get(eventId)?.delete(id); },
      emitEvent(eventId, payload) {
        if (eventId !== "__juce__invoke") return;
        const { name, params, resultId } = clone(payload);
        calls.push({ name, params });
        const answer = answers[name];
        // Void functions answer null; every call is answered once, after the call returns.
        setTimeout(() => {
          let result = null;
          try { result = answer ? answer(...params) : null; } catch (e) { result = null; }
          Promise.resolve(result).then((r) => emit("__juce__complete", { promiseId: resultId, result: r ?? null }));
        }, config.delay ?? 0);
      },
    },
  };
}

let browser = null;
export async function launch() {
  if (!browser) {
    browser = await chromium.launch({
      executablePath: process.env.CHROMIUM || "/usr/bin/chromium", headless: true,
      args: ["--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
    });
  }
  return browser;
}
export async function closeBrowser() {
  if (browser) await browser.close();
  browser = null;
}

// A page with the fake native side; `answers` maps function names to source texts of functions.
export async function openPage({ state = makeState(), answers, viewport = { width: 1152, height: 720 }, query = "", delay } = {}) {
  const b = await launch();
  const context = await b.newContext({ viewport, deviceScaleFactor: 1 });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.addInitScript(installFake, { state, answers, delay });
  await page.goto("file://" + pageFile() + query);
  await page.waitForSelector("html[data-ready]");
  page.errors = errors;
  page.done = () => context.close();
  return page;
}

export const calls = (page, name) => page.evaluate((n) => window.__fake.named(n), name);
export const clearCalls = (page) => page.evaluate(() => window.__fake.clear());
export const tick = (page, payload) => page.evaluate((p) => window.__fake.tick(p), payload);
export const frames = (page, n = 2) => page.evaluate((k) => new Promise((res) => {
  const step = () => (k-- <= 0 ? res() : requestAnimationFrame(step));
  step();
}), n);

// Runs `check` (which throws while its condition is not met) until it passes, or throws its last
// failure after `timeout` ms: for the page's asynchronous replies, timers and throttled requests.
export async function eventually(check, { timeout = 10000, interval = 20 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    try {
      return await check();
    } catch (e) {
      if (Date.now() >= end) throw e;
    }
    await new Promise((res) => setTimeout(res, interval));
  }
}
