// What the desktop benches share: the processes' CPU counters and the page's coordinates.
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";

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
