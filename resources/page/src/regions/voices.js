// The fourteen voice strips (pad, mute, solo and every parameter of the voice), the waveform of
// the voice being edited and the master section. One loop over the voice table makes the strips.
import { h } from "../components/dom.js";
import { pad } from "../components/pad.js";
import { radios } from "../components/choice.js";
import { toggle } from "../components/switch.js";
import { paramControl } from "../components/param.js";
import { state, view, on, param, muteMask, EVENTS, paramEvent } from "../store.js";
import { audition, setMute, setSolo, setView } from "../actions.js";
import { VOICES, PAD_KEYS, voiceParamIds } from "../model.js";
import { redraw, shown } from "../frame.js";
import { waveform } from "./wave.js";

const LABELS = { tune: "Tune", decay: "Decay", snappy: "Snappy", rate: "Rate", drive: "Drive", level: "Level",
  rev: "Reverb", dly: "Delay", pan: "Pan", dist_type: "Curve" };

export const pads = [];
export const STRIPS_PER_PAGE = 5;
const STRIP_PAGES = Array.from({ length: Math.ceil(VOICES.length / STRIPS_PER_PAGE) }, (_, i) =>
  `${i * STRIPS_PER_PAGE + 1}-${Math.min(VOICES.length, (i + 1) * STRIPS_PER_PAGE)}`);

function strip(v) {
  const voice = VOICES[v];
  const select = () => setView({ voice: v });
  const p = pad({ name: voice.name, key: PAD_KEYS[v], onPlay: () => { audition(v); select(); } });
  pads[v] = p;
  const muteId = `mute_${voice.id}`;
  const mute = toggle({
    name: param(muteId)?.name ?? `Mute ${voice.name}`, label: "M", cls: "mute",
    get: () => ((muteMask() >> v) & 1) === 1,
    onChange: (b) => setMute(v, b),
  });
  on(paramEvent(muteId), mute.refresh);
  on(EVENTS.reload, mute.refresh);
  const solo = toggle({
    name: `Solo ${voice.name}`, label: "S", cls: "solo",
    get: () => ((state.solos >> v) & 1) === 1,
    onChange: (b) => setSolo(v, b),
  });
  on(EVENTS.solos, solo.refresh);
  on(EVENTS.reload, solo.refresh);

  const knobs = h("div", { class: "strip-knobs" });
  let curve = null;
  for (const id of voiceParamIds(v)) {
    const ctl = id.slice(voice.id.length + 1);
    const el = paramControl(id, { label: LABELS[ctl] ?? ctl, size: "sm", onEdit: select });
    if (ctl === "dist_type") curve = el; else knobs.append(el);
  }
  const el = h("section", { class: `strip voice-${voice.id}`, "aria-label": voice.name, "data-voice": v },
    h("h3", { class: "strip-name", text: voice.short }), p.el,
    h("div", { class: "strip-switches" }, mute.el, solo.el), knobs, curve);
  el.addEventListener("focusin", select);
  el.addEventListener("pointerdown", select);
  const drawSel = () => {
    el.classList.toggle("selected", view.voice === v);
    el.classList.toggle("off-page", Math.floor(v / STRIPS_PER_PAGE) !== view.strips);
  };
  on(EVENTS.view, () => redraw(drawSel));
  redraw(drawSel);
  return el;
}

export function voicesPanel() {
  const strips = h("div", { class: "strips" }, VOICES.map((_, v) => strip(v)));
  const master = h("section", { class: "section master", "aria-label": "Master" },
    h("h2", { class: "section-title", text: "Master" }),
    h("div", { class: "section-body" },
      paramControl("master_drive", { label: "Drive", size: "lg" }),
      paramControl("master_dist", { label: "Curve" }),
      paramControl("comp", { label: "Comp", size: "lg" }),
      paramControl("volume", { label: "Volume", size: "lg" })));
  return h("div", { class: "panel panel-voices", id: "panel-voices", role: "tabpanel", "aria-labelledby": "tab-voices" },
    strips, h("div", { class: "voices-foot" }, stripPager(), waveform(), master));
}

// A small window shows five strips at a time, large enough to read and to play.
function stripPager() {
  const r = radios({ name: "Voice strips", options: STRIP_PAGES, get: () => view.strips,
    onChange: (i) => setView({ strips: i }), cls: "strip-pager" });
  on(EVENTS.view, r.refresh);
  return r.el;
}

// Pads flash on the tick's hits, whoever played the voice; only while they can be seen.
on(EVENTS.hits, ({ mask, now }) => flashHits(mask, now));
function flashHits(mask, now) {
  if (view.panel !== "voices" || !shown()) return;
  for (let v = 0; v < pads.length; ++v) if ((mask >> v) & 1) {
    pads[v].flash(now);
  }
}
