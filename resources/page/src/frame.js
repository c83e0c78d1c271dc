// One animation-frame loop for every view: a view asks for a redraw and draws once in the next
// frame, however many ticks or events came in between. Nothing is drawn while nobody can see the
// page (the document is hidden, or the native side says its window is minimised or hidden):
// the jobs wait and run together in the first frame after the page shows again.
//
// The web view paints the bounding box of everything that changed in a frame once there are more
// than a few changed places: a small change far from the others (the level meter beside pad
// flashes or the playhead) would repaint the whole area between them. Such changes run as quiet
// jobs, told whether the frame already draws elsewhere, so that they can wait for a frame of
// their own.
const pending = new Set();
const everyFrame = new Set();
const quietFrame = new Set();
let scheduled = false;
let nativeShown = true;
let busy = false;

export const shown = () => nativeShown && document.visibilityState !== "hidden";

function run(now) {
  scheduled = false;
  if (!shown()) return;
  const jobs = Array.from(pending);
  pending.clear();
  busy = jobs.length > 0;
  for (const job of jobs) {
    try { job(now); } catch (e) { console.error(e); }
  }
  for (const job of everyFrame) {
    try { if (job(now) === false) everyFrame.delete(job); } catch (e) { everyFrame.delete(job); }
  }
  for (const job of quietFrame) {
    try { if (job(now, busy) === false) quietFrame.delete(job); } catch (e) { quietFrame.delete(job); }
  }
  if (pending.size || everyFrame.size || quietFrame.size) schedule();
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
// An animation job that changed the page in this frame says so.
export function drew() { busy = true; }
// Runs job(now, busy) in every frame, after all other jobs, until it returns false; busy tells
// whether the frame changes the page elsewhere.
export function animateQuiet(job) {
  quietFrame.add(job);
  schedule();
}
// Whether the native side's window shows the page (false while minimised or hidden).
export function setNativeShown(s) {
  nativeShown = s !== false;
  schedule();
}
document.addEventListener("visibilitychange", schedule);
