// What the page asks of the native side, each in the protocol's own words. Views call these;
// only bridge.js talks to the native side.
import { call } from "./bridge.js";
import { state, userParam, holdParam, releaseParam, setUi } from "./store.js";
import { packBits, hexVelocities, NUM_LANES, isObject, text } from "./model.js";

// Calls never reject: a failed call is logged and answers null.
export function ask(name, ...args) {
  try {
    return Promise.resolve(call(name, ...args)).catch((e) => { console.error(name, e); return null; });
  } catch (e) {
    console.error(name, e);
    return Promise.resolve(null);
  }
}

export function setParam(id, value) {
  userParam(id, value, ask("setParam", id, value));
}
export function beginEdit(id) {
  holdParam(id);
  ask("gesture", id, true);
}
export function endEdit(id) {
  ask("gesture", id, false);
  releaseParam(id);
}
// One change outside a drag (keys, wheel step, double-click) is a gesture of its own.
export function setParamOnce(id, value) {
  beginEdit(id);
  setParam(id, value);
  endEdit(id);
}

// Sends one lane whole: steps, length, rate, accents, velocities, fill and fill velocities.
export function sendLane(l) {
  const lane = state.lanes[l];
  ask("seqLane", l, packBits(lane.on, 0), packBits(lane.on, 32), lane.length, lane.rate,
    packBits(lane.acc, 0), packBits(lane.acc, 32), hexVelocities(lane.vel),
    packBits(lane.fill, 0, 16), packBits(lane.facc, 0, 16), hexVelocities(lane.fvel));
}
export function sendAllLanes() {
  for (let l = 0; l < NUM_LANES; ++l) sendLane(l);
}

export function appAction(command) { return ask("appAction", command); }

// The page's copy of the UI object changes first; the native side stores the keys it is sent.
export function storeUi(patch) {
  setUi(patch);
  return appAction("ui:" + JSON.stringify(patch));
}

// A status text from a reply, or "" when there is none.
export function replyMessage(reply) {
  return isObject(reply) ? text(reply.msg) : "";
}
