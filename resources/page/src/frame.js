// One animation-frame loop for every view: a view asks for a redraw and draws once in the next
// frame, however many ticks or events came in between. Nothing is drawn while nobody can see the
// page (the document is hidden, or the native side says its window is minimised or hidden):
// the jobs wait and run together in the first frame after the page shows again. No frame is
// asked for while no job waits: a change due later (a flash going out) waits on a timer.
//
// The web view paints the bounding box of everything that changed in a frame: a small change far
// from the others (the level meter beside pad flashes or the playhead) would repaint the whole
// area between them. Jobs say how many places they changed by returning the count; quiet jobs run
// last, told that count, so that they can wait for a frame of their own.
const pending = new Set();
const quietFrame = new Set();
const timers = new Map();
let scheduled = false;
let nativeShown = true;

export const shown = () => nativeShown && document.visibilityState !== "hidden";

function run(now) {
  scheduled = false;
  if (!shown()) return;
  const jobs = Array.from(pending);
  pending.clear();
  let places = 0;
  for (const job of jobs) {
    try {
      const n = job(now);
      places += typeof n === "number" ? n : Infinity;  // a job that does not count may change much
    } catch (e) { console.error(e); }
  }
  for (const job of quietFrame) {
    try {
      const r = job(now, places);
      if (r === false) quietFrame.delete(job);
      else if (typeof r === "number") { quietFrame.delete(job); later(r, () => animateQuiet(job), job); }
    } catch (e) { quietFrame.delete(job); }
  }
  if (pending.size || quietFrame.size) schedule();
}
function schedule() {
  if (!scheduled && shown()) {
    scheduled = true;
    requestAnimationFrame(run);
  }
}
// Runs fn after ms, once per key: a later call for the same key replaces the earlier one.
function later(ms, fn, key) {
  clearTimeout(timers.get(key));
  timers.set(key, setTimeout(() => { timers.delete(key); fn(); }, Math.max(0, ms)));
}
// Runs job once in the next frame (the same job asked twice runs once). The job may return how
// many places of the page it changed.
export function redraw(job) {
  pending.add(job);
  schedule();
}
// Runs job once in the first frame at least ms from now; asking again for the same job moves it.
export function redrawAfter(ms, job) {
  later(ms, () => redraw(job), job);
}
// Runs job(now, places) after all other jobs of the next frame, places being how many places the
// frame changes elsewhere; again in every frame while it returns true, in the first frame at least
// that many ms later when it returns a number, and no more once it returns false.
export function animateQuiet(job) {
  clearTimeout(timers.get(job));
  timers.delete(job);
  quietFrame.add(job);
  schedule();
}
// Whether the native side's window shows the page (false while minimised or hidden).
export function setNativeShown(s) {
  nativeShown = s !== false;
  schedule();
}
document.addEventListener("visibilitychange", schedule);
