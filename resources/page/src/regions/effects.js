// The effects panel: reverb, delay (time as note values, ping-pong), the preset rhythms and the
// playing options (velocity depth, choke, note map), laid out as an instrument's effects section:
// three units side by side, each its large knobs with its switches and choices, and the rhythms
// in one row beneath them.
import { h } from "../components/dom.js";
import { paramControl } from "../components/param.js";
import { rhythmSection } from "./rhythm.js";

function section(cls, title, ...parts) {
  return h("section", { class: `section fx ${cls}`, "aria-label": title },
    h("h2", { class: "section-title", text: title }), h("div", { class: "section-body fx-body" }, parts));
}
const knobs = (...controls) => h("div", { class: "fx-knobs" }, controls);
const side = (...controls) => h("div", { class: "fx-side" }, controls);

export function effectsPanel() {
  return h("div", { class: "panel panel-effects", id: "panel-effects", role: "tabpanel", "aria-labelledby": "tab-effects" },
    section("reverb", "Reverb", knobs(
      paramControl("rev_decay", { label: "Decay", size: "lg" }),
      paramControl("rev_tone", { label: "Tone", size: "lg" }),
      paramControl("rev_hpf", { label: "Low cut", size: "lg" }),
      paramControl("rev_level", { label: "Level", size: "lg" }))),
    section("delay", "Delay",
      side(paramControl("dly_time", { label: "Time" }), paramControl("dly_pp", { label: "Ping-pong", kind: "switch" })),
      knobs(
        paramControl("dly_fdbk", { label: "Feedback", size: "lg" }),
        paramControl("dly_tone", { label: "Tone", size: "lg" }),
        paramControl("dly_hpf", { label: "Low cut", size: "lg" }),
        paramControl("dly_level", { label: "Level", size: "lg" }))),
    section("playing", "Playing",
      knobs(paramControl("vel_depth", { label: "Velocity", size: "lg" })),
      side(paramControl("hat_choke", { label: "Choke", kind: "radios" }),
        paramControl("note_map", { label: "Note map", kind: "radios" }))),
    rhythmSection());
}
