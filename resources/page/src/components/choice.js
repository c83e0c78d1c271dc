// A choice: a native select, or a row of radio buttons for a few short options. Both are named
// by the parameter's name and report the chosen index.
import { h, setAttr } from "./dom.js";
import { redraw } from "../frame.js";

export function select({ name, label, options, get, onChange, cls = "" }) {
  const sel = h("select", { class: "choice-select", "aria-label": name },
    options.map((o, i) => h("option", { value: String(i), text: o })));
  sel.addEventListener("change", () => onChange(Number(sel.value)));
  const el = h("label", { class: `choice ${cls}` },
    label ? h("span", { class: "choice-label", "aria-hidden": "true", text: label }) : null, sel);
  const draw = () => {
    const v = String(get());
    if (sel.value !== v) sel.value = v;
  };
  const refresh = () => redraw(draw);
  refresh();
  return { el, control: sel, refresh };
}

export function radios({ name, label, options, get, onChange, cls = "" }) {
  const buttons = options.map((o, i) => h("button", {
    type: "button", class: "radio", role: "radio", text: o, tabIndex: -1,
    onclick: () => { onChange(i); refresh(); },
  }));
  const group = h("div", { class: "radio-row", role: "radiogroup", "aria-label": name }, buttons);
  group.addEventListener("keydown", (e) => {
    const d = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[e.key];
    if (!d) return;
    e.preventDefault();
    const i = (get() + d + options.length) % options.length;
    onChange(i);
    refresh();
    buttons[i].focus();
  });
  const el = h("div", { class: `choice ${cls}` },
    label ? h("span", { class: "choice-label", "aria-hidden": "true", text: label }) : null, group);
  const draw = () => {
    const v = get();
    buttons.forEach((b, i) => {
      setAttr(b, "aria-checked", i === v ? "true" : "false");
      b.tabIndex = i === v ? 0 : -1;
    });
  };
  const refresh = () => redraw(draw);
  refresh();
  return { el, control: group, refresh };
}
