// Figures of the page in headless Chromium with the tests' fake native side: ticks at 60 Hz that
// carry changed values for 10 s (longest main-thread task from a trace, 95th-percentile frame
// time), time from load to the first full paint, and the document's size raw and gzip-compressed.
//   node bench/page_figures.mjs            (PAGE_HTML picks the document; else it is built)
import { readFileSync } from "node:fs";
import { gzipSync } from "node:zlib";
import { openPage, closeBrowser, launch, makeState, pageFile } from "../tests/page/support.mjs";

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

async function tickFigures(panel) {
  const state = makeState({ view: JSON.stringify({ panel, page: 0, voice: 3, lane: 3, mode: "steps" }) });
  state.seq.lo = state.seq.lo.map(() => 0x55555555);
  const page = await openPage({ state });
  const browser = await launch();
  await page.waitForTimeout(300);
  await browser.startTracing(page, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline"] });
  const frames = await page.evaluate((seconds) => new Promise((res) => {
    const ids = window.tamboroState.order.filter((id) => !id.startsWith("mute_"));
    let n = 0;
    const timer = setInterval(() => {
      const params = {};
      for (let k = 0; k < 16; ++k) params[ids[(n * 7 + k * 9) % ids.length]] = ((n + k * 13) % 128) / 127;
      window.__fake.tick({ pos: new Array(14).fill(n % 16), playing: true, fill: 0, fpos: -1, host: false, bpm: 120,
        peak: 0.3 + 0.3 * Math.sin(n / 5), tick: n, hits: n % 4 === 0 ? 0x1fff & (1 << (n % 14)) | 1 : 0, params });
      ++n;
    }, 1000 / 60);
    const deltas = [];
    let last = 0;
    const end = performance.now() + seconds * 1000;
    const frame = (t) => {
      if (last) deltas.push(t - last);
      last = t;
      if (t < end) requestAnimationFrame(frame);
      else { clearInterval(timer); res({ deltas, ticks: n }); }
    };
    requestAnimationFrame(frame);
  }), SECONDS);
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

const load = await loadFigures();
const runs = [];
for (const panel of ["voices", "sequencer"]) runs.push(await tickFigures(panel));
await closeBrowser();

const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;
console.log(`document: ${kib(bytes.length)} raw, ${kib(gzipSync(bytes, { level: 9 }).length)} gzip (${file})`);
console.log(`load to first full paint: ${load.ready.toFixed(1)} ms (first contentful paint ${load.fcp.toFixed(1)} ms), median of 5`);
for (const r of runs) {
  console.log(`${r.panel} panel, ${r.ticks} ticks in ${SECONDS} s: frame time p95 ${r.p95.toFixed(2)} ms, worst ${r.worstFrame.toFixed(2)} ms;`
    + ` longest task ${r.longestTask.toFixed(2)} ms, ${r.tasksOver16} of ${r.tasks} tasks over 16 ms`);
  console.log(`  per rendered frame (${r.rendered}): ` + Object.entries(r.perFrame).map(([k, v]) => `${k} ${v.toFixed(2)} ms`).join(", "));
}
