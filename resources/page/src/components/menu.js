// A drop-down menu under its button: items are buttons with role "menuitem"; arrows move, Escape
// or a click outside closes it and gives the focus back to the button.
import { h } from "./dom.js";

let openMenu = null;

export function closeMenus() {
  if (openMenu) openMenu.close(false);
}

export function menu({ name, label, build, cls = "" }) {
  const trigger = h("button", { type: "button", class: `btn menu-button ${cls}`, "aria-haspopup": "menu",
    "aria-expanded": "false", text: label });
  if (name !== label) trigger.setAttribute("aria-label", name);
  const list = h("div", { class: "menu", role: "menu", "aria-label": name, hidden: true });
  const wrap = h("div", { class: "menu-wrap" }, trigger, list);

  const items = () => Array.from(list.querySelectorAll('[role^="menuitem"]:not([disabled])'));
  const api = {
    close(refocus = true) {
      list.hidden = true;
      trigger.setAttribute("aria-expanded", "false");
      if (openMenu === api) openMenu = null;
      if (refocus) trigger.focus();
    },
    open() {
      closeMenus();
      list.replaceChildren(...build(api).filter(Boolean));
      list.hidden = false;
      trigger.setAttribute("aria-expanded", "true");
      openMenu = api;
      (items()[0] || list).focus?.();
    },
    trigger, list, el: wrap,
  };
  trigger.addEventListener("click", () => (list.hidden ? api.open() : api.close()));
  list.addEventListener("keydown", (e) => {
    if (e.key === "Escape") { e.preventDefault(); api.close(); return; }
    const all = items();
    const i = all.indexOf(document.activeElement);
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      if (i < 0 && document.activeElement?.tagName === "INPUT") return;
      e.preventDefault();
      const n = all.length;
      if (n) all[(i + (e.key === "ArrowDown" ? 1 : -1) + n) % n].focus();
    }
  });
  return api;
}

export function menuItem(label, onClick, { disabled = false, cls = "" } = {}) {
  return h("button", { type: "button", role: "menuitem", class: `menu-item ${cls}`, text: label,
    disabled, onclick: onClick });
}
// A labelled group of items under a visible heading.
export function menuGroup(label, ...items) {
  return h("div", { class: "menu-group", role: "group", "aria-label": label },
    h("div", { class: "menu-heading", "aria-hidden": "true", text: label }), ...items);
}

document.addEventListener("pointerdown", (e) => {
  if (openMenu && !openMenu.el.contains(e.target)) openMenu.close(false);
}, true);
