// The file commands: presets, sounds, MIDI patterns and WAV loops. The native side opens its
// dialogs and answers with a status; the page shows it and takes what the reply brings back.
import { ask, replyMessage, sendLane } from "../actions.js";
import { state, setLaneSteps, lanesChanged, setTempo } from "../store.js";
import { isObject, arr, int, finite, NUM_LANES, MAX_STEPS } from "../model.js";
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
    setLaneSteps(l, lanes[l], length, 3, vels[l]);
    sendLane(l);
  }
  const bpm = finite(seq.bpm, 0);
  if (bpm > 0) {
    setTempo(bpm, false);
    ask("seqBpm", state.bpm);
  }
  lanesChanged();
}
