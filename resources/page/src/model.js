// The instrument's fixed tables as the page needs them, and safe readers for everything that
// arrives from the native side: a value of the wrong type or range never reaches a view.

export const VOICES = [
  { id: "bd", name: "Bass Drum", short: "BD" }, { id: "sd", name: "Snare Drum", short: "SD" },
  { id: "rs", name: "Rim Shot", short: "RS" }, { id: "hh", name: "Hi-Hat", short: "HH" },
  { id: "cy", name: "Cymbal", short: "CY" }, { id: "ma", name: "Maracas", short: "MA" },
  { id: "cl", name: "Claves", short: "CL" }, { id: "hb", name: "Hi Bongo", short: "HB" },
  { id: "lb", name: "Low Bongo", short: "LB" }, { id: "lc", name: "Low Conga", short: "LC" },
  { id: "cb", name: "Cowbell", short: "CB" }, { id: "tb", name: "Tambourine", short: "TB" },
  { id: "gu", name: "Guiro", short: "GU" }, { id: "mb", name: "Metal Beat", short: "MB" },
];
export const NUM_LANES = 14;
export const MAX_STEPS = 64;
export const FILL_STEPS = 16;
export const PAGE_STEPS = 16;
export const DEFAULT_VELOCITY = 110;
export const DEFAULT_RATE = 3;
// Step length by rate index: quarter, eighth, eighth triplet, sixteenth, sixteenth triplet, 1/32.
export const RATES = ["1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32"];
export const FILL_EVERY = [0, 2, 4, 8, 16];
export const FILL_EVERY_LABELS = ["Off", "2 bars", "4 bars", "8 bars", "16 bars"];
// The page's base size at scale 1 (the editor's own base size); scales run 0.5 .. 2.
export const BASE_WIDTH = 1152, BASE_HEIGHT = 720;
export const MIN_ZOOM = 0.5, MAX_ZOOM = 2;
// The pattern's tempo range and default, in BPM.
export const TEMPO_MIN = 30, TEMPO_MAX = 300, TEMPO_DEFAULT = 120;
export const SKINS = ["walnut", "phosphor", "caps", "departures"];
// Keys that play the pads when no text field has the focus.
export const PAD_KEYS = ["a", "s", "d", "f", "g", "h", "j", "k", "l", "z", "x", "c", "v", "b"];

export const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
export const finite = (v, fallback) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
export const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
export const text = (v, fallback = "") => (typeof v === "string" ? v : fallback);
export const int = (v, lo, hi, fallback) => {
  const n = typeof v === "number" ? v : typeof v === "string" && v.trim() !== "" ? Number(v) : NaN;
  return Number.isFinite(n) ? clamp(Math.round(n), lo, hi) : fallback;
};
export const arr = (v) => (Array.isArray(v) ? v : []);
export const u32 = (v) => (typeof v === "number" && Number.isFinite(v) ? Math.trunc(v) >>> 0 : 0);

// A 32-bit word into bits [offset, offset + 32) of a 0/1 array.
export function spreadBits(word, out, offset) {
  for (let k = 0; k < 32 && offset + k < out.length; ++k) out[offset + k] = (word >>> k) & 1;
}
export function packBits(bits, offset, count = 32) {
  let w = 0;
  for (let k = 0; k < count; ++k) if (bits[offset + k]) w |= 1 << k;
  return w >>> 0;
}

// Two hexadecimal digits a step; anything unreadable keeps the fallback.
export function parseHexVelocities(textValue, count, fallback = DEFAULT_VELOCITY) {
  const out = new Uint8Array(count).fill(fallback);
  if (typeof textValue !== "string") return out;
  for (let k = 0; k < count && 2 * k + 2 <= textValue.length; ++k) {
    const pair = textValue.slice(2 * k, 2 * k + 2);
    if (!/^[0-9a-fA-F]{2}$/.test(pair)) continue;
    out[k] = clamp(parseInt(pair, 16), 1, 127);
  }
  return out;
}
export function hexVelocities(values) {
  let s = "";
  for (const v of values) s += clamp(v | 0, 1, 127).toString(16).padStart(2, "0");
  return s;
}

// The parameter ids of one voice's strip, in the order they are shown.
export function voiceParamIds(v) {
  const id = VOICES[v].id;
  const ids = [`${id}_tune`, `${id}_decay`];
  if (id === "sd") ids.push("sd_snappy");
  if (id === "gu") ids.push("gu_rate");
  ids.push(`${id}_drive`, `${id}_level`, `${id}_rev`, `${id}_dly`, `${id}_pan`, `${id}_dist_type`);
  return ids;
}

// Normalised value <-> what the host shows: choice text, "On"/"Off", or the raw 0..127 value.
export function paramSteps(p) {
  if (p.options) return Math.max(1, p.options.length - 1);
  if (p.bool) return 1;
  return 127;
}
export function paramIndex(p, value) {
  return Math.round(clamp(finite(value, 0), 0, 1) * paramSteps(p));
}
export function paramText(p, value) {
  const i = paramIndex(p, value);
  if (p.options) return p.options[i] ?? String(i);
  if (p.bool) return i ? "On" : "Off";
  return String(i);
}
