import * as bridge from "./bridge.js";

// Scripts evaluated in the page (diagnostics, tests) reach the native side the same way.
window.tamboroBridge = bridge;

const app = document.getElementById("app");
const status = document.createElement("p");
status.textContent = "Tamboro";
app.append(status);
bridge.call("getState").then((state) => {
  window.tamboroState = state;
  status.textContent = `Tamboro: ${Array.isArray(state?.params) ? state.params.length : 0} parameters`;
});
