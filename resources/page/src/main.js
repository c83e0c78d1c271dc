import * as bridge from "./bridge.js";
import { h } from "./components/dom.js";
import { closeMenus } from "./components/menu.js";
import { state, loadState, loadKits, setParamValue, emit, on, skinOf } from "./store.js";
import { ask } from "./actions.js";
import { isObject, finite, int, text, clamp, PAD_KEYS, NUM_LANES } from "./model.js";
import { view, restoreView, setView, PANELS } from "./view.js";
import { redraw, setNativeShown } from "./frame.js";
import { header, showStatus } from "./regions/header.js";
import { voicesPanel, flashHits, playVoice, STRIPS_PER_PAGE } from "./regions/voices.js";
import { sequencerPanel } from "./regions/sequencer.js";
import { effectsPanel } from "./regions/effects.js";
import { settingsDialog, applySkin } from "./regions/settings.js";
import { fileHooks } from "./regions/files.js";
import { rhythmHooks } from "./regions/rhythm.js";

// Scripts evaluated in the page (diagnostics, tests) reach the native side the same way.
window.tamboroBridge = bridge;

const BASE_W = 1152, BASE_H = 720;
const COMPACT_W = 768, COMPACT_H = 480, COMPACT_BELOW = 0.95;
const app = document.getElementById("app");
applySkin(skinOf(bridge.uiFromUrl()));

// The page is laid out for a base size and scaled as a whole by the largest factor at which the
// base still fits; the stage then takes the whole window at that scale, so other aspect ratios
// give the panels more room in one direction instead of empty margins.
let stage = null;
function fit() {
  if (!stage) return;
  const w = window.innerWidth || BASE_W, hgt = window.innerHeight || BASE_H;
  // Small windows get the compact layout (fewer, larger controls per view), so that text keeps
  // at least about 10 pixels.
  const compact = Math.min(w / BASE_W, hgt / BASE_H) < COMPACT_BELOW;
  document.documentElement.classList.toggle("compact", compact);
  const bw = compact ? COMPACT_W : BASE_W, bh = compact ? COMPACT_H : BASE_H;
  const s = Math.max(0.1, Math.min(w / bw, hgt / bh));
  stage.style.width = `${w / s}px`;
  stage.style.height = `${hgt / s}px`;
  stage.style.transform = `scale(${s})`;
  document.documentElement.style.setProperty("--scale", String(s));
  emit("resize");
}
window.addEventListener("resize", () => redraw(fit));

function showPanel() {
  for (const p of PANELS) {
    const el = document.getElementById(`panel-${p}`);
    if (el) el.hidden = p !== view.panel;
  }
}

// The tick: live positions, transport, fills, tempo, level, hits, changed values, kit and update
// news. Every member is checked on its own; a damaged one is skipped.
function takeTick(t) {
  if (!isObject(t)) return;
  const now = performance.now();
  if (Array.isArray(t.pos)) {
    let moved = false;
    for (let l = 0; l < NUM_LANES; ++l) {
      const p = int(t.pos[l], -1, 63, -1);
      if (state.pos[l] !== p) { state.pos[l] = p; moved = true; }
    }
    if (moved) emit("pos");
  }
  let transport = false;
  if (typeof t.playing === "boolean" && t.playing !== state.playing) {
    state.playing = t.playing; transport = true; emit("pos");
  }
  const fill = int(t.fill, 0, 2, state.fill), fpos = int(t.fpos, -1, 15, -1);
  if (fill !== state.fill) { state.fill = fill; emit("fillstate"); }
  if (fpos !== state.fpos) { state.fpos = fpos; if (view.mode === "fill") emit("pos"); }
  const host = t.host === true;
  const bpm = finite(t.bpm, NaN);
  if (host !== state.host) { state.host = host; transport = true; }
  if (Number.isFinite(bpm) && bpm > 0) {
    if (host) { if (bpm !== state.hostBpm) { state.hostBpm = bpm; transport = true; } }
    else if (now - state.tempoEditAt > 600 && Math.abs(bpm - state.bpm) > 1e-6) {
      state.bpm = clamp(bpm, 30, 300); transport = true;
    }
  }
  if (transport) emit("transport");
  const peak = finite(t.peak, 0);
  if (peak > 0) emit("peak", peak);
  const hits = int(t.hits, 0, 0x3fff, 0);
  if (hits) flashHits(hits, now);
  if (isObject(t.params)) for (const [id, v] of Object.entries(t.params)) {
    setParamValue(id, v);
    if (id === "note_map" && typeof v === "number") { state.gm = v >= 0.5; emit("gm"); }
  }
  if (isObject(t.kit)) { loadKits({ cur: t.kit }); emit("kits"); }
  if (typeof t.upd === "string") { state.update = t.upd; emit("update"); }
}

function announceAll() {
  for (const key of ["reload", "lanes", "seq", "solos", "transport", "kits", "update", "view", "gm"]) emit(key);
}

function reload() {
  return ask("getState").then((s) => {
    if (!isObject(s)) return;
    loadState(s);
    applySkin(skinOf(state.ui));
    announceAll();
  });
}

function build() {
  const settings = settingsDialog();
  stage = h("div", { class: "stage" },
    header({ openSettings: settings.open }),
    h("main", { class: "panels" }, voicesPanel(), sequencerPanel(), effectsPanel()),
    settings.el);
  app.replaceChildren(stage);
  fileHooks({ status: showStatus, reload });
  rhythmHooks({ status: showStatus });
  fit();
}

// Pads play from the keyboard when no field has the focus.
document.addEventListener("keydown", (e) => {
  if (e.ctrlKey || e.metaKey || e.altKey || e.repeat) return;
  const t = e.target;
  const tag = t && t.tagName;
  if (tag === "INPUT" || tag === "SELECT" || tag === "TEXTAREA") return;
  if (e.key === "Escape") { closeMenus(); return; }
  const role = t && t.getAttribute && t.getAttribute("role");
  if (role === "checkbox" && (e.key === "a" || e.key === "A")) return;
  const v = PAD_KEYS.indexOf(e.key.toLowerCase());
  // The voice played becomes the one edited; a small window turns to the page with its strip.
  if (v >= 0) { e.preventDefault(); playVoice(v); setView({ voice: v, strips: Math.floor(v / STRIPS_PER_PAGE) }); }
});

on("view", () => { showPanel(); });

function start(s) {
  if (isObject(s)) loadState(s);
  applySkin(skinOf(isObject(s) && isObject(s.ui) ? s.ui : bridge.uiFromUrl()));
  restoreView(state.view);
  build();
  showPanel();
  announceAll();
  emit("ready");
  window.tamboroState = state;  // for diagnostics and the page figures
  document.documentElement.dataset.ready = "1";
}

bridge.onTick(takeTick);
bridge.onShown(setNativeShown);
ask("getState").then(start, () => start(null));
