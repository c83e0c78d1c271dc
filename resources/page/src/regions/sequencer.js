// The step sequencer: fourteen lanes of up to 64 steps shown sixteen at a time, each lane's length
// and rate, accents and velocities, the one-bar fill lanes, the playhead, and the sequencer's
// transport, tempo, swing, accent amount, fills, re-anchor and the MIDI drag handle.
import { h, setText } from "../components/dom.js";
import { knob } from "../components/knob.js";
import { select, radios } from "../components/choice.js";
import { toggle, button } from "../components/switch.js";
import { stepCell, accentDescription } from "../components/stepcell.js";
import { velocityBar } from "../components/velocity.js";
import { paramControl } from "../components/param.js";
import { state, view, on, EVENTS, laneEvent } from "../store.js";
import {
  toggleStep as toggleLaneStep, toggleAccent as toggleLaneAccent, setVelocity as setLaneVelocity, setLaneLength,
  setLaneRate, setTempo, setSwing, setAccent, setEnabled, setFillEvery, pressFill, reanchor, dragMidi, setView,
} from "../actions.js";
import {
  VOICES, RATES, FILL_EVERY, FILL_EVERY_LABELS, NUM_LANES, PAGE_STEPS, MAX_STEPS, TEMPO_MIN, TEMPO_MAX, TEMPO_DEFAULT, clamp,
} from "../model.js";
import { redraw } from "../frame.js";

// Index of the step a cell shows (steps mode) or of the fill step (fill mode).
const stepAt = (c) => (view.mode === "fill" ? c : view.page * PAGE_STEPS + c);

function toggleStep(l, c) {
  toggleLaneStep(l, stepAt(c), view.mode === "fill");
}
function toggleAccent(l, c) {
  toggleLaneAccent(l, stepAt(c), view.mode === "fill");
}
function velocityOf(l, c) {
  const lane = state.lanes[l], k = stepAt(c);
  return view.mode === "fill" ? lane.fvel[k] : lane.vel[k];
}
function setVelocity(l, c, v) {
  setLaneVelocity(l, stepAt(c), view.mode === "fill", v);
}

const rows = [];
const velBars = [];
let velTitle = null;

function laneRow(l) {
  const voice = VOICES[l];
  const name = h("button", { type: "button", class: "lane-name", text: voice.name, "aria-label": `${voice.name} lane`,
    onclick: () => setView({ lane: l }) });
  const length = select({
    name: `${voice.name} length`, options: Array.from({ length: MAX_STEPS }, (_, i) => String(i + 1)),
    get: () => state.lanes[l].length - 1,
    onChange: (i) => setLaneLength(l, i + 1),
    cls: "lane-length",
  });
  const rate = select({
    name: `${voice.name} rate`, options: RATES, get: () => state.lanes[l].rate,
    onChange: (i) => setLaneRate(l, i), cls: "lane-rate",
  });
  const cells = Array.from({ length: PAGE_STEPS }, (_, c) => stepCell({
    onToggle: () => toggleStep(l, c), onAccent: () => toggleAccent(l, c),
    onVelocity: (v) => setVelocity(l, c, v), getVelocity: () => velocityOf(l, c),
  }));
  cells.forEach((cell, c) => { if (c % 4 === 0) cell.el.classList.add("beat"); });
  const playhead = h("i", { class: "playhead", "aria-hidden": "true", hidden: true });
  const el = h("div", { class: "lane", role: "group", "aria-label": `${voice.name} lane` },
    name, length.el, rate.el, h("div", { class: "cells" }, cells.map((c) => c.el), playhead));
  el.addEventListener("focusin", () => setView({ lane: l }));
  rows[l] = { el, name, length, rate, cells, playhead, shownPlay: -2 };
  on(laneEvent(l), () => redraw(drawLanes));
  return el;
}

function drawLanes() {
  const fill = view.mode === "fill";
  for (let l = 0; l < NUM_LANES; ++l) {
    const row = rows[l], lane = state.lanes[l], voice = VOICES[l].name;
    row.length.refresh();
    row.rate.refresh();
    row.el.classList.toggle("selected", view.lane === l);
    row.cells.forEach((cell, c) => {
      const k = stepAt(c);
      const label = fill ? `${voice} fill step ${k + 1}` : `${voice} step ${k + 1}`;
      if (cell.el.getAttribute("aria-label") !== label) cell.el.setAttribute("aria-label", label);
      if (fill) cell.show(lane.fill[k], lane.facc[k], lane.fvel[k], false);
      else cell.show(lane.on[k], lane.acc[k], lane.vel[k], k >= lane.length);
    });
    row.shownPlay = -2;  // unknown: the playhead is drawn again
  }
  drawPlayhead();
  drawVelocityRow();
}

// The playhead: each lane's own position, or the fill bar's position while a fill plays: one
// frame per lane moved over the cells, so a step forward changes one transform per lane and
// restyles no cell. It is drawn only while the sequencer is open; opening it redraws the lanes
// and the playhead. Where the cells lie is read once per layout (every lane has the same cells).
let cellX = null;
// Returns how many lanes' frames it changed.
function drawPlayhead() {
  if (view.panel !== "sequencer") return 0;
  if (!cellX) {
    // Fractional positions in the stage's own pixels (the stage is scaled as a whole).
    const box = rows[0].playhead.parentElement, base = box.getBoundingClientRect();
    const scale = base.width / (box.offsetWidth || 1) || 1;
    const rects = rows[0].cells.map((cell) => cell.el.getBoundingClientRect());
    cellX = rects.map((r) => [`translateX(${(r.left - base.left) / scale}px)`, `${r.width / scale}px`]);
  }
  const fill = view.mode === "fill";
  let moved = 0;
  for (let l = 0; l < NUM_LANES; ++l) {
    const row = rows[l];
    const pos = fill ? state.fpos : state.pos[l];
    const c = state.playing && pos >= 0 ? (fill ? pos : pos - view.page * PAGE_STEPS) : -1;
    const show = c >= 0 && c < PAGE_STEPS ? c : -1;
    if (show === row.shownPlay) continue;
    if (show >= 0) {
      // The first cell of a beat is narrower by its margin: the frame's width follows.
      const [x, w] = cellX[show], st = row.playhead.style;
      st.transform = x;
      if (st.width !== w) st.width = w;
    }
    if ((show >= 0) === row.playhead.hidden) row.playhead.hidden = show < 0;
    row.shownPlay = show;
    ++moved;
  }
  return moved;
}

function velocityRow() {
  const title = h("span", { class: "vel-title" });
  const bars = h("div", { class: "vel-bars" });
  for (let c = 0; c < PAGE_STEPS; ++c) {
    const k = velocityBar({ get: () => velocityOf(view.lane, c), onChange: (v) => setVelocity(view.lane, c, v) });
    velBars.push(k);
    bars.append(k.el);
  }
  const el = h("div", { class: "vel-row" }, title, bars);
  velTitle = title;
  return el;
}
function drawVelocityRow() {
  const l = view.lane, lane = state.lanes[l], voice = VOICES[l].name, fill = view.mode === "fill";
  setText(velTitle, `${voice} velocity`);
  velBars.forEach((bar, c) => {
    const k = stepAt(c);
    bar.show(`${voice} ${fill ? "fill step" : "step"} ${k + 1} velocity`,
      fill ? lane.fvel[k] : lane.vel[k], fill ? lane.fill[k] : lane.on[k]);
  });
}

const TEMPO_SPAN = TEMPO_MAX - TEMPO_MIN;

function toolbar() {
  const tempo = knob({
    name: "Tempo", label: "Tempo", steps: TEMPO_SPAN, size: "md", def: (TEMPO_DEFAULT - TEMPO_MIN) / TEMPO_SPAN,
    get: () => ((state.host && state.hostBpm > 0 ? clamp(state.hostBpm, TEMPO_MIN, TEMPO_MAX) : state.bpm) - TEMPO_MIN) / TEMPO_SPAN,
    format: (v) => (state.host && state.hostBpm > 0 ? `${state.hostBpm.toFixed(1)} host` : `${Math.round(TEMPO_MIN + v * TEMPO_SPAN)}`),
    onChange: (v) => setTempo(TEMPO_MIN + v * TEMPO_SPAN),
  });
  on(EVENTS.transport, () => { tempo.setDisabled(state.host && state.hostBpm > 0); tempo.refresh(); });
  const swing = knob({
    name: "Swing", label: "Swing", steps: 25, def: 0, get: () => (state.swing - 0.5) / 0.25,
    format: (v) => `${Math.round(50 + v * 25)}%`,
    onChange: (v) => setSwing(0.5 + v * 0.25),
  });
  const accent = knob({
    name: "Accent amount", label: "Accent", steps: 100, def: 0.5, get: () => state.accent,
    format: (v) => `${Math.round(v * 100)}%`,
    onChange: (v) => setAccent(v),
  });
  on(EVENTS.seq, () => { swing.refresh(); accent.refresh(); tempo.refresh(); });
  const enable = toggle({ name: "Sequencer on", label: "On", get: () => state.enabled,
    onChange: (b) => setEnabled(b) });
  on(EVENTS.seq, enable.refresh);
  const every = select({
    name: "Fill every", label: "Fill every", options: FILL_EVERY_LABELS,
    get: () => Math.max(0, FILL_EVERY.indexOf(state.every)),
    onChange: (i) => setFillEvery(FILL_EVERY[i]),
  });
  on(EVENTS.seq, every.refresh);
  const fillNow = button({ name: "Fill now", label: "Fill now", cls: "fill-now", onClick: pressFill });
  const fillLamp = h("i", { class: "fill-lamp", "aria-hidden": "true" });
  on(EVENTS.fillState, () => redraw(() => { fillLamp.dataset.state = String(state.fill); }));
  const mode = radios({ name: "Edit", options: ["Steps", "Fill"], get: () => (view.mode === "fill" ? 1 : 0),
    onChange: (i) => setView({ mode: i ? "fill" : "steps" }) });
  const page = radios({ name: "Page", options: ["1-16", "17-32", "33-48", "49-64"], get: () => view.page,
    onChange: (i) => setView({ page: i }), cls: "pages" });
  on(EVENTS.view, () => { mode.refresh(); page.refresh(); page.el.classList.toggle("dim", view.mode === "fill"); });
  const anchor = button({ name: "Re-anchor", label: "Re-anchor", onClick: reanchor });
  const drag = h("button", { type: "button", class: "btn drag-midi", text: "Drag MIDI",
    title: "Drag the pattern into your host as a MIDI file" });
  drag.addEventListener("pointerdown", (e) => { if (e.button === 0) dragMidi(); });
  drag.addEventListener("click", (e) => { if (e.detail === 0) dragMidi(); });
  on(EVENTS.ready, () => { drag.hidden = !state.dragMidi; });
  return h("div", { class: "seq-bar" },
    h("div", { class: "seq-knobs" }, tempo.el, swing.el, accent.el),
    h("div", { class: "seq-group" }, enable.el, anchor, drag),
    h("div", { class: "seq-group fills" }, h("span", { class: "group-label", text: "Fills" }), fillLamp, fillNow,
      paramControl("fill", { label: "Fill" }), every.el),
    h("div", { class: "seq-group" }, mode.el, page.el));
}

export function sequencerPanel() {
  const lanes = h("div", { class: "lanes" }, VOICES.map((_, l) => laneRow(l)));
  on(EVENTS.view, () => redraw(drawLanes));
  on(EVENTS.lanes, () => redraw(drawLanes));
  on(EVENTS.reload, () => redraw(drawLanes));
  on(EVENTS.pos, () => redraw(drawPlayhead));
  // The cells lie where their box's size puts them: a new size (window, layout, fonts) reads
  // them again.
  const box = rows[0].playhead.parentElement;
  new ResizeObserver(() => {
    cellX = null;
    for (const row of rows) row.shownPlay = -2;
    redraw(drawPlayhead);
  }).observe(box);
  return h("div", { class: "panel panel-sequencer", id: "panel-sequencer", role: "tabpanel", "aria-labelledby": "tab-sequencer" },
    toolbar(), lanes, velocityRow(), accentDescription());
}
