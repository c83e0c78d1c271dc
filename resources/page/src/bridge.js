// The only module that talks to the native side: the web functions through JUCE's frontend
// helper, and the "tick" event. Everything else calls this module.
import { getNativeFunction } from "juce-frontend";

const functions = new Map();

// Calls a web function by name; resolves with its answer (null for void).
export function call(name, ...args) {
  let f = functions.get(name);
  if (!f) {
    f = getNativeFunction(name);
    functions.set(name, f);
  }
  return f(...args);
}

function onEvent(name, fn) {
  const token = window.__JUCE__.backend.addEventListener(name, fn);
  return () => window.__JUCE__.backend.removeEventListener(token);
}
// Calls fn with every "tick" payload; returns a function that stops it.
export const onTick = (fn) => onEvent("tick", fn);
// Calls fn with true or false when the editor's window starts or stops showing the page
// (minimised or hidden by the host); returns a function that stops it.
export const onShown = (fn) => onEvent("shown", (shown) => fn(shown !== false));

// The UI object the native side put in the page URL ("ui" query parameter).
export function uiFromUrl() {
  try {
    const text = new URLSearchParams(window.location.search).get("ui");
    const ui = text ? JSON.parse(text) : null;
    return ui && typeof ui === "object" && !Array.isArray(ui) ? ui : {};
  } catch {
    return {};
  }
}
