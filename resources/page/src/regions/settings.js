// The settings dialog: skin, size and zoom, output options, the note map, the standalone
// program's own options, and a reset with a confirmation. Which items show comes from the
// state object's platform flags.
import { h, setText } from "../components/dom.js";
import { radios, select } from "../components/choice.js";
import { toggle, button } from "../components/switch.js";
import { state, on, emit, skinOf, EVENTS } from "../store.js";
import {
  storeUi, setSize, setZoom, setSeparateOutputs, setMidiOut, setGm, resetInstrument, openAudioSettings, saveStateFile,
  loadStateFile,
} from "../actions.js";
import { SKINS, BASE_WIDTH, BASE_HEIGHT } from "../model.js";

const SIZES = [0.5, 0.75, 1, 1.25, 1.5, 2].map((s) => s * BASE_WIDTH);
const NAMES = { walnut: "Walnut", phosphor: "Phosphor", caps: "Caps", departures: "Departures" };

export function applySkin(skin) {
  document.documentElement.dataset.skin = SKINS.includes(skin) ? skin : "walnut";
  emit(EVENTS.skin);
}

export function settingsDialog() {
  const body = h("div", { class: "settings-body" });
  const dialog = h("div", { class: "dialog", role: "dialog", "aria-modal": "true", "aria-label": "Settings", hidden: true },
    h("div", { class: "dialog-head" }, h("h2", { class: "section-title", text: "Settings" }),
      button({ name: "Close settings", label: "Close", onClick: () => close() })),
    body);
  const backdrop = h("div", { class: "backdrop", hidden: true, onclick: () => close() });
  let opener = null;

  function row(label, control) {
    return h("div", { class: "settings-row" }, h("span", { class: "settings-label", text: label }), control);
  }
  function build() {
    const items = [];
    const skin = radios({ name: "Skin", options: SKINS.map((s) => NAMES[s]),
      get: () => SKINS.indexOf(skinOf(state.ui)),
      onChange: (i) => { storeUi({ iface: SKINS[i] }); applySkin(SKINS[i]); } });
    items.push(row("Skin", skin.el));
    const width = Math.round(state.zoom * BASE_WIDTH);
    const size = select({ name: "Window size", options: SIZES.map((w) => `${w} \u00d7 ${Math.round((w * BASE_HEIGHT) / BASE_WIDTH)}`),
      get: () => SIZES.reduce((b, w, i) => (Math.abs(w - width) < Math.abs(SIZES[b] - width) ? i : b), 0),
      onChange: (i) => setSize(SIZES[i]) });
    items.push(row("Size", size.el));
    const zoomText = h("output", { class: "zoom-readout", text: `${Math.round(state.zoom * 100)}%` });
    const zoom = (d) => () => {
      setZoom(Math.round((state.zoom + d) * 8) / 8);
      setText(zoomText, `${Math.round(state.zoom * 100)}%`);
    };
    items.push(row("Zoom", h("div", { class: "zoom" },
      button({ name: "Zoom out", label: "\u2212", onClick: zoom(-0.125) }), zoomText,
      button({ name: "Zoom in", label: "+", onClick: zoom(0.125) }))));
    if (!state.standalone && typeof state.separateOutputs === "boolean") {
      items.push(row("Outputs", toggle({ name: "Separate outputs", label: "Separate outputs", get: () => state.separateOutputs,
        onChange: setSeparateOutputs }).el));
    }
    if (!state.standalone && typeof state.midiOut === "boolean") {
      items.push(row("MIDI", toggle({ name: "MIDI output", label: "MIDI output", get: () => state.midiOut,
        onChange: setMidiOut }).el));
    }
    items.push(row("Notes", toggle({ name: "GM note map", label: "General MIDI drum map", get: () => state.gm,
      onChange: setGm }).el));
    if (state.standalone) {
      items.push(row("Start", toggle({ name: "Start with the last session", label: "Start with the last session",
        get: () => state.ui.startLast !== false, onChange: (b) => storeUi({ startLast: b }) }).el));
      items.push(row("Audio", h("div", { class: "settings-buttons" },
        button({ name: "Audio settings", label: "Audio settings\u2026", onClick: openAudioSettings }),
        button({ name: "Save state", label: "Save state\u2026", onClick: saveStateFile }),
        button({ name: "Load state", label: "Load state\u2026", onClick: loadStateFile }))));
    }
    const confirm = h("div", { class: "confirm", hidden: true },
      h("span", { text: "Reset every sound and the pattern? The note map stays." }),
      button({ name: "Confirm reset", label: "Reset", cls: "danger", onClick: () => { close(); resetInstrument(); } }),
      button({ name: "Cancel reset", label: "Cancel", onClick: () => { confirm.hidden = true; } }));
    items.push(row("Reset", h("div", { class: "settings-buttons" },
      button({ name: "Reset instrument", label: "Reset instrument\u2026", cls: "danger",
        onClick: () => { confirm.hidden = false; } }), confirm)));
    body.replaceChildren(...items);
  }
  function open() {
    opener = document.activeElement;
    build();
    dialog.hidden = false;
    backdrop.hidden = false;
    dialog.querySelector('[role="radio"][aria-checked="true"], button, select')?.focus();
  }
  function close() {
    dialog.hidden = true;
    backdrop.hidden = true;
    opener?.focus?.();
  }
  dialog.addEventListener("keydown", (e) => {
    if (e.key === "Escape") { e.preventDefault(); close(); }
    if (e.key === "Tab") {
      const f = Array.from(dialog.querySelectorAll("button:not([hidden]), select, [tabindex='0']"))
        .filter((x) => x.offsetParent !== null);
      if (!f.length) return;
      const first = f[0], last = f[f.length - 1];
      if (e.shiftKey && document.activeElement === first) { e.preventDefault(); last.focus(); }
      else if (!e.shiftKey && document.activeElement === last) { e.preventDefault(); first.focus(); }
    }
  });
  on(EVENTS.gm, () => { if (!dialog.hidden) build(); });
  return { el: h("div", { class: "settings-layer" }, backdrop, dialog), open, close };
}
