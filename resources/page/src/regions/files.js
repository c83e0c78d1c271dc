// The file commands: presets, sounds, MIDI patterns and WAV loops. The native side opens its
// dialogs and answers with a status; the page shows it and takes what the reply brings back.
import { fileCommand, importPattern, setView, replyMessage } from "../actions.js";
import { isObject, int, NUM_LANES } from "../model.js";

let hooks = { status: () => {}, reload: () => {} };
export function fileHooks(h) { hooks = { ...hooks, ...h }; }

export function exchange(command, ...args) {
  hooks.status(command === "wav" ? "Rendering the loop\u2026" : "");
  return fileCommand(command, ...args).then((reply) => {
    hooks.status(replyMessage(reply));
    if (!isObject(reply)) return;
    if (command === "presetLoad" && reply.reload === true) hooks.reload();
    if (command === "soundLoad" && reply.voice !== undefined) {
      const v = int(reply.voice, 0, NUM_LANES - 1, -1);
      if (v >= 0) setView({ voice: v });
    }
    if (command === "midiImport" && isObject(reply.seq)) importPattern(reply.seq);
  });
}

