// What the page asks of the native side: one named intent for each thing the user or the page
// does, with the store change that goes with it. Views call these and never the native side
// themselves; only this module names the web functions, and only bridge.js talks to the native
// side.
import { call } from "./bridge.js";
import * as store from "./store.js";
import { redraw } from "./frame.js";
import { VOICES, NUM_LANES, MAX_STEPS, BASE_WIDTH, packBits, hexVelocities, isObject, text, arr, int, finite } from "./model.js";

const { state } = store;

// Calls never reject: a failed call is logged and answers null.
function ask(name, ...args) {
  try {
    return Promise.resolve(call(name, ...args)).catch((e) => { console.error(name, e); return null; });
  } catch (e) {
    console.error(name, e);
    return Promise.resolve(null);
  }
}

// A status text from a reply, or "" when there is none.
export function replyMessage(reply) {
  return isObject(reply) ? text(reply.msg) : "";
}

// The state object; null when the call failed.
export function getState() { return ask("getState"); }

// ---- What the user has open ----------------------------------------------------------------

// The native side keeps the view with the instrument's state; it hears of it once the view has
// rested a moment, not for every step of a keyboard walk through the tabs.
let viewTimer = 0;
export function setView(patch) {
  if (!store.setView(patch)) return;
  clearTimeout(viewTimer);
  viewTimer = setTimeout(() => ask("viewState", JSON.stringify(store.view)), 250);
}

// ---- Host parameters -----------------------------------------------------------------------

export function setParam(id, value) {
  store.userParam(id, value, ask("setParam", id, value));
}
export function beginEdit(id) {
  store.holdParam(id);
  ask("gesture", id, true);
}
export function endEdit(id) {
  ask("gesture", id, false);
  store.releaseParam(id);
}
// One change outside a drag (keys, wheel step, double-click) is a gesture of its own.
export function setParamOnce(id, value) {
  beginEdit(id);
  setParam(id, value);
  endEdit(id);
}

// ---- Voices --------------------------------------------------------------------------------

export function audition(v) {
  ask("audition", v);
}
// The native side sets the voice's mute parameter; the page shows the new value until it has.
export function setMute(v, muted) {
  const mask = muted ? store.muteMask() | (1 << v) : store.muteMask() & ~(1 << v);
  store.userParam(`mute_${VOICES[v].id}`, muted ? 1 : 0, ask("seqMutes", mask));
}
export function setSolo(v, soloed) {
  ask("seqSolos", store.setSolo(v, soloed));
}
// The waveform of a voice from its preview request (see regions/wave.js): { ms, y } or null.
export function voiceWave(request, points) { return ask("voiceWave", request, points); }

// ---- The pattern ---------------------------------------------------------------------------

// Sends one lane whole: steps, length, rate, accents, velocities, fill and fill velocities.
function sendLane(l) {
  const lane = state.lanes[l];
  ask("seqLane", l, packBits(lane.on, 0), packBits(lane.on, 32), lane.length, lane.rate,
    packBits(lane.acc, 0), packBits(lane.acc, 32), hexVelocities(lane.vel),
    packBits(lane.fill, 0, 16), packBits(lane.facc, 0, 16), hexVelocities(lane.fvel));
}
// Edits of one lane go out once a frame, however many cells a drag touched.
const dirtyLanes = new Set();
function flushLanes() {
  for (const l of dirtyLanes) sendLane(l);
  dirtyLanes.clear();
}
function laneEdited(l) {
  dirtyLanes.add(l);
  redraw(flushLanes);
}

// Step k of lane l, a fill step when fill is true.
export function toggleStep(l, k, fill) { store.toggleStep(l, k, fill); laneEdited(l); }
export function toggleAccent(l, k, fill) { store.toggleAccent(l, k, fill); laneEdited(l); }
export function setVelocity(l, k, fill, v) { store.setVelocity(l, k, fill, v); laneEdited(l); }
export function setLaneLength(l, n) { store.setLaneLength(l, n); laneEdited(l); }
export function setLaneRate(l, r) { store.setLaneRate(l, r); laneEdited(l); }

// Every lane's steps, length, rate and velocities at once, from laneAt(l) = [steps, length,
// rate, velocities]; fill data stays.
function replaceLanes(laneAt) {
  for (let l = 0; l < NUM_LANES; ++l) {
    store.setLaneSteps(l, ...laneAt(l));
    sendLane(l);
  }
  store.lanesChanged();
}

// The preset rhythm as lanes the user can edit: resolves with the native side's reply once the
// lanes have taken it, or with null when the reply brought no lanes.
export function rhythmToLanes(style, style2, variation) {
  return ask("rhythmLanes", style, style2, variation).then((reply) => {
    if (!isObject(reply) || !Array.isArray(reply.lanes)) return null;
    const lanes = arr(reply.lanes), length = arr(reply.length), rate = arr(reply.rate), vels = arr(reply.vels);
    replaceLanes((l) => [lanes[l], length[l], rate[l], vels[l]]);
    return reply;
  });
}

// An imported pattern: steps and velocities on the sixteenth grid (rate 3), one length for all
// lanes, and the file's tempo when it has one.
export function importPattern(seq) {
  const lanes = arr(seq.lanes), vels = arr(seq.vels);
  const length = int(seq.length, 1, MAX_STEPS, 16);
  replaceLanes((l) => [lanes[l], length, 3, vels[l]]);
  const bpm = finite(seq.bpm, 0);
  if (bpm > 0) setTempo(bpm, false);
}

// ---- Sequencer and transport ---------------------------------------------------------------

// byUser false: the tempo came with a file, and ticks may carry it at once.
export function setTempo(bpm, byUser = true) {
  store.setTempo(bpm, byUser);
  ask("seqBpm", state.bpm);
}
export function setSwing(v) { store.setSwing(v); ask("seqSwing", state.swing); }
export function setAccent(v) { store.setAccent(v); ask("seqAccent", state.accent); }
export function setEnabled(b) { store.setEnabled(b); ask("seqEnabled", state.enabled); }
export function setFillEvery(bars) { store.setFillEvery(bars); ask("fillEvery", state.every); }
export function pressFill() { ask("fillPress"); }
export function reanchor() { ask("seqAnchor"); }
// The tick tells the page when the sequencer starts or stops.
export function setPlaying(play) { ask("transport", play ? "play" : "stop"); }
// Starts the external drag of the pattern as a MIDI file.
export function dragMidi() { ask("dragMidi"); }

// ---- Kits, files, update -------------------------------------------------------------------

// A kit command and its arguments; every reply carries the whole kit state, which the store
// takes. Resolves with the reply.
export function kitCommand(...args) {
  return ask("kits", ...args).then((reply) => {
    if (isObject(reply)) store.takeKits(reply);
    return reply;
  });
}
// A file command and its data (regions/files.js); resolves with the status reply.
export function fileCommand(...args) { return ask("exchange", ...args); }
export function openUpdate() { ask("update"); }

// ---- Application: window, settings, reset --------------------------------------------------

function appAction(command) { return ask("appAction", command); }

// The page's copy of the UI object changes first; the native side stores the keys it is sent.
export function storeUi(patch) {
  store.setUi(patch);
  return appAction("ui:" + JSON.stringify(patch));
}
// A window size by its width in pixels; the height follows.
export function setSize(width) { store.setZoom(width / BASE_WIDTH); appAction(`size:${width}`); }
export function setZoom(z) { store.setZoom(z); appAction(`zoom:${state.zoom}`); }
export function setSeparateOutputs(b) { store.setSeparateOutputs(b); appAction(`outputs:${b ? 1 : 0}`); }
export function setMidiOut(b) { store.setMidiOut(b); appAction(`midiout:${b ? 1 : 0}`); }
export function setGm(b) { store.setGm(b); appAction(`gm:${b ? 1 : 0}`); }
// Every sound and the pattern to their defaults; the native side then reloads the page.
export function resetInstrument() { appAction("reset"); }
// The standalone program's own windows: audio settings, state files.
export function openAudioSettings() { appAction("audio"); }
export function saveStateFile() { appAction("save"); }
export function loadStateFile() { appAction("load"); }
