// One animation-frame loop for every view: a view asks for a redraw and draws once in the next
// frame, however many ticks or events came in between. Nothing is drawn while nobody can see the
// page (the document is hidden, or the native side says its window is minimised or hidden):
// the jobs wait and run together in the first frame after the page shows again.
const pending = new Set();
const everyFrame = new Set();
let scheduled = false;
let nativeShown = true;

export const shown = () => nativeShown && document.visibilityState !== "hidden";

function run(now) {
  scheduled = false;
  if (!shown()) return;
  const jobs = Array.from(pending);
  pending.clear();
  for (const job of jobs) {
    try { job(now); } catch (e) { console.error(e); }
  }
  for (const job of everyFrame) {
    try { if (job(now) === false) everyFrame.delete(job); } catch (e) { everyFrame.delete(job); }
  }
  if (pending.size || everyFrame.size) schedule();
}
function schedule() {
  if (!scheduled && shown()) {
    scheduled = true;
    requestAnimationFrame(run);
  }
}
// Runs job once in the next frame (the same job asked twice runs once).
export function redraw(job) {
  pending.add(job);
  schedule();
}
// Runs job in every frame until it returns false.
export function animate(job) {
  everyFrame.add(job);
  schedule();
}
// Whether the native side's window shows the page (false while minimised or hidden).
export function setNativeShown(s) {
  nativeShown = s !== false;
  schedule();
}
document.addEventListener("visibilitychange", schedule);
