// Figures of the page in headless Chromium with the tests' fake native side: ticks at 60 Hz that
// carry changed values for 10 s (longest main-thread task from a trace, 95th-percentile frame
// time), time from load to the first full paint, the document's size raw and gzip-compressed,
// and what playing costs per panel and skin: ticks as a running sequencer sends them (positions
// at 120 BPM, hits of twelve lanes, the peak, no parameter changes), the renderer's busy share
// of one core, frame times and paints a second, shown and with the page hidden.
//   node bench/page_figures.mjs            (PAGE_HTML picks the document; else it is built)
//   PAGE_BENCH_ONLY=playing node bench/page_figures.mjs     (only the playing figures)
import { readFileSync } from "node:fs";
import { gzipSync } from "node:zlib";
import { openPage, closeBrowser, launch, makeState, pageFile } from "../tests/page/support.mjs";
import { playingTick } from "./playing_ticks.mjs";

const SECONDS = Number(process.env.PAGE_BENCH_SECONDS || 10);
const file = pageFile();
const bytes = readFileSync(file);

async function loadFigures() {
  const runs = [];
  for (let i = 0; i < 5; ++i) {
    const page = await openPage();
    runs.push(await page.evaluate(() => new Promise((res) => requestAnimationFrame(() => requestAnimationFrame(() => {
      const fcp = performance.getEntriesByName("first-contentful-paint")[0];
      res({ ready: performance.now(), fcp: fcp ? fcp.startTime : NaN });
    })))));
    await page.done();
  }
  runs.sort((a, b) => a.ready - b.ready);
  return runs[Math.floor(runs.length / 2)];
}

// Total duration in ms of events, counting an event nested in another of the set once.
function outermost(list) {
  let total = 0, end = -Infinity;
  for (const e of list.slice().sort((x, y) => x.ts - y.ts)) {
    if (e.ts >= end) { total += e.dur / 1000; end = e.ts + e.dur; }
  }
  return total;
}

// Ticks that change sixteen parameter values each, with the positions, a hit and the peak moving.
// Runs in the page: returns the tick maker.
function valueTicks() {
  const ids = window.tamboroState.order.filter((id) => !id.startsWith("mute_"));
  return (n) => {
    const params = {};
    for (let k = 0; k < 16; ++k) params[ids[(n * 7 + k * 9) % ids.length]] = ((n + k * 13) % 128) / 127;
    return { pos: new Array(14).fill(n % 16), playing: true, fill: 0, fpos: -1, host: false, bpm: 120,
      peak: 0.3 + 0.3 * Math.sin(n / 5), tick: n, hits: n % 4 === 0 ? 0x1fff & (1 << (n % 14)) | 1 : 0, params };
  };
}

// Sends the page ticks at 60 Hz for `seconds` from the maker that `factory` (a function's source,
// run in the page) returns, and collects the times between frames; a hidden page draws none.
function runTicks(page, seconds, factory) {
  return page.evaluate(({ seconds, factory }) => new Promise((res) => {
    const make = (0, eval)(`(${factory})`)();
    let n = 0;
    const timer = setInterval(() => window.__fake.tick(make(n++)), 1000 / 60);
    const deltas = [];
    let last = 0;
    const end = performance.now() + seconds * 1000;
    const frame = (t) => {
      if (last) deltas.push(t - last);
      last = t;
      if (t < end) requestAnimationFrame(frame);
      else { clearInterval(timer); res({ deltas, ticks: n }); }
    };
    if (document.hidden) setTimeout(() => { clearInterval(timer); res({ deltas, ticks: n }); }, seconds * 1000);
    else requestAnimationFrame(frame);
  }), { seconds, factory });
}

async function tickFigures(panel) {
  const state = makeState({ view: JSON.stringify({ panel, page: 0, voice: 3, lane: 3, mode: "steps" }) });
  state.seq.lo = state.seq.lo.map(() => 0x55555555);
  const page = await openPage({ state });
  const browser = await launch();
  await page.waitForTimeout(300);
  await browser.startTracing(page, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline"] });
  const frames = await runTicks(page, SECONDS, valueTicks.toString());
  const trace = JSON.parse((await browser.stopTracing()).toString("utf8"));
  await page.done();
  // The renderer's main thread: the thread named CrRendererMain of the page's process.
  const events = trace.traceEvents || trace;
  const mains = new Set(events.filter((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain").map((e) => `${e.pid}:${e.tid}`));
  const onMain = events.filter((e) => e.ph === "X" && mains.has(`${e.pid}:${e.tid}`));
  const tasks = onMain.filter((e) => e.name === "RunTask").map((e) => e.dur / 1000);
  // Where the main thread's time goes, per rendered frame: script, style, layout, paint, layerize.
  const phases = { script: ["FunctionCall"], style: ["UpdateLayoutTree"], layout: ["Layout"], paint: ["Paint"], layerize: ["Layerize"] };
  const rendered = Math.max(1, frames.deltas.length);
  const perFrame = Object.fromEntries(Object.entries(phases).map(([k, names]) =>
    [k, outermost(onMain.filter((e) => names.includes(e.name))) / rendered]));
  tasks.sort((a, b) => b - a);
  const d = frames.deltas.slice().sort((a, b) => a - b);
  return {
    panel, ticks: frames.ticks, frames: d.length,
    p95: d[Math.floor(d.length * 0.95)], worstFrame: d.at(-1),
    longestTask: tasks[0] ?? NaN, tasksOver16: tasks.filter((t) => t > 16).length, tasks: tasks.length,
    rendered, perFrame,
  };
}

async function playingFigures(panel, skin, hidden) {
  const state = makeState({ ui: { iface: skin }, view: JSON.stringify({ panel, page: 0, voice: 3, lane: 3, mode: "steps" }) });
  state.seq.lo = state.seq.lo.map((_, l) => (l < 12 ? 0x55555555 >>> (l % 2) : 0));
  const page = await openPage({ state });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  if (hidden) await page.evaluate(() => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
    Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
    document.dispatchEvent(new Event("visibilitychange"));
  });
  await page.waitForTimeout(300);
  const metric = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const before = await metric();
  const frames = await runTicks(page, SECONDS, `() => ${playingTick.toString()}`);
  const after = await metric();
  await page.done();
  const wall = after.Timestamp - before.Timestamp;
  const d = frames.deltas.slice().sort((a, b) => a - b);
  return {
    panel, skin, hidden, ticks: frames.ticks,
    busy: (100 * (after.TaskDuration - before.TaskDuration)) / wall,
    script: (100 * (after.ScriptDuration - before.ScriptDuration)) / wall,
    style: (after.RecalcStyleCount - before.RecalcStyleCount) / wall,
    layouts: (after.LayoutCount - before.LayoutCount) / wall,
    p95: d.length ? d[Math.floor(d.length * 0.95)] : NaN, worst: d.length ? d.at(-1) : NaN,
  };
}

const only = process.env.PAGE_BENCH_ONLY || "";
const load = only ? null : await loadFigures();
const runs = [];
if (!only) for (const panel of ["voices", "sequencer"]) runs.push(await tickFigures(panel));
const playing = [];
const skins = (process.env.PAGE_BENCH_SKINS || "walnut,phosphor,caps,departures").split(",");
for (const skin of skins) for (const panel of ["voices", "sequencer", "effects"]) playing.push(await playingFigures(panel, skin, false));
playing.push(await playingFigures("voices", skins[0], true));
await closeBrowser();

const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;
console.log(`document: ${kib(bytes.length)} raw, ${kib(gzipSync(bytes, { level: 9 }).length)} gzip (${file})`);
if (load) console.log(`load to first full paint: ${load.ready.toFixed(1)} ms (first contentful paint ${load.fcp.toFixed(1)} ms), median of 5`);
for (const r of runs) {
  console.log(`${r.panel} panel, ${r.ticks} ticks in ${SECONDS} s: frame time p95 ${r.p95.toFixed(2)} ms, worst ${r.worstFrame.toFixed(2)} ms;`
    + ` longest task ${r.longestTask.toFixed(2)} ms, ${r.tasksOver16} of ${r.tasks} tasks over 16 ms`);
  console.log(`  per rendered frame (${r.rendered}): ` + Object.entries(r.perFrame).map(([k, v]) => `${k} ${v.toFixed(2)} ms`).join(", "));
}
console.log(`playing (${SECONDS} s each): renderer main thread busy % of one core, script %, style recalcs/s, layouts/s, frame p95 / worst ms`);
for (const r of playing) {
  console.log(`  ${r.skin.padEnd(10)} ${(r.hidden ? `${r.panel}, page hidden` : r.panel).padEnd(20)} busy ${r.busy.toFixed(1).padStart(5)}%`
    + ` script ${r.script.toFixed(1).padStart(4)}% style ${r.style.toFixed(0).padStart(3)}/s layout ${r.layouts.toFixed(0).padStart(3)}/s`
    + (r.hidden ? "" : ` frames p95 ${r.p95.toFixed(1)} worst ${r.worst.toFixed(1)}`));
}
