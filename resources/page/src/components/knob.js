// A rotary knob: vertical drag (shift for fine), wheel, double-click for the default and the
// keyboard (arrows, Page Up/Down, Home/End). It edits a normalised value 0..1 in `steps` steps
// and reports begin, change and end so that callers can wrap every drag in a gesture.
import { h, setText, setAttr } from "./dom.js";
import { redraw } from "../frame.js";
import { clamp } from "../model.js";

// The ring and the pointer are plain CSS backgrounds (conic gradients) driven by one custom
// property, --v: a new value only repaints the dial, with no layout and no SVG geometry, which
// keeps ticks that move many knobs at once cheap.
export function knob(model) {
  const { name, label, steps = 127, size = "md" } = model;
  const ring = h("div", { class: "knob-ring", "aria-hidden": "true" });
  const cap = h("div", { class: "knob-cap" });
  const mark = h("div", { class: "knob-mark", "aria-hidden": "true" });
  const dial = h("div", { class: "knob-dial", role: "slider", tabIndex: 0, "aria-label": name,
    "aria-valuemin": 0, "aria-valuemax": steps, "aria-orientation": "vertical" }, ring, cap, mark);
  const readout = h("span", { class: "knob-readout", "aria-hidden": "true" });
  const el = h("div", { class: `knob knob-${size}` }, dial,
    h("span", { class: "knob-label", "aria-hidden": "true", text: label }), readout);
  if (model.title) el.title = model.title;

  let shown = -1;
  let disabled = false;
  const index = () => Math.round(clamp(model.get(), 0, 1) * steps);
  function draw() {
    const i = index();
    const v = i / steps;
    const t = model.format(v);
    if (i !== shown) {
      shown = i;
      dial.style.setProperty("--v", v.toFixed(4));
      setAttr(dial, "aria-valuenow", i);
    }
    setAttr(dial, "aria-valuetext", t);
    setText(readout, t);
  }
  const refresh = () => redraw(draw);

  // Changes are whole steps; nothing is sent when the step does not change.
  let active = false;
  function begin() { if (!active) { active = true; el.classList.add("active"); model.onBegin?.(); } }
  function change(v) {
    const q = Math.round(clamp(v, 0, 1) * steps) / steps;
    if (Math.round(q * steps) !== index()) model.onChange(q);
    refresh();
  }
  function end() { if (active) { active = false; el.classList.remove("active"); model.onEnd?.(); } }
  const once = (v) => { if (disabled) return; begin(); change(v); end(); };

  let drag = null;
  dial.addEventListener("pointerdown", (e) => {
    if (e.button !== 0 || disabled) return;
    e.preventDefault();
    dial.focus({ preventScroll: true });
    dial.setPointerCapture?.(e.pointerId);
    drag = { y: e.clientY, v: index() / steps, id: e.pointerId };
    begin();
  });
  dial.addEventListener("pointermove", (e) => {
    if (!drag || e.pointerId !== drag.id) return;
    const scale = el.getBoundingClientRect().height / (el.offsetHeight || 1) || 1;
    const span = (e.shiftKey ? 800 : 200) * scale;
    drag.v = clamp(drag.v + (drag.y - e.clientY) / span, 0, 1);
    drag.y = e.clientY;
    change(drag.v);
  });
  const stop = (e) => {
    if (!drag || e.pointerId !== drag.id) return;
    drag = null;
    end();
  };
  dial.addEventListener("pointerup", stop);
  dial.addEventListener("pointercancel", stop);
  dial.addEventListener("lostpointercapture", stop);
  dial.addEventListener("dblclick", (e) => { e.preventDefault(); once(model.def ?? 0); });

  let wheelTimer = 0;
  dial.addEventListener("wheel", (e) => {
    if (disabled) return;
    e.preventDefault();
    const dir = e.deltaY < 0 || e.deltaX < 0 ? 1 : -1;
    const by = e.shiftKey ? 1 : Math.max(1, Math.round(steps / 64));
    begin();
    change((index() + dir * by) / steps);
    clearTimeout(wheelTimer);
    wheelTimer = setTimeout(end, 350);
  }, { passive: false });

  dial.addEventListener("keydown", (e) => {
    if (disabled) return;
    const page = Math.max(1, Math.round(steps / 10));
    const moves = { ArrowUp: 1, ArrowRight: 1, ArrowDown: -1, ArrowLeft: -1, PageUp: page, PageDown: -page };
    let target = null;
    if (e.key in moves) target = (index() + moves[e.key]) / steps;
    else if (e.key === "Home") target = 0;
    else if (e.key === "End") target = 1;
    if (target === null) return;
    e.preventDefault();
    e.stopPropagation();
    once(target);
  });

  refresh();
  return {
    el, dial, refresh,
    setDisabled(d) {
      disabled = d;
      el.classList.toggle("locked", d);
      setAttr(dial, "aria-disabled", d ? "true" : "false");
    },
    get active() { return active; },
  };
}
