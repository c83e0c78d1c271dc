// The preset rhythms: mode, rhythm 1, rhythm 2, A/B, and "to lanes", which turns the chosen
// rhythm into sequencer lanes the user can edit.
import { h } from "../components/dom.js";
import { paramControl } from "../components/param.js";
import { button } from "../components/switch.js";
import { param } from "../store.js";
import { rhythmToLanes } from "../actions.js";
import { int, paramIndex } from "../model.js";

let status = () => {};
export function rhythmHooks(h) { status = h.status ?? status; }

const choice = (id) => { const p = param(id); return p ? paramIndex(p, p.value) : 0; };

export function toLanes() {
  status("");
  // The lanes' steps, lengths, rates and velocities are replaced; their fills stay.
  return rhythmToLanes(choice("rhy_style"), choice("rhy_style2"), choice("rhy_ab")).then((reply) => {
    if (!reply) { status("The rhythm could not be converted"); return; }
    const inexact = int(reply.inexact, 0, 0x3fff, 0);
    status(inexact ? "Rhythm copied to the lanes; some lanes were rounded to the nearest step"
      : "Rhythm copied to the lanes");
  });
}

export function rhythmSection() {
  return h("section", { class: "section fx rhythm", "aria-label": "Rhythm" },
    h("h2", { class: "section-title", text: "Rhythm" }),
    h("div", { class: "section-body fx-body" },
      h("div", { class: "rhythm-pick" },
        paramControl("rhy_style", { label: "Rhythm 1" }),
        paramControl("rhy_style2", { label: "Rhythm 2" })),
      h("div", { class: "rhythm-play" },
        paramControl("rhy_mode", { label: "Play", kind: "switch" }),
        paramControl("rhy_ab", { label: "Variation", kind: "radios" }),
        button({ name: "Rhythm to lanes", label: "To lanes", cls: "to-lanes", onClick: toLanes }))));
}
