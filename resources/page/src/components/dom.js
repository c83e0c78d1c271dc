// Small DOM helpers: elements are made with properties and children; text always goes in as text.
export function h(tag, props = {}, ...children) {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (v === undefined || v === null || v === false) continue;
    if (k === "class") el.className = v;
    else if (k === "text") el.textContent = v;
    else if (k === "style") el.setAttribute("style", v);
    else if (k.startsWith("on") && typeof v === "function") el.addEventListener(k.slice(2), v);
    else if (k in el && !k.startsWith("aria") && k !== "role" && !k.startsWith("data")) el[k] = v;
    else el.setAttribute(k, v === true ? "" : String(v));
  }
  for (const c of children.flat()) if (c !== null && c !== undefined && c !== false)
    el.append(typeof c === "string" ? document.createTextNode(c) : c);
  return el;
}
// Sets text only when it differs, so a tick that changes nothing touches nothing. A lone text
// node keeps its place and only its characters change: no node is removed or made, so the
// browser reshapes the text without rebuilding the element's layout objects.
export function setText(el, t) {
  const n = el.firstChild;
  if (t && n && n.nodeType === 3 && !n.nextSibling) { if (n.data !== t) n.data = t; }
  else if (el.textContent !== t) el.textContent = t;
}
export function setAttr(el, name, value) {
  const v = String(value);
  if (el.getAttribute(name) !== v) el.setAttribute(name, v);
}
