// The page's one store: what the state object said at load, patched by ticks and by the page's
// own edits, and what the user has open. Only this module writes them, in its named changes
// below (the page's own edits call them through actions.js); views subscribe to the events it
// sends and never read values back from the DOM.
import {
  NUM_LANES, MAX_STEPS, FILL_STEPS, DEFAULT_RATE, FILL_EVERY, SKINS, VOICES, TEMPO_MIN, TEMPO_MAX,
  TEMPO_DEFAULT, MIN_ZOOM, MAX_ZOOM, isObject, finite, clamp, text, int, arr, u32, spreadBits, parseHexVelocities,
} from "./model.js";

// Every event of the page, by name. Per-lane and per-parameter events are named by laneEvent
// and paramEvent; nothing else may be sent or subscribed to.
export const EVENTS = Object.freeze({
  ready: "ready",           // the page is built
  reload: "reload",         // a state object was read whole
  lanes: "lanes",           // any number of lanes changed
  seq: "seq",               // swing, accent amount, sequencer on, fill interval
  solos: "solos",
  transport: "transport",   // playing, host, tempo
  pos: "pos",               // lane positions or the fill bar's position
  fillState: "fillstate",
  peak: "peak",             // detail: the output peak of one tick
  hits: "hits",             // detail: { mask, now }, the voices triggered since the last tick
  kits: "kits",
  update: "update",
  gm: "gm",
  ui: "ui",
  outputs: "outputs",       // separate outputs, MIDI output, zoom
  view: "view",             // detail: what changed of the view
  skin: "skin",
  resize: "resize",
});
const LANE = "lane:", PARAM = "param:";
export const laneEvent = (l) => `${LANE}${l}`;       // one lane's steps, length, rate or velocities
export const paramEvent = (id) => `${PARAM}${id}`;  // detail: the parameter's new value
const NAMES = new Set(Object.values(EVENTS));
function known(key) {
  if (NAMES.has(key) || (typeof key === "string" && (key.startsWith(LANE) || key.startsWith(PARAM)))) return true;
  console.error(`unknown event ${key}`);
  return false;
}

const listeners = new Map();

export function on(key, fn) {
  if (!known(key)) return () => {};
  let set = listeners.get(key);
  if (!set) listeners.set(key, (set = new Set()));
  set.add(fn);
  return () => set.delete(fn);
}
export function emit(key, detail) {
  if (!known(key)) return;
  const set = listeners.get(key);
  if (set) for (const fn of Array.from(set)) {
    try { fn(detail); } catch (e) { console.error(e); }
  }
}

export function emptyLane() {
  return {
    on: new Uint8Array(MAX_STEPS), acc: new Uint8Array(MAX_STEPS),
    vel: new Uint8Array(MAX_STEPS).fill(110), length: 16, rate: DEFAULT_RATE,
    fill: new Uint8Array(FILL_STEPS), facc: new Uint8Array(FILL_STEPS),
    fvel: new Uint8Array(FILL_STEPS).fill(110),
  };
}

export const state = {
  params: new Map(),   // id -> { id, name, value, def, options?, bool?, index }
  order: [],           // parameter ids in the host's order
  lanes: Array.from({ length: NUM_LANES }, emptyLane),
  solos: 0, bpm: TEMPO_DEFAULT, swing: 0.5, accent: 0.5, enabled: true, playing: false, every: 0,
  host: false, hostBpm: 0, pos: new Array(NUM_LANES).fill(-1), fill: 0, fpos: -1, tick: -1,
  zoom: 1, ui: { iface: "walnut" }, view: null,
  standalone: false, separateOutputs: undefined, midiOut: undefined, gm: false, dragMidi: true,
  kits: { cur: { src: "factory", name: "", edited: false }, factory: [], user: [] },
  update: "",
  tempoEditAt: -1e9,  // when the user last moved the tempo: ticks then carry older tempos
  // Parameters the user is changing now: their incoming values wait until the edit ends.
  held: new Map(),
};

export function param(id) { return state.params.get(id); }

// What the user has open: the panel, the sequencer's page and mode, the voice being edited, the
// lane of the velocity row and, in a small window, which page of five voice strips shows. The
// native side keeps it as a short text with the instrument's state (state.view), which
// restoreView reads at load.
export const PANELS = ["voices", "sequencer", "effects"];
export const view = { panel: "voices", page: 0, voice: 0, lane: 0, mode: "steps", strips: 0 };

export function restoreView(textValue) {
  if (typeof textValue !== "string" || textValue.length > 512) return;
  let v;
  try { v = JSON.parse(textValue); } catch { return; }
  if (!isObject(v)) return;
  if (PANELS.includes(v.panel)) view.panel = v.panel;
  view.page = int(v.page, 0, 3, view.page);
  view.voice = int(v.voice, 0, NUM_LANES - 1, view.voice);
  view.lane = int(v.lane, 0, NUM_LANES - 1, view.lane);
  if (v.mode === "steps" || v.mode === "fill") view.mode = v.mode;
  view.strips = int(v.strips, 0, 2, view.strips);
}
// Returns whether anything changed.
export function setView(patch) {
  let changed = false;
  for (const [k, v] of Object.entries(patch)) if (view[k] !== v) { view[k] = v; changed = true; }
  if (changed) emit(EVENTS.view, patch);
  return changed;
}

// Reads one state object, keeping whatever is missing or damaged as it was.
export function loadState(obj) {
  if (!isObject(obj)) return;
  const list = arr(obj.params);
  if (list.length && state.params.size) {
    // A reload keeps the controls and moves their values.
    for (const p of list) if (isObject(p) && typeof p.id === "string") setParamValue(p.id, p.value);
  } else if (list.length) {
    state.params = new Map();
    state.order = [];
    list.forEach((p, index) => {
      if (!isObject(p) || typeof p.id !== "string" || !p.id || state.params.has(p.id)) return;
      const options = Array.isArray(p.options) ? p.options.map((o) => text(o, String(o))) : null;
      const entry = {
        id: p.id, name: text(p.name, p.id).slice(0, 64) || p.id,
        value: clamp(finite(p.value, finite(p.def, 0)), 0, 1), def: clamp(finite(p.def, 0), 0, 1),
        options: options && options.length ? options : null, index,
        bool: !options && (p.id.startsWith("mute_") || p.id === "fill"),
      };
      state.params.set(p.id, entry);
      state.order.push(p.id);
    });
  }
  if (isObject(obj.seq)) loadSeq(obj.seq);
  state.zoom = clamp(finite(obj.zoom, state.zoom), MIN_ZOOM, MAX_ZOOM);
  if (isObject(obj.ui)) state.ui = { ...obj.ui };
  state.view = typeof obj.view === "string" ? obj.view : null;
  state.standalone = obj.standalone === true;
  state.separateOutputs = typeof obj.separateOutputs === "boolean" ? obj.separateOutputs : undefined;
  state.midiOut = typeof obj.midiOut === "boolean" && !state.standalone ? obj.midiOut : undefined;
  state.gm = obj.gm === true;
  state.dragMidi = obj.dragMidi !== false;
  if (isObject(obj.kits)) loadKits(obj.kits);
  state.update = text(obj.update);
}

export function loadSeq(seq) {
  const lo = arr(seq.lo), hi = arr(seq.hi), alo = arr(seq.alo), ahi = arr(seq.ahi);
  const length = arr(seq.length), rate = arr(seq.rate), vel = arr(seq.vel);
  const fill = arr(seq.fill), facc = arr(seq.facc), fvel = arr(seq.fvel);
  for (let l = 0; l < NUM_LANES; ++l) {
    const lane = emptyLane();
    spreadBits(u32(lo[l]), lane.on, 0);
    spreadBits(u32(hi[l]), lane.on, 32);
    spreadBits(u32(alo[l]), lane.acc, 0);
    spreadBits(u32(ahi[l]), lane.acc, 32);
    for (let k = 0; k < MAX_STEPS; ++k) lane.acc[k] &= lane.on[k];
    lane.length = int(length[l], 1, MAX_STEPS, 16);
    lane.rate = int(rate[l], 0, 5, DEFAULT_RATE);
    lane.vel = parseHexVelocities(vel[l], MAX_STEPS);
    spreadBits(u32(fill[l]) & 0xffff, lane.fill, 0);
    spreadBits(u32(facc[l]) & 0xffff, lane.facc, 0);
    for (let k = 0; k < FILL_STEPS; ++k) lane.facc[k] &= lane.fill[k];
    lane.fvel = parseHexVelocities(fvel[l], FILL_STEPS);
    state.lanes[l] = lane;
  }
  state.solos = int(seq.solos, 0, 0x3fff, state.solos);
  state.bpm = clamp(finite(seq.bpm, state.bpm), TEMPO_MIN, TEMPO_MAX);
  state.swing = clamp(finite(seq.swing, state.swing), 0.5, 0.75);
  state.accent = clamp(finite(seq.accent, state.accent), 0, 1);
  if (typeof seq.enabled === "boolean") state.enabled = seq.enabled;
  if (typeof seq.playing === "boolean") state.playing = seq.playing;
  const every = int(seq.every, 0, 16, 0);
  state.every = FILL_EVERY.includes(every) ? every : 0;
}

export function loadKits(k) {
  const cur = isObject(k.cur) ? k.cur : {};
  state.kits = {
    cur: {
      src: ["factory", "user", "custom"].includes(cur.src) ? cur.src : state.kits.cur.src,
      name: text(cur.name, state.kits.cur.name),
      edited: typeof cur.edited === "boolean" ? cur.edited : state.kits.cur.edited,
    },
    factory: Array.isArray(k.factory) ? k.factory.filter((n) => typeof n === "string") : state.kits.factory,
    user: Array.isArray(k.user) ? k.user.filter((n) => typeof n === "string") : state.kits.user,
  };
}

export function skinOf(ui) {
  const s = isObject(ui) ? ui.iface : undefined;
  return SKINS.includes(s) ? s : "walnut";
}

// A parameter value from outside (tick, reload). While the user edits a parameter, or a value
// the page sent is not yet confirmed, incoming values may predate the user's own and are set
// aside; the newest one that arrived after the last confirmation wins when the edit ends.
export function setParamValue(id, value) {
  const p = state.params.get(id);
  if (!p || typeof value !== "number" || !Number.isFinite(value)) return;
  const v = clamp(value, 0, 1);
  const hold = state.held.get(id);
  if (hold) {
    if (hold.pending === 0) hold.value = v;
    return;
  }
  applyParam(p, v);
}
function applyParam(p, v) {
  if (p.value === v) return;
  p.value = v;
  emit(paramEvent(p.id), v);
}
function holdOf(id) {
  let hold = state.held.get(id);
  if (!hold) state.held.set(id, (hold = { down: false, pending: 0, value: null }));
  return hold;
}
function settle(id) {
  const hold = state.held.get(id);
  if (!hold || hold.down || hold.pending > 0) return;
  state.held.delete(id);
  const p = state.params.get(id);
  if (p && hold.value !== null) applyParam(p, hold.value);
}
// The user's own value: shown at once; confirmed when the native side has answered.
export function userParam(id, v, sent) {
  const p = state.params.get(id);
  if (!p) return;
  const hold = holdOf(id);
  hold.pending++;
  hold.value = null;
  applyParam(p, v);
  Promise.resolve(sent).catch(() => {}).then(() => { hold.pending--; settle(id); });
}
export function holdParam(id) { holdOf(id).down = true; }
export function releaseParam(id) {
  const hold = state.held.get(id);
  if (hold) { hold.down = false; settle(id); }
}

export function muteMask() {
  let m = 0;
  VOICES.forEach((v, i) => { const p = state.params.get(`mute_${v.id}`); if (p && p.value >= 0.5) m |= 1 << i; });
  return m;
}

// Everything a view may show, announced after a state object was read.
export function announceAll() {
  for (const key of [EVENTS.reload, EVENTS.lanes, EVENTS.seq, EVENTS.solos, EVENTS.transport, EVENTS.kits,
    EVENTS.update, EVENTS.view, EVENTS.gm]) emit(key);
}

// ---- Ticks ---------------------------------------------------------------------------------

// When the user moved the tempo this recently, ticks still carry an older tempo.
const TEMPO_EDIT_MS = 600;

// The tick: live positions, transport, fills, tempo, level, hits, changed values, kit and update
// news. Every member is checked on its own; a damaged one is skipped.
export function applyTick(t, now) {
  if (!isObject(t)) return;
  if (Array.isArray(t.pos)) {
    let moved = false;
    for (let l = 0; l < NUM_LANES; ++l) {
      const p = int(t.pos[l], -1, 63, -1);
      if (state.pos[l] !== p) { state.pos[l] = p; moved = true; }
    }
    if (moved) emit(EVENTS.pos);
  }
  let transport = false;
  if (typeof t.playing === "boolean" && t.playing !== state.playing) {
    state.playing = t.playing; transport = true; emit(EVENTS.pos);
  }
  const fill = int(t.fill, 0, 2, state.fill), fpos = int(t.fpos, -1, 15, -1);
  if (fill !== state.fill) { state.fill = fill; emit(EVENTS.fillState); }
  if (fpos !== state.fpos) { state.fpos = fpos; emit(EVENTS.pos); }
  const host = t.host === true;
  const bpm = finite(t.bpm, NaN);
  if (host !== state.host) { state.host = host; transport = true; }
  if (Number.isFinite(bpm) && bpm > 0) {
    if (host) { if (bpm !== state.hostBpm) { state.hostBpm = bpm; transport = true; } }
    else if (now - state.tempoEditAt > TEMPO_EDIT_MS && Math.abs(bpm - state.bpm) > 1e-6) {
      state.bpm = clamp(bpm, TEMPO_MIN, TEMPO_MAX); transport = true;
    }
  }
  if (transport) emit(EVENTS.transport);
  const peak = finite(t.peak, 0);
  if (peak > 0) emit(EVENTS.peak, peak);
  const hits = int(t.hits, 0, 0x3fff, 0);
  if (hits) emit(EVENTS.hits, { mask: hits, now });
  if (isObject(t.params)) for (const [id, v] of Object.entries(t.params)) {
    setParamValue(id, v);
    if (id === "note_map" && typeof v === "number") { state.gm = v >= 0.5; emit(EVENTS.gm); }
  }
  if (isObject(t.kit)) takeKits({ cur: t.kit });
  if (typeof t.upd === "string") { state.update = t.upd; emit(EVENTS.update); }
}

// ---- The page's own edits ------------------------------------------------------------------

export function takeKits(k) { loadKits(k); emit(EVENTS.kits); }

export function setUi(patch) {
  state.ui = { ...state.ui, ...patch };
  emit(EVENTS.ui);
}

// The tempo the user set (ticks keep their older tempo a little while) or a file brought.
export function setTempo(bpm, byUser = true) {
  state.bpm = clamp(bpm, TEMPO_MIN, TEMPO_MAX);
  if (byUser) state.tempoEditAt = performance.now();
  emit(EVENTS.transport);
}
export function setSwing(v) { state.swing = clamp(v, 0.5, 0.75); emit(EVENTS.seq); }
export function setAccent(v) { state.accent = clamp(v, 0, 1); emit(EVENTS.seq); }
export function setEnabled(b) { state.enabled = b === true; emit(EVENTS.seq); }
export function setFillEvery(bars) { state.every = FILL_EVERY.includes(bars) ? bars : 0; emit(EVENTS.seq); }
// Voice v soloed or not; returns the new solo mask.
export function setSolo(v, b) {
  state.solos = b ? state.solos | (1 << v) : state.solos & ~(1 << v);
  emit(EVENTS.solos);
  return state.solos;
}
export function setZoom(z) { state.zoom = clamp(z, MIN_ZOOM, MAX_ZOOM); emit(EVENTS.outputs); }
export function setSeparateOutputs(b) { state.separateOutputs = b; emit(EVENTS.outputs); }
export function setMidiOut(b) { state.midiOut = b; emit(EVENTS.outputs); }
export function setGm(b) { state.gm = b; emit(EVENTS.gm); }

// Step k of lane l (a fill step when fill is true): on/off, accent, velocity. An accent turns
// the step on; a step turned off loses its accent.
export function toggleStep(l, k, fill) {
  const lane = state.lanes[l];
  if (fill) { lane.fill[k] ^= 1; if (!lane.fill[k]) lane.facc[k] = 0; }
  else { lane.on[k] ^= 1; if (!lane.on[k]) lane.acc[k] = 0; }
  emit(laneEvent(l));
}
export function toggleAccent(l, k, fill) {
  const lane = state.lanes[l];
  if (fill) { lane.facc[k] ^= 1; if (lane.facc[k]) lane.fill[k] = 1; }
  else { lane.acc[k] ^= 1; if (lane.acc[k]) lane.on[k] = 1; }
  emit(laneEvent(l));
}
export function setVelocity(l, k, fill, v) {
  const lane = state.lanes[l], vel = clamp(Math.round(v), 1, 127);
  if (fill) lane.fvel[k] = vel; else lane.vel[k] = vel;
  emit(laneEvent(l));
}
export function setLaneLength(l, n) { state.lanes[l].length = int(n, 1, MAX_STEPS, 16); emit(laneEvent(l)); }
export function setLaneRate(l, r) { state.lanes[l].rate = int(r, 0, 5, DEFAULT_RATE); emit(laneEvent(l)); }
// A lane's steps from a text of one character a step ("1" on, "2" accented, anything else off),
// with its length, rate and velocities; fill data stays. Callers announce EVENTS.lanes once
// they have set all they set.
export function setLaneSteps(l, steps, length, rate, vel) {
  const lane = state.lanes[l], t = text(steps);
  for (let k = 0; k < MAX_STEPS; ++k) {
    const c = t[k];
    lane.on[k] = c === "1" || c === "2" ? 1 : 0;
    lane.acc[k] = c === "2" ? 1 : 0;
  }
  lane.length = int(length, 1, MAX_STEPS, 16);
  lane.rate = int(rate, 0, 5, DEFAULT_RATE);
  lane.vel = parseHexVelocities(vel, MAX_STEPS);
}
export const lanesChanged = () => emit(EVENTS.lanes);
