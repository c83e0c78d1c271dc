// What playing costs in a real WebKitGTK web view, per panel and skin: the page as the editor
// shows it (bench/page_webview.py sets the view up as JUCE does: no hardware acceleration),
// with the tests' fake native side sending a running sequencer's ticks (sixteenths at 120 BPM,
// twelve lanes hitting, a moving peak) at 60 Hz. Prints the web view's CPU share of one core
// (all its processes) and frame times (95th percentile, worst). Needs an X display (xvfb-run)
// and Debian's python3-gi and gir1.2-webkit2-4.1.
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/page_webview.mjs
//   (PAGE_HTML picks the document; PAGE_BENCH_SECONDS, PAGE_BENCH_SKINS, PAGE_BENCH_PANELS)
import { writeFileSync, mkdtempSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { installFake, makeState, pageFile } from "../tests/page/support.mjs";
import { playingTick } from "./playing_ticks.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const SECONDS = Number(process.env.PAGE_BENCH_SECONDS || 8);
const skins = (process.env.PAGE_BENCH_SKINS || "walnut,phosphor,caps,departures").split(",");
const panels = (process.env.PAGE_BENCH_PANELS || "voices,sequencer,effects").split(",");

const play = `(() => {
  const make = ${playingTick.toString()};
  let n = 0;
  const timer = setInterval(() => window.__fake.tick(make(n++)), 1000 / 60);
  const deltas = [];
  let last = 0;
  const end = performance.now() + ${SECONDS * 1000};
  const frame = (t) => {
    if (last) deltas.push(t - last);
    last = t;
    if (t < end) { requestAnimationFrame(frame); return; }
    clearInterval(timer);
    const d = deltas.slice().sort((a, b) => a - b);
    window.__figures = { ticks: n, frames: d.length, p95: d[Math.floor(d.length * 0.95)], worst: d[d.length - 1],
      over33: d.filter((x) => x > 33.4).length, late: deltas.map((x, i) => (x > 33.4 ? i : -1)).filter((i) => i >= 0) };
  };
  requestAnimationFrame(frame);
})()`;

const cases = [];
for (const skin of skins) for (const panel of panels) {
  const state = makeState({ ui: { iface: skin }, view: JSON.stringify({ panel, page: 0, voice: 3, lane: 3, mode: "steps" }) });
  state.seq.lo = state.seq.lo.map((_, l) => (l < 12 ? 0x55555555 >>> (l % 2) : 0));
  state.seq.playing = true;
  cases.push({ name: `${skin} ${panel}`, init: `(${installFake.toString()})(${JSON.stringify({ state })});`, play });
}
const dir = mkdtempSync(join(tmpdir(), "tamboro-webview-"));
const file = join(dir, "cases.json");
writeFileSync(file, JSON.stringify({ page: pageFile(), seconds: SECONDS, cases }));
const out = execFileSync("/usr/bin/python3", [join(here, "page_webview.py"), file], { encoding: "utf8", stdio: ["ignore", "pipe", "inherit"] });
const results = JSON.parse(out.trim().split("\n").at(-1));
console.log(`WebKitGTK web view, no hardware acceleration, 1152 x 720, ${SECONDS} s of playing ticks per case:`
  + " CPU of the view's processes (% of one core), frame time p95 / worst, frames over 33 ms");
for (const r of results) {
  console.log(`  ${r.name.padEnd(22)} CPU ${r.busy.toFixed(1).padStart(5)}%  frames p95 ${(r.p95 ?? NaN).toFixed(1)} ms,`
    + ` worst ${(r.worst ?? NaN).toFixed(1)} ms, ${r.over33 ?? "?"} of ${r.frames ?? "?"} over 33 ms`
    + `${r.late?.length ? ` (frames ${r.late.join(", ")})` : ""}${r.error ? ` (${r.error})` : ""}`);
}
