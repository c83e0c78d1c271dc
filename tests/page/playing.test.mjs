// While the sequencer plays: what the page draws when the window shows it, nothing while it does
// not (minimised, hidden by the host, or a hidden document), and the transport under a host.
import { test, describe, after } from "node:test";
import assert from "node:assert/strict";
import { openPage, closeBrowser, makeState, calls, clearCalls, tick, frames, SKINS, eventually } from "./support.mjs";

after(closeBrowser);

const view = (panel) => JSON.stringify({ panel, page: 0, voice: 0, lane: 0, mode: "steps" });
const pos = (p) => new Array(14).fill(p);
const litPads = (page) => page.evaluate(() => Array.from(document.querySelectorAll(".pad.hit")).map((e) => e.getAttribute("aria-label")));
const headAt = (page) => page.evaluate(() => {
  const lane = document.querySelector(".lane"), head = lane.querySelector(".playhead");
  return head.hidden ? -1 : Array.from(lane.querySelectorAll(".step"))
    .findIndex((c) => Math.abs(c.getBoundingClientRect().left - head.getBoundingClientRect().left) < 0.5);
});
const meter = (page) => page.evaluate(() => document.querySelector(".meter-bar").style.transform);

describe("playing", () => {
  // Hidden by the native side's "shown" event, or as a document the browser hides.
  const hiders = {
    window: { hide: () => window.__fake.emit("shown", false), show: () => window.__fake.emit("shown", true) },
    document: {
      hide: () => {
        Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
        document.dispatchEvent(new Event("visibilitychange"));
      },
      show: () => {
        Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "visible" });
        document.dispatchEvent(new Event("visibilitychange"));
      },
    },
  };
  for (const [name, { hide, show }] of Object.entries(hiders)) {
    test(`nothing is drawn while the ${name} is hidden; showing again draws the latest state`, async () => {
      const page = await openPage({ state: makeState({ view: view("sequencer") }) });
      await tick(page, { playing: true, pos: pos(2), peak: 0.5 });
      await frames(page, 3);
      assert.equal(await headAt(page), 2);
      await page.evaluate(hide);
      const level = await meter(page);
      await tick(page, { playing: true, pos: pos(6), peak: 0.9 });
      await frames(page, 4);
      assert.equal(await headAt(page), 2, "the playhead stays");
      assert.equal(await meter(page), level, "the meter stays");
      await page.evaluate(show);
      await frames(page, 3);
      assert.equal(await headAt(page), 6, "the playhead catches up");
      assert.notEqual(await meter(page), level, "the meter moves again");
      assert.deepEqual(page.errors, []);
      await page.done();
    });
  }

  test("pads flash on hits only while the voices panel shows them", async () => {
    const page = await openPage({ state: makeState({ view: view("voices") }) });
    await page.evaluate(() => window.__fake.emit("shown", false));
    await tick(page, { playing: true, hits: 1 });
    await frames(page, 2);
    assert.deepEqual(await litPads(page), []);
    await page.evaluate(() => window.__fake.emit("shown", true));
    await tick(page, { playing: true, hits: 2 });
    await frames(page, 1);
    assert.deepEqual(await litPads(page), ["Snare Drum"]);
    await page.done();
  });

  test("the meter keeps moving while every frame draws something else", async () => {
    const page = await openPage({ state: makeState({ view: view("voices") }) });
    const seen = await page.evaluate(() => new Promise((res) => {
      const bar = document.querySelector(".meter-bar"), values = new Set();
      let n = 0;
      const timer = setInterval(() => {
        window.__fake.tick({ playing: true, hits: 0x3fff, pos: new Array(14).fill(n % 16), peak: 0.2 + (n++ % 10) * 0.08 });
        values.add(bar.style.transform);
      }, 16);
      setTimeout(() => { clearInterval(timer); res(values.size); }, 600);
    }));
    assert.ok(seen >= 4, `the meter moved ${seen} times in 600 ms`);
    await page.done();
  });

  test("under a host that drives the transport, Play rests and says why, in every skin", async () => {
    for (const skin of SKINS) {
      const page = await openPage({ state: makeState({ ui: { iface: skin } }) });
      const play = page.locator(".transport");
      assert.equal(await play.isDisabled(), false);
      await tick(page, { host: true, bpm: 124, playing: true });
      await frames(page);
      assert.equal(await play.isDisabled(), true, skin);
      assert.equal(await play.textContent(), "Host");
      assert.match(await play.getAttribute("title"), /host plays the pattern/i);
      await clearCalls(page);
      await play.click({ force: true });
      await page.waitForTimeout(20);
      assert.deepEqual(await calls(page, "transport"), [], "no call goes out");
      // The program's own transport again: Play works as before.
      await tick(page, { host: false, bpm: 120, playing: false });
      await frames(page);
      assert.equal(await play.isDisabled(), false);
      assert.equal(await play.getAttribute("title"), null);
      await page.getByRole("button", { name: "Play", exact: true }).click();
      await eventually(async () => assert.deepEqual(await calls(page, "transport"), [["play"]]));
      await page.done();
    }
  });
});
