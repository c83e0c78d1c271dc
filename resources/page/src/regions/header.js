// The header: name, panel tabs, kit name and kit menu, file menu, transport, update badge, the
// output meter, settings, and the status line where replies are shown.
import { h, setText, setAttr } from "../components/dom.js";
import { menu, menuItem, menuGroup } from "../components/menu.js";
import { state, view, on, EVENTS, PANELS } from "../store.js";
import { kitCommand, setView, setPlaying, openUpdate, replyMessage } from "../actions.js";
import { redraw, animateQuiet } from "../frame.js";
import { isObject, VOICES } from "../model.js";
import { exchange } from "./files.js";

const status = h("p", { class: "status", role: "status", "aria-live": "polite" });
let statusTimer = 0;
export function showStatus(message) {
  if (typeof message !== "string") return;
  clearTimeout(statusTimer);
  setText(status, message);
  if (message) statusTimer = setTimeout(() => setText(status, ""), 6000);
}

// A kit command; the message of its reply goes to the status line.
const kits = (...args) => kitCommand(...args).then((reply) => { if (isObject(reply)) showStatus(replyMessage(reply)); });

// A kit name holds what the native side stores: at most 40 code points after the blanks that
// lead it, where blanks are the ASCII blank and tab to carriage return only (what the native side
// trims, in every locale). A longer name is cut where a user-perceived character ends, so a flag,
// an emoji with its joiners or a letter with its marks stays whole; without Intl.Segmenter the
// cut falls between code points.
const NAME_MAX = 40;
const graphemes = typeof Intl === "object" && typeof Intl.Segmenter === "function"
  ? new Intl.Segmenter(undefined, { granularity: "grapheme" }) : null;
const codePoints = (text) => Array.from(text).length;
// The text cut to `room` code points after its leading blanks, between whole characters.
function fitKitName(text, room = NAME_MAX) {
  const lead = /^[ \t-\r]*/.exec(text)[0];
  const rest = text.slice(lead.length);
  const points = Array.from(rest.slice(0, 4 * NAME_MAX + 2));
  if (points.length <= room) return text;
  // Whether a character ends after the last code point kept shows from the one after it.
  const head = points.slice(0, room + 1).join("");
  const pieces = graphemes ? Array.from(graphemes.segment(head), (g) => g.segment) : Array.from(head);
  let count = 0, end = 0;
  for (const piece of pieces) {
    const n = codePoints(piece);
    if (count + n > room) break;
    count += n;
    end += piece.length;
  }
  // A first character longer than a whole name is cut between code points.
  if (end === 0 && room === NAME_MAX) end = points.slice(0, NAME_MAX).join("").length;
  return lead + rest.slice(0, end);
}
const trimBlanks = (text) => text.replace(/^[ \t-\r]+|[ \t-\r]+$/g, "");

// Asks for the name of a new kit in a small box under the kit name; the box holds exactly what
// the kit's name can hold. Like maxLength, text typed or pasted into a full box keeps what was
// there and as much of the new text as fits; a cut waits for the end of an input method's
// composition.
const prompt = (() => {
  const input = h("input", { class: "menu-input", type: "text", "aria-label": "New kit name",
    placeholder: "New kit name" });
  // The last name that fitted, and the part of it that the edit under way replaces.
  let kept = "", from = 0, to = 0;
  const edited = () => { from = input.selectionStart ?? kept.length; to = input.selectionEnd ?? kept.length; };
  input.addEventListener("beforeinput", (e) => { if (!e.isComposing) edited(); });
  input.addEventListener("compositionstart", edited);
  const fit = () => {
    const value = input.value;
    if (fitKitName(value) === value) { kept = value; return; }
    const head = kept.slice(0, from), tail = kept.slice(to);
    let fitted;
    if (value.length >= head.length + tail.length && value.startsWith(head) && value.endsWith(tail)) {
      const cut = fitKitName(value.slice(0, value.length - tail.length), NAME_MAX - codePoints(tail));
      fitted = (cut.length < head.length ? head : cut) + tail;
      from = to = fitted.length - tail.length;
    } else {
      fitted = fitKitName(value);
      from = to = fitted.length;
    }
    kept = input.value = fitted;
    input.setSelectionRange(from, from);
  };
  input.addEventListener("input", (e) => { if (!e.isComposing) fit(); });
  input.addEventListener("compositionend", fit);
  let opener = null;
  const close = () => { box.hidden = true; opener?.focus?.(); };
  const save = () => { fit(); const n = trimBlanks(input.value); if (n) { close(); kits("saveAs", n); } };
  const box = h("div", { class: "prompt", role: "dialog", "aria-label": "Save kit as", hidden: true }, input,
    h("button", { type: "button", class: "btn", text: "Save", onclick: save }),
    h("button", { type: "button", class: "btn", text: "Cancel", onclick: close }));
  input.addEventListener("keydown", (e) => {
    if (e.key === "Enter") { e.preventDefault(); save(); }
    if (e.key === "Escape") { e.preventDefault(); close(); }
  });
  return { box, open(name) { opener = document.querySelector(".kit-menu"); input.value = kept = fitKitName(name); box.hidden = false; input.focus(); input.select(); } };
})();
function askKitName(name) { prompt.open(name); }

function kitMenu() {
  return menu({
    name: "Kit menu", label: "Kits", cls: "kit-menu",
    build: (m) => {
      const run = (...args) => () => { m.close(); kits(...args); };
      const cur = state.kits.cur;
      const user = state.kits.user.map((n) => menuItem(n, run("load", "user", n)));
      if (!user.length) user.push(menuItem("No kits saved yet", () => {}, { disabled: true }));
      let del = null;
      if (cur.src === "user") {
        del = menuItem(`Delete ${cur.name}`, () => {
          if (del.dataset.armed) { m.close(); kits("delete", cur.name); return; }
          del.dataset.armed = "1";
          del.textContent = `Really delete ${cur.name}?`;
        }, { cls: "danger" });
      }
      return [
        menuGroup("Factory kits", ...state.kits.factory.map((n) => menuItem(n, run("load", "factory", n)))),
        menuGroup("Your kits", ...user),
        h("hr", { class: "menu-rule" }),
        menuGroup("This kit",
          menuItem("Save", run("save"), { disabled: cur.src !== "user" }),
          menuItem("Save as\u2026", () => { m.close(false); askKitName(cur.name); }),
          del),
        h("hr", { class: "menu-rule" }),
        menuGroup("Files", menuItem("Import kit or preset", run("import")), menuItem("Export kit", run("export"))),
      ];
    },
  });
}

function fileMenu() {
  const bars = { n: 4 };
  return menu({
    name: "File menu", label: "File", cls: "file-menu",
    build: (m) => {
      const run = (...args) => () => { m.close(); exchange(...args); };
      const voice = VOICES[view.voice].name;
      const barItems = [1, 2, 4, 8, 16].map((n) => {
        const item = h("button", { type: "button", role: "menuitemradio", class: "menu-item", text: String(n),
          "aria-label": `${n} bar${n > 1 ? "s" : ""}`, "aria-checked": String(n === bars.n) });
        item.addEventListener("click", () => {
          bars.n = n;
          for (const b of barItems) b.setAttribute("aria-checked", String(b === item));
        });
        return item;
      });
      return [
        menuGroup("Preset", menuItem("Save preset", run("presetSave")), menuItem("Load preset", run("presetLoad"))),
        menuGroup("Sound", menuItem(`Save ${voice} sound`, run("soundSave", view.voice)), menuItem("Load sound", run("soundLoad"))),
        menuGroup("Pattern", menuItem("Export MIDI pattern", run("midiExport")), menuItem("Import MIDI pattern", run("midiImport"))),
        menuGroup("Loop length", h("div", { class: "menu-row", role: "none" }, barItems)),
        menuGroup("Loop", menuItem("Export WAV loop", () => { m.close(); exchange("wav", bars.n); })),
      ];
    },
  });
}

function tabs() {
  const labels = { voices: "Voices", sequencer: "Sequencer", effects: "Effects" };
  const buttons = PANELS.map((p) => h("button", {
    type: "button", role: "tab", class: "tab", id: `tab-${p}`, "aria-controls": `panel-${p}`,
    text: labels[p], onclick: () => setView({ panel: p }),
  }));
  const list = h("div", { class: "tabs", role: "tablist", "aria-label": "Panels" }, buttons);
  list.addEventListener("keydown", (e) => {
    const d = { ArrowRight: 1, ArrowLeft: -1 }[e.key];
    if (!d) return;
    const i = (PANELS.indexOf(view.panel) + d + PANELS.length) % PANELS.length;
    setView({ panel: PANELS[i] });
    buttons[i].focus();
  });
  const draw = () => buttons.forEach((b, i) => {
    const sel = PANELS[i] === view.panel;
    setAttr(b, "aria-selected", sel ? "true" : "false");
    b.tabIndex = sel ? 0 : -1;
  });
  on(EVENTS.view, () => redraw(draw));
  redraw(draw);
  return list;
}

function meter() {
  const bar = h("i", { class: "meter-bar" });
  const clip = h("i", { class: "meter-clip" });
  const el = h("div", { class: "meter", role: "img", "aria-label": "Output level" }, bar, clip);
  // The bar moves at most 30 times a second (the eye does not see a faster meter), in frames
  // that change nothing else, and waits at most 100 ms for one. Between peaks it runs on a timer
  // while it decays.
  let level = 0, shown = -1, last = 0, clipUntil = 0, drawn = -1e9;
  on(EVENTS.peak, (p) => {
    if (p > level) level = Math.min(p, 1.5);
    if (p >= 1) clipUntil = performance.now() + 800;
    animateQuiet(frame);
  });
  function frame(now, places) {
    const dt = last ? Math.min(100, now - last) : 16;
    last = now;
    level *= Math.pow(0.5, dt / 180);
    if (level < 0.001) level = 0;
    const db = level > 0 ? 20 * Math.log10(level) : -60;
    const w = Math.max(0, Math.min(1, (db + 48) / 54));
    const s = w.toFixed(3);
    const clipped = now < clipUntil;
    const wait = places === 0 ? 30 : 100;
    let next = 30;
    if (s !== shown || clip.classList.contains("on") !== clipped) {
      if (now - drawn >= wait) {
        shown = s; drawn = now;
        bar.style.transform = `scaleX(${s})`;
        clip.classList.toggle("on", clipped);
      } else next = wait - (now - drawn);
    }
    if (level === 0 && s === shown && !clipped && !clip.classList.contains("on")) { last = 0; return false; }
    return Math.max(1, next);
  }
  return el;
}

export function header({ openSettings }) {
  const name = h("span", { class: "kit-name" });
  const edited = h("span", { class: "kit-edited", text: "edited", hidden: true });
  const source = h("span", { class: "kit-src" });
  const drawKit = () => {
    const c = state.kits.cur;
    setText(name, c.name || "Custom kit");
    edited.hidden = !c.edited;
    setText(source, c.src === "factory" ? "Factory" : c.src === "user" ? "Your kit" : "Custom");
  };
  on(EVENTS.kits, () => redraw(drawKit));
  redraw(drawKit);

  const play = h("button", { type: "button", class: "btn transport", text: "Play" });
  play.addEventListener("click", () => setPlaying(!state.playing));
  const bpm = h("span", { class: "bpm-readout", "aria-hidden": "true" });
  // A host that drives the transport plays the pattern itself: the button says so and rests.
  const drawTransport = () => {
    setText(play, state.host ? "Host" : state.playing ? "Stop" : "Play");
    play.classList.toggle("on", state.playing);
    play.disabled = state.host;
    if (state.host) play.title = "The host plays the pattern: start and stop it there";
    else play.removeAttribute("title");
    const t = state.host && state.hostBpm > 0 ? state.hostBpm : state.bpm;
    setText(bpm, `${t.toFixed(1)} BPM${state.host ? " host" : ""}`);
  };
  on(EVENTS.transport, () => redraw(drawTransport));
  redraw(drawTransport);

  const badge = h("button", { type: "button", class: "btn update-badge", hidden: true,
    onclick: openUpdate });
  const drawUpdate = () => {
    badge.hidden = !state.update;
    setText(badge, state.update ? `Update ${state.update}` : "");
  };
  on(EVENTS.update, () => redraw(drawUpdate));
  redraw(drawUpdate);

  const gear = h("button", { type: "button", class: "btn settings-button", text: "Settings",
    "aria-haspopup": "dialog", onclick: openSettings });

  return h("header", { class: "top" },
    h("div", { class: "brand" }, h("span", { class: "brand-name", text: "Tamboro" }),
      h("span", { class: "brand-sub", text: "Rhythm Composer" })),
    tabs(),
    h("div", { class: "kit", role: "group", "aria-label": "Kit" },
      h("button", { type: "button", class: "btn kit-step", "aria-label": "Previous kit", text: "\u2039",
        onclick: () => kits("step", -1) }),
      h("div", { class: "kit-label" }, h("span", { class: "kit-line" }, source, edited), name),
      h("button", { type: "button", class: "btn kit-step", "aria-label": "Next kit", text: "\u203a",
        onclick: () => kits("step", 1) }),
      kitMenu().el),
    fileMenu().el,
    h("div", { class: "transport-box" }, play, bpm),
    badge, meter(), gear, status, prompt.box);
}
