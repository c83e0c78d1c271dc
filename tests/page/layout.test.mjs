// Every skin at the smallest, the base and the largest size and at free aspect ratios: the panel
// fills the window, no two controls overlap, none leaves the viewport, no text is smaller than
// about 10 pixels, axe finds nothing serious; the screenshots are kept for review.
import { test, describe, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { openPage, closeBrowser, makeState, tick, frames, SKINS, SIZES, screenshotDir, require } from "./support.mjs";

after(closeBrowser);

// Free aspect ratios of the standalone window: wider than the base, and small and tall.
const FREE_SIZES = [[1300, 700], [900, 800]];
const PANELS = [["voices", "Voices"], ["sequencer", "Sequencer"], ["effects", "Effects"]];

// Boxes of every visible control; pairs that overlap by more than half a pixel, and boxes
// outside the viewport.
function layoutProblems() {
  const sel = 'button, select, input, [role="slider"], [role="switch"], [role="checkbox"], [role="radio"], [role="tab"]';
  const boxes = [];
  for (const el of document.querySelectorAll(sel)) {
    if (el.closest("[hidden]") || el.offsetParent === null) continue;
    if (el.closest('[role="radio"], [role="switch"], button') !== el && el.closest('[role="radio"], [role="switch"], button')) continue;
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) continue;
    boxes.push({ name: el.getAttribute("aria-label") || el.textContent.trim().slice(0, 30) || el.tagName, r });
  }
  const out = [];
  const w = window.innerWidth, h = window.innerHeight;
  for (const b of boxes) {
    if (b.r.left < -0.5 || b.r.top < -0.5 || b.r.right > w + 0.5 || b.r.bottom > h + 0.5) out.push(`${b.name} outside`);
  }
  for (let i = 0; i < boxes.length; ++i) for (let j = i + 1; j < boxes.length; ++j) {
    const a = boxes[i].r, c = boxes[j].r;
    const x = Math.min(a.right, c.right) - Math.max(a.left, c.left);
    const y = Math.min(a.bottom, c.bottom) - Math.max(a.top, c.top);
    if (x > 0.5 && y > 0.5) out.push(`${boxes[i].name} overlaps ${boxes[j].name}`);
  }
  // The stage covers the whole window.
  const stage = document.querySelector(".stage").getBoundingClientRect();
  if (Math.abs(stage.left) > 1 || Math.abs(stage.top) > 1 || Math.abs(stage.right - w) > 1 || Math.abs(stage.bottom - h) > 1)
    out.push(`stage ${stage.left},${stage.top} ${stage.right}x${stage.bottom} leaves a margin`);
  return { count: boxes.length, problems: out };
}

// The smallest text on screen, in screen pixels, with where it is.
function smallestText() {
  const scale = document.querySelector(".stage").getBoundingClientRect().width / document.querySelector(".stage").offsetWidth;
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  let least = { px: Infinity, text: "" };
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement;
    if (!n.textContent.trim() || !el || el.closest("[hidden]") || el.offsetParent === null || el.tagName === "OPTION") continue;
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) continue;
    const px = parseFloat(getComputedStyle(el).fontSize) * scale;
    if (px < least.px) least = { px, text: n.textContent.trim().slice(0, 30) };
  }
  return least;
}

function busyState(skin) {
  const state = makeState({ ui: { iface: skin }, update: "2.1.0" });
  state.seq.lo = state.seq.lo.map((_, i) => (0x11111111 << (i % 4)) >>> 0);
  state.seq.alo = state.seq.alo.map(() => 0x01010101);
  state.seq.fill = state.seq.fill.map(() => 0x8888);
  state.kits.cur.edited = true;
  return state;
}

describe("layout in every skin and size", () => {
  for (const skin of SKINS) {
    test(skin, async () => {
      const dir = screenshotDir();
      for (const [width, height] of [...SIZES, ...FREE_SIZES]) {
        const page = await openPage({ state: busyState(skin), viewport: { width, height } });
        await tick(page, { playing: true, pos: new Array(14).fill(2), hits: 0x2a, peak: 0.7 });
        for (const [panel, tab] of PANELS) {
          await page.getByRole("tab", { name: tab }).click();
          await frames(page, 3);
          const { count, problems } = await page.evaluate(layoutProblems);
          assert.ok(count > 20, `${panel}: ${count} controls`);
          assert.deepEqual(problems, [], `${skin} ${width}x${height} ${panel}`);
          const least = await page.evaluate(smallestText);
          assert.ok(least.px >= 9.5, `${skin} ${width}x${height} ${panel}: "${least.text}" at ${least.px.toFixed(1)} px`);
          await page.screenshot({ path: join(dir, `${skin}-${width}x${height}-${panel}.png`) });
          const compact = await page.evaluate(() => document.documentElement.classList.contains("compact"));
          assert.equal(compact, Math.min(width / 1152, height / 720) < 0.95, `${skin} ${width}x${height}: compact layout`);
          if (panel === "voices" && compact) {
            // The small layout shows five strips at a time.
            assert.ok(await page.getByRole("button", { name: "Cymbal", exact: true }).isVisible());
            assert.ok(!(await page.getByRole("button", { name: "Maracas", exact: true }).isVisible()));
            await page.getByRole("radio", { name: "11-14" }).click();
            await frames(page, 2);
            assert.ok(await page.getByRole("button", { name: "Metal Beat", exact: true }).isVisible());
            assert.ok(!(await page.getByRole("button", { name: "Cymbal", exact: true }).isVisible()));
            assert.deepEqual((await page.evaluate(layoutProblems)).problems, [], `${skin} ${width}x${height} strips 11-14`);
            // Playing a voice from its key turns to the page with its strip.
            await page.getByRole("radio", { name: "1-5" }).click();
            await page.keyboard.press("b");
            await frames(page, 2);
            assert.ok(await page.getByRole("button", { name: "Metal Beat", exact: true }).isVisible());
            await page.getByRole("radio", { name: "1-5" }).click();
            await frames(page, 2);
          }
        }
        await page.getByRole("button", { name: "Settings" }).click();
        await frames(page, 2);
        await page.screenshot({ path: join(dir, `${skin}-${width}x${height}-settings.png`) });
        assert.deepEqual(page.errors, []);
        await page.done();
      }
    });
  }
});

describe("accessibility", () => {
  for (const skin of SKINS) {
    test(`axe finds no serious or critical violation in ${skin}`, async () => {
      const page = await openPage({ state: busyState(skin) });
      // Keyboard focus shows on every kind of control.
      for (const [role, name] of [["tab", "Voices"], ["button", "Next kit"], ["slider", "BD Tune"], ["switch", "Mute Bass Drum"],
        ["button", "Bass Drum"], ["combobox", "BD Distortion"]]) {
        await page.getByRole(role, { name, exact: true }).focus();
        await page.keyboard.press("Shift");
        const ring = await page.evaluate(() => {
          const s = getComputedStyle(document.activeElement);
          return { style: s.outlineStyle, width: parseFloat(s.outlineWidth), colour: s.outlineColor };
        });
        assert.ok(ring.style !== "none" && ring.width >= 2, `${skin}: focus ring on ${name}: ${JSON.stringify(ring)}`);
      }
      await page.addScriptTag({ path: require.resolve("axe-core") });
      const found = [];
      const check = async (where) => {
        const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ["violations"] }));
        for (const v of result.violations) if (v.impact === "serious" || v.impact === "critical")
          found.push(`${where}: ${v.id} (${v.nodes.length}) ${v.nodes.slice(0, 3).map((n) => n.target.join(" ")).join(", ")}`);
      };
      for (const [panel, tab] of PANELS) {
        await page.getByRole("tab", { name: tab }).click();
        await frames(page, 2);
        await check(panel);
      }
      await page.getByRole("button", { name: "Settings" }).click();
      await frames(page, 2);
      await check("settings");
      await page.keyboard.press("Escape");
      await page.getByRole("button", { name: "Kit menu" }).click();
      await check("kit menu");
      await page.keyboard.press("Escape");
      await page.getByRole("button", { name: "File menu" }).click();
      await check("file menu");
      assert.deepEqual(found, []);
      await page.done();
    });
  }
});
