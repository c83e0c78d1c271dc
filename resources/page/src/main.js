import * as bridge from "./bridge.js";
import { h } from "./components/dom.js";
import { closeMenus } from "./components/menu.js";
import {
  state, view, PANELS, loadState, restoreView, applyTick, announceAll, emit, on, skinOf, EVENTS,
} from "./store.js";
import { getState, audition, setView } from "./actions.js";
import { isObject, PAD_KEYS, BASE_WIDTH, BASE_HEIGHT } from "./model.js";
import { redraw, setNativeShown } from "./frame.js";
import { header, showStatus } from "./regions/header.js";
import { voicesPanel, STRIPS_PER_PAGE } from "./regions/voices.js";
import { sequencerPanel } from "./regions/sequencer.js";
import { effectsPanel } from "./regions/effects.js";
import { settingsDialog, applySkin } from "./regions/settings.js";
import { fileHooks } from "./regions/files.js";
import { rhythmHooks } from "./regions/rhythm.js";

// Scripts evaluated in the page (diagnostics, tests) reach the native side the same way.
window.tamboroBridge = bridge;

// Windows below 0.95 of the base size in either direction get the compact layout, laid out for a
// smaller stage.
const COMPACT_W = 768, COMPACT_H = 480, COMPACT_BELOW = 0.95;
const app = document.getElementById("app");
applySkin(skinOf(bridge.uiFromUrl()));

// The page is laid out for a base size and scaled as a whole by the largest factor at which the
// base still fits; the stage then takes the whole window at that scale, so other aspect ratios
// give the panels more room in one direction instead of empty margins.
let stage = null;
function fit() {
  if (!stage) return;
  const w = window.innerWidth || BASE_WIDTH, hgt = window.innerHeight || BASE_HEIGHT;
  // Small windows get the compact layout (fewer, larger controls per view), so that text keeps
  // at least about 10 pixels.
  const compact = Math.min(w / BASE_WIDTH, hgt / BASE_HEIGHT) < COMPACT_BELOW;
  document.documentElement.classList.toggle("compact", compact);
  const bw = compact ? COMPACT_W : BASE_WIDTH, bh = compact ? COMPACT_H : BASE_HEIGHT;
  const s = Math.max(0.1, Math.min(w / bw, hgt / bh));
  stage.style.width = `${w / s}px`;
  stage.style.height = `${hgt / s}px`;
  stage.style.transform = `scale(${s})`;
  document.documentElement.style.setProperty("--scale", String(s));
  emit(EVENTS.resize);
}
window.addEventListener("resize", () => redraw(fit));

function showPanel() {
  for (const p of PANELS) {
    const el = document.getElementById(`panel-${p}`);
    if (el) el.hidden = p !== view.panel;
  }
}

function reload() {
  return getState().then((s) => {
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
  if (v >= 0) { e.preventDefault(); audition(v); setView({ voice: v, strips: Math.floor(v / STRIPS_PER_PAGE) }); }
});

on(EVENTS.view, () => { showPanel(); });

function start(s) {
  if (isObject(s)) loadState(s);
  applySkin(skinOf(isObject(s) && isObject(s.ui) ? s.ui : bridge.uiFromUrl()));
  restoreView(state.view);
  build();
  showPanel();
  announceAll();
  emit(EVENTS.ready);
  window.tamboroState = state;  // for diagnostics and the page figures
  document.documentElement.dataset.ready = "1";
}

bridge.onTick((t) => applyTick(t, performance.now()));
bridge.onShown(setNativeShown);
getState().then(start, () => start(null));
