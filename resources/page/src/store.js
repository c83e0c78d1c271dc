// The page's one store: what the state object said at load, patched by ticks and by the page's
// own edits. Views subscribe to the keys they show and never read values back from the DOM.
import {
  NUM_LANES, MAX_STEPS, FILL_STEPS, DEFAULT_RATE, FILL_EVERY, SKINS, VOICES,
  isObject, finite, clamp, text, int, arr, u32, spreadBits, parseHexVelocities,
} from "./model.js";

const listeners = new Map();

export function on(key, fn) {
  let set = listeners.get(key);
  if (!set) listeners.set(key, (set = new Set()));
  set.add(fn);
  return () => set.delete(fn);
}
export function emit(key, detail) {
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
  solos: 0, bpm: 120, swing: 0.5, accent: 0.5, enabled: true, playing: false, every: 0,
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
  state.zoom = clamp(finite(obj.zoom, state.zoom), 0.5, 2);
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
  state.bpm = clamp(finite(seq.bpm, state.bpm), 30, 300);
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
  emit(`param:${p.id}`, v);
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
