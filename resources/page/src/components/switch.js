// An on/off switch (role "switch"), drawn by the skin as a lamp or a toggle.
import { h, setAttr } from "./dom.js";
import { redraw } from "../frame.js";

export function toggle({ name, label, get, onChange, cls = "" }) {
  const el = h("button", { type: "button", role: "switch", class: `switch ${cls}`, "aria-label": name },
    h("i", { class: "lamp", "aria-hidden": "true" }),
    label ? h("span", { class: "switch-label", text: label }) : null);
  el.addEventListener("click", () => { onChange(!get()); refresh(); });
  const draw = () => setAttr(el, "aria-checked", get() ? "true" : "false");
  const refresh = () => redraw(draw);
  refresh();
  return { el, control: el, refresh };
}

export function button({ name, label, onClick, cls = "" }) {
  return h("button", { type: "button", class: `btn ${cls}`, "aria-label": name !== label ? name : undefined,
    text: label, onclick: onClick });
}
