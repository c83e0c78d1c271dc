// A running sequencer's ticks: sixteenth notes at 120 BPM (one every 7.5 ticks), twelve of the
// fourteen lanes hitting on their own steps, a moving peak, nothing else changing.
export function playingTick(n) {
  const step = Math.floor(n / 7.5);
  const fresh = Math.floor(n / 7.5) !== Math.floor((n - 1) / 7.5);
  let hits = 0;
  if (fresh) for (let l = 0; l < 12; ++l) if ((step + l) % (1 + (l % 3)) === 0) hits |= 1 << l;
  return { pos: new Array(14).fill(step % 16), playing: true, fill: 0, fpos: -1, host: false, bpm: 120,
    peak: 0.4 + 0.3 * Math.abs(Math.sin(n / 9)), tick: Math.floor(n * 0.4), hits, params: {} };
}
