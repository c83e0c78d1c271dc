// What the user has open (panel, sequencer page and mode, the voice being edited, the lane of the
// velocity row). The native side keeps it as a short text with the instrument's state, and the
// page restores it at load.
import { ask } from "./actions.js";
import { emit, EVENTS } from "./store.js";
import { int, isObject, NUM_LANES } from "./model.js";

export const PANELS = ["voices", "sequencer", "effects"];
// "strips": which page of five voice strips a small window shows.
export const view = { panel: "voices", page: 0, voice: 0, lane: 0, mode: "steps", strips: 0 };

export function restoreView(textValue) {
  if (typeof textValue !== "string" || textValue.length > 512) return;
  let v;
  try { v = JSON.parse(textValue); } catch { return; }
  if (!isObject(v)) return;
  if (PANELS.includes(v.panel)) view.panel = v.panel;
  view.page = int(v.page, 0, 3, view.page);
  view.voice = int(v.voice, 0, NUM_LANES - 1, view.voice);
  view.lane = int(v.lane, 0, NUM_LANES - 1, view.lane);
  if (v.mode === "steps" || v.mode === "fill") view.mode = v.mode;
  view.strips = int(v.strips, 0, 2, view.strips);
}

let timer = 0;
export function setView(patch) {
  let changed = false;
  for (const [k, v] of Object.entries(patch)) if (view[k] !== v) { view[k] = v; changed = true; }
  if (!changed) return;
  emit(EVENTS.view, patch);
  clearTimeout(timer);
  timer = setTimeout(() => ask("viewState", JSON.stringify(view)), 250);
}
