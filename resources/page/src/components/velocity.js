// A velocity bar: a vertical slider of one step's velocity, 1..127. A press or a drag sets the
// velocity at the pointer's height; arrows, Page Up/Down, Home and End step it.
import { h } from "./dom.js";

export function velocityBar({ get, onChange }) {
  const fillEl = h("i", { class: "vel-fill", "aria-hidden": "true" });
  const el = h("div", { class: "vel", role: "slider", tabIndex: 0, "aria-orientation": "vertical",
    "aria-valuemin": 1, "aria-valuemax": 127 }, fillEl);
  const setFromY = (y) => {
    const r = el.getBoundingClientRect();
    onChange(1 + ((r.bottom - y) / Math.max(1, r.height)) * 126);
  };
  let id = null;
  el.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    el.focus({ preventScroll: true });
    el.setPointerCapture?.(e.pointerId);
    id = e.pointerId;
    setFromY(e.clientY);
  });
  el.addEventListener("pointermove", (e) => { if (e.pointerId === id) setFromY(e.clientY); });
  const stop = () => { id = null; };
  el.addEventListener("pointerup", stop);
  el.addEventListener("pointercancel", stop);
  el.addEventListener("keydown", (e) => {
    const cur = get();
    const d = { ArrowUp: 1, ArrowRight: 1, ArrowDown: -1, ArrowLeft: -1, PageUp: 10, PageDown: -10 }[e.key];
    let v = null;
    if (d) v = cur + d; else if (e.key === "Home") v = 1; else if (e.key === "End") v = 127;
    if (v === null) return;
    e.preventDefault();
    onChange(v);
  });
  return {
    el,
    // The bar's name, velocity, and whether its step is on.
    show(label, v, on) {
      if (el.getAttribute("aria-label") !== label) el.setAttribute("aria-label", label);
      el.setAttribute("aria-valuenow", String(v));
      el.classList.toggle("off", !on);
      fillEl.style.transform = `scaleY(${(v / 127).toFixed(3)})`;
    },
  };
}
