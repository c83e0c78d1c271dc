// The control of one host parameter, made from its entry in the state object: a knob for the
// 0..127 values, a select or radio row for choices, a switch for on/off. It follows the store and
// sends setParam inside gestures.
import { knob } from "./knob.js";
import { select, radios } from "./choice.js";
import { toggle } from "./switch.js";
import { h } from "./dom.js";
import { param, on, state, EVENTS, paramEvent } from "../store.js";
import { setParam, beginEdit, endEdit, setParamOnce } from "../actions.js";
import { paramText, paramIndex, paramSteps } from "../model.js";

export const controls = new Map();  // id -> control, for tests of the page and for focus

export function paramControl(id, { label, kind, size, onEdit } = {}) {
  const p = param(id);
  if (!p) return h("div", { class: "missing", "aria-hidden": "true" });
  const steps = paramSteps(p);
  const edited = () => onEdit?.(id);
  let c;
  if (p.bool || kind === "switch") {
    c = toggle({
      name: p.name, label: label ?? p.name, cls: size ? `switch-${size}` : "",
      get: () => paramIndex(p, p.value) >= 1,
      onChange: (b) => { setParamOnce(id, b ? 1 : 0); edited(); },
    });
  } else if (p.options) {
    const make = kind === "radios" ? radios : select;
    c = make({
      name: p.name, label, options: p.options,
      get: () => paramIndex(p, p.value),
      onChange: (i) => { setParamOnce(id, i / steps); edited(); },
    });
  } else {
    c = knob({
      name: p.name, label: label ?? p.name, steps, size, def: p.def,
      get: () => p.value,
      format: (v) => paramText(p, v),
      onBegin: () => beginEdit(id),
      onChange: (v) => { setParam(id, v); edited(); },
      onEnd: () => endEdit(id),
    });
  }
  on(paramEvent(id), c.refresh);
  on(EVENTS.reload, c.refresh);
  controls.set(id, c);
  c.el.dataset.param = id;
  return c.el;
}

export function paramValueText(id) {
  const p = state.params.get(id);
  return p ? paramText(p, p.value) : "";
}
