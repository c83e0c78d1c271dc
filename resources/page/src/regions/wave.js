// The waveform of the voice being edited, rendered by the native side from the voice's current
// values. At most one request is in flight; when values move meanwhile, only the newest request
// follows it.
import { h, setText } from "../components/dom.js";
import { state, view, on, EVENTS, paramEvent } from "../store.js";
import { voiceWave } from "../actions.js";
import { VOICES, voiceParamIds, paramIndex, isObject, finite, clamp } from "../model.js";
import { redraw } from "../frame.js";

const POINTS = 240;

export function waveRequest(v) {
  const pairs = voiceParamIds(v).map((id) => {
    const p = state.params.get(id);
    return p ? `${id}=${paramIndex(p, p.value)}` : null;
  }).filter(Boolean);
  return `${v}|${pairs.join(",")}`;
}

export function waveform() {
  const canvas = h("canvas", { class: "wave-canvas", "aria-hidden": "true" });
  const title = h("span", { class: "wave-title" });
  const ms = h("span", { class: "wave-ms" });
  const el = h("section", { class: "section wave", "aria-label": "Waveform" },
    h("div", { class: "wave-head" }, title, ms), canvas);
  let data = null, inFlight = false, wanted = null, lastSent = "";

  function request() {
    const req = waveRequest(view.voice);
    if (req === lastSent && data) return;
    if (inFlight) { wanted = req; return; }
    inFlight = true;
    lastSent = req;
    const voice = view.voice;
    voiceWave(req, POINTS).then((reply) => {
      inFlight = false;
      if (isObject(reply) && Array.isArray(reply.y) && voice === view.voice) {
        data = { ms: clamp(finite(reply.ms, 0), 0, 2000), y: reply.y.map((n) => clamp(finite(n, 0), -1, 1)) };
        redraw(draw);
      }
      if (wanted !== null) { wanted = null; request(); }
    });
  }
  // At most one request a frame: values that keep moving (a drag, host automation) still redraw
  // the waveform as they go instead of waiting for them to stop.
  const soon = () => redraw(request);

  // Colours and size are read only when the skin or the window changes, never in a tick's frame.
  let colours = null, size = null;
  function draw() {
    setText(title, VOICES[view.voice].name);
    setText(ms, data ? `${Math.round(data.ms)} ms` : "");
    if (!size || size.width < 1) {
      const b = canvas.getBoundingClientRect();
      size = { width: b.width, height: b.height };
    }
    const r = size;
    const dpr = (window.devicePixelRatio || 1);
    const w = Math.max(1, Math.round(r.width * dpr)), hgt = Math.max(1, Math.round(r.height * dpr));
    if (canvas.width !== w || canvas.height !== hgt) { canvas.width = w; canvas.height = hgt; }
    const g = canvas.getContext("2d");
    if (!g) return;
    if (!colours) {
      const css = getComputedStyle(canvas);
      colours = { grid: css.getPropertyValue("--wave-grid").trim() || "rgba(0,0,0,.2)",
        ink: css.getPropertyValue("--wave-ink").trim() || "#222" };
    }
    g.clearRect(0, 0, w, hgt);
    g.strokeStyle = colours.grid;
    g.lineWidth = 1;
    g.beginPath(); g.moveTo(0, hgt / 2); g.lineTo(w, hgt / 2); g.stroke();
    if (!data || data.y.length < 2) return;
    const n = Math.floor(data.y.length / 2);
    g.fillStyle = colours.ink;
    const half = hgt / 2 - 2 * dpr;
    for (let p = 0; p < n; ++p) {
      const hi = data.y[2 * p], lo = data.y[2 * p + 1];
      const x0 = Math.floor((p * w) / n), x1 = Math.max(x0 + 1, Math.floor(((p + 1) * w) / n) - (n < w / 2 ? 1 : 0));
      const top = hgt / 2 - Math.max(hi, lo) * half, bottom = hgt / 2 - Math.min(hi, lo) * half;
      g.fillRect(x0, top, x1 - x0, Math.max(dpr, bottom - top));
    }
  }
  on(EVENTS.view, (patch) => { if (!patch || "voice" in patch) { data = null; soon(); redraw(draw); } });
  on(EVENTS.reload, soon);
  on(EVENTS.skin, () => { colours = null; redraw(draw); });
  on(EVENTS.resize, () => { size = null; redraw(draw); });
  on(EVENTS.view, (patch) => { if (patch && "panel" in patch) { size = null; redraw(draw); } });
  for (let v = 0; v < VOICES.length; ++v)
    for (const id of voiceParamIds(v)) on(paramEvent(id), () => { if (v === view.voice) soon(); });
  on(EVENTS.ready, () => { soon(); redraw(draw); });
  return el;
}
