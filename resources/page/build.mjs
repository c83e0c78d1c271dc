// Builds the page: bundles src/main.js (with JUCE's frontend helper) and src/styles/*.css and
// inlines both into src/index.html, so the result is one self-contained HTML document.
//   node build.mjs <output.html> [--juce <path to JUCE's javascript/index.js>]
import { build } from "esbuild";
import { readFile, writeFile, mkdir } from "node:fs/promises";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const out = args.find((a, i) => !a.startsWith("--") && args[i - 1] !== "--juce");
if (!out) {
  console.error("usage: node build.mjs <output.html> [--juce <index.js>]");
  process.exit(2);
}
const jucePos = args.indexOf("--juce");
const juceFrontend = jucePos >= 0 ? resolve(args[jucePos + 1])
  : resolve(here, "../../third_party/juce/modules/juce_gui_extra/native/javascript/index.js");

// Both web views: WebKitGTK of Debian 12 (Safari 15 level) and WebView2 (Chromium).
const target = ["es2020", "safari15", "chrome100"];

const script = await build({
  entryPoints: [resolve(here, "src/main.js")],
  bundle: true, minify: true, format: "iife", target, write: false, legalComments: "none",
  alias: { "juce-frontend": juceFrontend },
  loader: { ".woff2": "dataurl", ".svg": "text" },
});
const style = await build({
  entryPoints: [resolve(here, "src/styles/index.css")],
  bundle: true, minify: true, target, write: false,
  loader: { ".woff2": "dataurl", ".woff": "dataurl", ".svg": "dataurl" },
});

const template = await readFile(resolve(here, "src/index.html"), "utf8");
// The bundles must not end the element they sit in.
const js = script.outputFiles[0].text.replace(/<\/script/gi, "<\\/script");
const css = style.outputFiles[0].text.replace(/<\/style/gi, "<\\/style");
const html = template
  .replace("<!--style-->", () => `<style>${css}</style>`)
  .replace("<!--script-->", () => `<script>${js}</script>`);
if (html === template) throw new Error("index.html lacks its <!--style--> and <!--script--> marks");
await mkdir(dirname(resolve(out)), { recursive: true });
await writeFile(out, html);
