// The page's layers as its bundle is built: only bridge.js talks to the native side (JUCE's
// frontend helper), only actions.js calls the web functions through it, and main.js alone takes
// the bridge's events. Which module imports which comes from esbuild, as the page is bundled.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { root, require } from "./support.mjs";

test("only actions.js calls the native side, and only through bridge.js", async () => {
  const { build } = require("esbuild");
  const src = join(root, "resources/page/src");
  const { metafile } = await build({
    entryPoints: ["main.js"], absWorkingDir: src, bundle: true, write: false, metafile: true, logLevel: "silent",
    external: ["juce-frontend"], loader: { ".woff2": "dataurl", ".svg": "text" },
  });
  const modules = Object.keys(metafile.inputs).filter((p) => p.endsWith(".js"));
  const importers = (path) => modules.filter((m) => metafile.inputs[m].imports.some((i) => i.path === path)).sort();
  assert.ok(modules.length > 10, modules.join(" "));
  assert.deepEqual(importers("juce-frontend"), ["bridge.js"]);
  assert.deepEqual(importers("bridge.js"), ["actions.js", "main.js"]);

  const asking = modules.filter((m) => m !== "actions.js" && /\bask\(/.test(readFileSync(join(src, m), "utf8")));
  assert.deepEqual(asking, [], "modules that call the native side themselves");
  assert.doesNotMatch(readFileSync(join(src, "main.js"), "utf8"), /\bbridge\.call\b/);
});
