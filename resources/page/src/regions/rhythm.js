// The preset rhythms: mode, rhythm 1, rhythm 2, A/B, and "to lanes", which turns the chosen
// rhythm into sequencer lanes the user can edit.
import { h } from "../components/dom.js";
import { paramControl } from "../components/param.js";
import { button } from "../components/switch.js";
import { param, setLaneSteps, lanesChanged } from "../store.js";
import { ask, sendLane } from "../actions.js";
import { isObject, arr, int, paramIndex, NUM_LANES } from "../model.js";

let status = () => {};
export function rhythmHooks(h) { status = h.status ?? status; }

const choice = (id) => { const p = param(id); return p ? paramIndex(p, p.value) : 0; };

// Lanes from the rhythm conversion replace the lanes' steps, lengths, rates and velocities.
export function applyRhythmLanes(reply) {
  if (!isObject(reply) || !Array.isArray(reply.lanes)) return false;
  const lanes = arr(reply.lanes), length = arr(reply.length), rate = arr(reply.rate), vels = arr(reply.vels);
  for (let l = 0; l < NUM_LANES; ++l) {
    setLaneSteps(l, lanes[l], length[l], rate[l], vels[l]);
    sendLane(l);
  }
  lanesChanged();
  return true;
}

export function toLanes() {
  status("");
  return ask("rhythmLanes", choice("rhy_style"), choice("rhy_style2"), choice("rhy_ab")).then((reply) => {
    if (!applyRhythmLanes(reply)) { status("The rhythm could not be converted"); return; }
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
