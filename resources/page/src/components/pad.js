// A voice pad: click, Enter/Space or its key plays the voice; it flashes on every hit of the
// voice, whoever played it.
import { h } from "./dom.js";

export function pad({ name, key, onPlay }) {
  const el = h("button", { type: "button", class: "pad", text: "" },
    h("span", { class: "pad-name", text: name }),
    key ? h("span", { class: "pad-key", "aria-hidden": "true", text: key.toUpperCase() }) : null);
  el.setAttribute("aria-label", name);
  el.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    onPlay();
  });
  // Keyboard activation and scripted clicks come as clicks without a pointer press before them.
  el.addEventListener("click", (e) => { if (e.detail === 0) onPlay(); });
  let until = 0;
  return {
    el,
    flash(now) { until = now + 110; el.classList.add("hit"); },
    // Called each frame while a flash is lit; false once it has gone out.
    fade: (now) => {
      if (now < until) return true;
      el.classList.remove("hit");
      return false;
    },
  };
}
