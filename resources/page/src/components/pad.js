// A voice pad: click, Enter/Space or its key plays the voice; it flashes on every hit of the
// voice, whoever played it. The lit face lies over the pad and a flash only changes its opacity:
// no transition, no restyled pad, and a composited layer where the browser composites. A flash
// counts as one changed place of its frame (see frame.js).
import { h } from "./dom.js";
import { redraw, redrawAfter } from "../frame.js";

export function pad({ name, key, onPlay }) {
  const face = () => [h("span", { class: "pad-name", text: name }),
    key ? h("span", { class: "pad-key", "aria-hidden": "true", text: key.toUpperCase() }) : null];
  const lit = h("span", { class: "pad-lit", "aria-hidden": "true" }, ...face());
  const el = h("button", { type: "button", class: "pad", text: "" }, ...face(), lit);
  el.setAttribute("aria-label", name);
  el.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    onPlay();
  });
  // Keyboard activation and scripted clicks come as clicks without a pointer press before them.
  el.addEventListener("click", (e) => { if (e.detail === 0) onPlay(); });
  let until = 0, on = false;
  // The lit face goes out on a timer, in the first frame 110 ms after the last hit.
  const fade = (now) => {
    const lit = now < until;
    if (lit === on) { if (lit) redrawAfter(until - now, fade); return 0; }
    on = lit;
    el.classList.toggle("hit", lit);
    if (lit) redrawAfter(until - now, fade);
    return 1;
  };
  return {
    el,
    // Lights the pad in the next frame, for 110 ms from now.
    flash(now) { until = now + 110; redraw(fade); },
  };
}
