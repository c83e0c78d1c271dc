// One sequencer step: a checkbox named "<voice> step <n>". Click toggles the step; shift-click,
// a right click or the A key toggles its accent; a vertical drag on the cell sets its velocity.
// An accented cell is described as "Accented" to assistive technology; its name stays as it is.
import { h, setAttr } from "./dom.js";

// One hidden text that every accented cell points at.
export const ACCENT_ID = "step-accented";
export function accentDescription() {
  return h("span", { id: ACCENT_ID, hidden: true, text: "Accented" });
}

export function stepCell({ onToggle, onAccent, onVelocity, getVelocity }) {
  const bar = h("i", { class: "step-vel", "aria-hidden": "true" });
  const el = h("div", { class: "step", role: "checkbox", tabIndex: 0, "aria-checked": "false" }, bar);
  let drag = null;
  el.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    el.focus({ preventScroll: true });
    el.setPointerCapture?.(e.pointerId);
    drag = { y: e.clientY, id: e.pointerId, moved: false, start: getVelocity(), shift: e.shiftKey };
  });
  el.addEventListener("pointermove", (e) => {
    if (!drag || e.pointerId !== drag.id) return;
    const dy = drag.y - e.clientY;
    if (!drag.moved && Math.abs(dy) < 4) return;
    drag.moved = true;
    const scale = el.getBoundingClientRect().height / (el.offsetHeight || 1) || 1;
    onVelocity(Math.round(Math.min(127, Math.max(1, drag.start + dy / scale))));
  });
  el.addEventListener("pointerup", (e) => {
    if (!drag || e.pointerId !== drag.id) return;
    const d = drag;
    drag = null;
    if (!d.moved) (d.shift ? onAccent : onToggle)();
  });
  el.addEventListener("pointercancel", () => { drag = null; });
  el.addEventListener("contextmenu", (e) => { e.preventDefault(); onAccent(); });
  el.addEventListener("click", (e) => { if (e.detail === 0) onToggle(); });
  el.addEventListener("keydown", (e) => {
    if (e.key === " " || e.key === "Enter") { e.preventDefault(); onToggle(); }
    else if (e.key === "a" || e.key === "A") { e.preventDefault(); e.stopPropagation(); onAccent(); }
    else if (e.key === "ArrowUp" || e.key === "ArrowDown") {
      e.preventDefault();
      onVelocity(Math.min(127, Math.max(1, getVelocity() + (e.key === "ArrowUp" ? 1 : -1) * (e.shiftKey ? 1 : 8))));
    }
  });
  return {
    el,
    // on, accent, velocity, beyond the lane's length.
    show(on, acc, vel, outside) {
      setAttr(el, "aria-checked", on ? "true" : "false");
      const accented = !!on && !!acc;
      if (el.classList.contains("acc") !== accented) {
        el.classList.toggle("acc", accented);
        if (accented) el.setAttribute("aria-describedby", ACCENT_ID); else el.removeAttribute("aria-describedby");
      }
      el.classList.toggle("out", !!outside);
      const s = on ? (vel / 127).toFixed(3) : "0";
      if (bar.dataset.v !== s) { bar.dataset.v = s; bar.style.transform = `scaleX(${s})`; }
    },
  };
}
