// The file commands: presets, sounds, MIDI patterns and WAV loops. The native side opens its
// dialogs and answers with a status; the page shows it and takes what the reply brings back.
import { ask, replyMessage, sendLane } from "../actions.js";
import { state, emit } from "../store.js";
import { isObject, arr, int, finite, clamp, text, NUM_LANES, MAX_STEPS, parseHexVelocities } from "../model.js";
import { setView } from "../view.js";

let hooks = { status: () => {}, reload: () => {} };
export function fileHooks(h) { hooks = { ...hooks, ...h }; }

export function exchange(command, ...args) {
  hooks.status(command === "wav" ? "Rendering the loop\u2026" : "");
  return ask("exchange", command, ...args).then((reply) => {
    hooks.status(replyMessage(reply));
    if (!isObject(reply)) return;
    if (command === "presetLoad" && reply.reload === true) hooks.reload();
    if (command === "soundLoad" && reply.voice !== undefined) {
      const v = int(reply.voice, 0, NUM_LANES - 1, -1);
      if (v >= 0) setView({ voice: v });
    }
    if (command === "midiImport" && isObject(reply.seq)) applyImportedPattern(reply.seq);
  });
}

// An imported pattern: steps and velocities on the sixteenth grid, one length for all lanes,
// and the file's tempo when it has one. Fill data stays as it was.
export function applyImportedPattern(seq) {
  const lanes = arr(seq.lanes), vels = arr(seq.vels);
  const length = int(seq.length, 1, MAX_STEPS, 16);
  for (let l = 0; l < NUM_LANES; ++l) {
    const lane = state.lanes[l];
    const steps = text(lanes[l]);
    lane.vel = parseHexVelocities(vels[l], MAX_STEPS);
    for (let k = 0; k < MAX_STEPS; ++k) {
      const c = steps[k];
      lane.on[k] = c === "1" || c === "2" ? 1 : 0;
      lane.acc[k] = c === "2" ? 1 : 0;
    }
    lane.length = length;
    lane.rate = 3;
    sendLane(l);
  }
  const bpm = finite(seq.bpm, 0);
  if (bpm > 0) {
    state.bpm = clamp(bpm, 30, 300);
    ask("seqBpm", state.bpm);
    emit("transport");
  }
  emit("lanes");
}
