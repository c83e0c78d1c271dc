// The sequencer panel: step, accent, velocity, length, rate and fill edits send whole lanes with
// "seqLane"; the transport and the sequencer's own settings; ticks move the playhead.
import { test, describe, after } from "node:test";
import assert from "node:assert/strict";
import { openPage, closeBrowser, makeState, calls, clearCalls, tick, frames, eventually } from "./support.mjs";

after(closeBrowser);

const V110 = "6e".repeat(64), F110 = "6e".repeat(16);
const seqView = (extra = {}) => JSON.stringify({ panel: "sequencer", page: 0, voice: 0, lane: 0, mode: "steps", ...extra });
const lastLane = async (page) => (await calls(page, "seqLane")).at(-1);
// Waits until the last lane sent carries these step velocities; fails with what it carried.
async function velocitiesSent(page, hex) {
  try {
    await page.waitForFunction((h) => window.__fake.named("seqLane").at(-1)?.[7] === h, hex, { timeout: 5000 });
  } catch {
    assert.equal((await lastLane(page))?.[7], hex);
  }
}

// Name, description and checked state of an element as Chromium's accessibility tree has them.
async function axOf(page, label) {
  const cdp = await page.context().newCDPSession(page);
  const { result } = await cdp.send("Runtime.evaluate", { expression: `document.querySelector('[aria-label=${JSON.stringify(label)}]')` });
  const { node } = await cdp.send("DOM.describeNode", { objectId: result.objectId });
  const { nodes } = await cdp.send("Accessibility.getPartialAXTree", { backendNodeId: node.backendNodeId, fetchRelatives: false });
  await cdp.detach();
  const ax = nodes[0];
  const prop = (n) => String(ax.properties?.find((p) => p.name === n)?.value?.value ?? "");
  return { name: ax.name?.value ?? "", description: ax.description?.value ?? "", checked: prop("checked") };
}

describe("lane edits", () => {
  test("steps, accents and pages map to the two mask halves", async () => {
    const page = await openPage({ state: makeState({ view: seqView() }) });
    await page.getByRole("checkbox", { name: "Bass Drum step 1", exact: true }).click();
    await eventually(async () => assert.deepEqual(await lastLane(page), [0, 1, 0, 16, 3, 0, 0, V110, 0, 0, F110]));
    await page.getByRole("checkbox", { name: "Bass Drum step 5", exact: true }).click({ modifiers: ["Shift"] });
    await eventually(async () => assert.deepEqual((await lastLane(page)).slice(0, 7), [0, 1 | 16, 0, 16, 3, 16, 0]));
    assert.equal(await page.getByRole("checkbox", { name: "Bass Drum step 5", exact: true }).getAttribute("aria-checked"), "true");
    // The accent reaches assistive technology as the cell's description; the name stays.
    await frames(page, 2);
    assert.deepEqual(await axOf(page, "Bass Drum step 5"), { name: "Bass Drum step 5", description: "Accented", checked: "true" });
    assert.deepEqual(await axOf(page, "Bass Drum step 1"), { name: "Bass Drum step 1", description: "", checked: "true" });
    // Keyboard: Space toggles, A toggles the accent.
    const cell = page.getByRole("checkbox", { name: "Bass Drum step 1", exact: true });
    await cell.focus();
    await page.keyboard.press("a");
    await eventually(async () => assert.deepEqual((await lastLane(page)).slice(0, 7), [0, 17, 0, 16, 3, 17, 0]));
    await page.keyboard.press(" ");
    await eventually(async () => assert.deepEqual((await lastLane(page)).slice(0, 7), [0, 16, 0, 16, 3, 16, 0]));

    await page.getByRole("radio", { name: "49-64" }).click();
    await page.getByRole("checkbox", { name: "Metal Beat step 64", exact: true }).click();
    await page.getByRole("radio", { name: "33-48" }).click();
    await page.getByRole("checkbox", { name: "Metal Beat step 33", exact: true }).click();
    await eventually(async () => assert.deepEqual((await lastLane(page)).slice(0, 5), [13, 0, (2147483648 + 1), 16, 3]));
    assert.deepEqual(page.errors, []);
    await page.done();
  });

  test("length, rate, velocities and fill steps", async () => {
    const page = await openPage({ state: makeState({ view: seqView({ lane: 1 }) }) });
    await page.getByLabel("Snare Drum length", { exact: true }).selectOption("12");
    await page.getByLabel("Snare Drum rate", { exact: true }).selectOption({ label: "1/8T" });
    await eventually(async () => assert.deepEqual((await lastLane(page)).slice(0, 5), [1, 0, 0, 12, 2]));

    // Velocity row: End sets 127 (7f), Home 1 on step 2.
    await page.getByRole("checkbox", { name: "Snare Drum step 2", exact: true }).click();
    const vel = page.getByRole("slider", { name: "Snare Drum step 2 velocity" });
    await vel.focus();
    await page.keyboard.press("End");
    await eventually(async () => assert.equal((await lastLane(page))[7], "6e7f" + "6e".repeat(62)));
    await page.keyboard.press("Home");
    await eventually(async () => assert.equal((await lastLane(page))[7], "6e01" + "6e".repeat(62)));
    // A vertical drag on a step cell sets its velocity without toggling it.
    const cell = page.getByRole("checkbox", { name: "Snare Drum step 2", exact: true });
    const box = await cell.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - 30, { steps: 5 });
    await page.mouse.up();
    await eventually(async () => {
      const dragged = await lastLane(page);
      assert.equal(dragged[1], 2, "still on");
      assert.equal(dragged[7].slice(2, 4), (31).toString(16));
    });
    // A press sets the velocity at the pointer's height (the middle is 64); a drag past the top, 127.
    const bar = await vel.boundingBox();
    await page.mouse.move(bar.x + bar.width / 2, bar.y + bar.height / 2);
    await page.mouse.down();
    await velocitiesSent(page, "6e40" + "6e".repeat(62));
    await page.mouse.move(bar.x + bar.width / 2, bar.y - 20, { steps: 3 });
    await page.mouse.up();
    await velocitiesSent(page, "6e7f" + "6e".repeat(62));

    // Fill mode: cells edit the one-bar fill lane.
    await page.getByRole("radio", { name: "Fill", exact: true }).click();
    await page.getByRole("checkbox", { name: "Snare Drum fill step 3", exact: true }).click();
    await page.getByRole("checkbox", { name: "Snare Drum fill step 4", exact: true }).click({ button: "right" });
    await eventually(async () => {
      const fill = await lastLane(page);
      assert.deepEqual([fill[8], fill[9]], [4 | 8, 8]);
      assert.equal(fill[1], 2, "steps untouched");
    });
    await page.done();
  });
});

describe("sequencer settings and transport", () => {
  test("transport, tempo, swing, accent, enable, fills, re-anchor and the MIDI drag", async () => {
    const page = await openPage({ state: makeState({ view: seqView() }) });
    const play = page.getByRole("button", { name: "Play", exact: true });
    await play.click();
    await tick(page, { playing: true, pos: new Array(14).fill(0) });
    await frames(page);
    await page.getByRole("button", { name: "Stop", exact: true }).click();
    const tempo = page.getByRole("slider", { name: "Tempo" });
    await tempo.focus();
    await page.keyboard.press("ArrowUp");
    await page.getByRole("slider", { name: "Swing" }).focus();
    await page.keyboard.press("End");
    await page.getByRole("slider", { name: "Accent amount" }).focus();
    await page.keyboard.press("Home");
    await page.getByRole("switch", { name: "Sequencer on" }).click();
    await page.getByRole("button", { name: "Fill now" }).click();
    await page.getByLabel("Fill every", { exact: true }).selectOption({ label: "8 bars" });
    await page.getByRole("button", { name: "Re-anchor" }).click();
    await page.getByRole("button", { name: "Drag MIDI" }).click();
    await eventually(async () => {
      assert.deepEqual(await calls(page, "transport"), [["play"], ["stop"]]);
      assert.deepEqual(await calls(page, "seqBpm"), [[121]]);
      assert.deepEqual(await calls(page, "seqSwing"), [[0.75]]);
      assert.deepEqual(await calls(page, "seqAccent"), [[0]]);
      assert.deepEqual(await calls(page, "seqEnabled"), [[false]]);
      assert.deepEqual(await calls(page, "fillPress"), [[]]);
      assert.deepEqual(await calls(page, "fillEvery"), [[8]]);
      assert.deepEqual(await calls(page, "seqAnchor"), [[]]);
      assert.deepEqual(await calls(page, "dragMidi"), [[]]);
    });

    // The host's tempo locks the tempo knob and shows.
    await tick(page, { host: true, bpm: 133.5, playing: true });
    await frames(page);
    assert.equal(await tempo.getAttribute("aria-disabled"), "true");
    assert.equal(await tempo.getAttribute("aria-valuetext"), "133.5 host");
    await clearCalls(page);
    await tempo.focus();
    await page.keyboard.press("ArrowUp");
    assert.deepEqual(await calls(page, "seqBpm"), []);
    await page.done();
  });

  test("ticks move each lane's playhead, and the fill position in fill mode", async () => {
    const page = await openPage({ state: makeState({ view: seqView() }) });
    // The cell under each lane's visible playhead frame, as drawn.
    const playing = () => page.evaluate(() => Array.from(document.querySelectorAll(".lane")).flatMap((lane) => {
      const head = lane.querySelector(".playhead");
      if (!head || head.hidden) return [];
      const r = head.getBoundingClientRect();
      const under = Array.from(lane.querySelectorAll(".step")).filter((c) => {
        const b = c.getBoundingClientRect();
        return Math.abs(b.left - r.left) < 0.5 && Math.abs(b.width - r.width) < 0.5 && Math.abs(b.height - r.height) < 0.5;
      });
      return under.map((c) => c.getAttribute("aria-label"));
    }));
    const pos = new Array(14).fill(-1);
    pos[0] = 3; pos[5] = 15; pos[13] = 20;  // step 21 lies on page 2
    await tick(page, { playing: true, pos, fill: 0, fpos: -1 });
    await frames(page);
    assert.deepEqual(await playing(), ["Bass Drum step 4", "Maracas step 16"]);
    pos[0] = 4;
    await tick(page, { playing: true, pos });
    await frames(page);
    assert.deepEqual(await playing(), ["Bass Drum step 5", "Maracas step 16"]);
    await page.getByRole("radio", { name: "17-32" }).click();
    await frames(page);
    assert.deepEqual(await playing(), ["Metal Beat step 21"]);
    await page.getByRole("radio", { name: "Fill", exact: true }).click();
    await tick(page, { playing: true, pos, fill: 2, fpos: 7 });
    await frames(page);
    assert.equal((await playing()).length, 14);
    assert.ok((await playing()).every((n) => n.endsWith("fill step 8")));
    await tick(page, { playing: false, pos: new Array(14).fill(-1), fill: 0, fpos: -1 });
    await frames(page);
    assert.deepEqual(await playing(), []);
    await page.done();
  });

  test("rhythm to lanes sends every converted lane back", async () => {
    const answer = `() => ({ lanes: Array.from({ length: 14 }, (_, i) => i === 0 ? "2010" + "0".repeat(60) : "0".repeat(64)),
      length: new Array(14).fill(12), rate: [2].concat(new Array(13).fill(3)),
      vels: Array.from({ length: 14 }, (_, i) => i === 0 ? "6e6e58" + "6e".repeat(61) : "6e".repeat(64)), inexact: 0, ticks: 36 })`;
    const page = await openPage({ answers: { rhythmLanes: answer }, state: makeState({ view: seqView({ panel: "effects" }) }) });
    await page.getByLabel("RHY Rhythm 1", { exact: true }).selectOption({ label: "Waltz" });
    await page.getByRole("radio", { name: "B", exact: true }).click();
    await clearCalls(page);
    await page.getByRole("button", { name: "Rhythm to lanes" }).click();
    await eventually(async () => {
      assert.deepEqual(await calls(page, "rhythmLanes"), [[0, 0, 1]]);
      const lanes = await calls(page, "seqLane");
      assert.equal(lanes.length, 14);
      assert.deepEqual(lanes[0].slice(0, 8), [0, 1 | 4, 0, 12, 2, 1, 0, "6e6e58" + "6e".repeat(61)]);
      assert.deepEqual(lanes[5].slice(0, 5), [5, 0, 0, 12, 3]);
      assert.match(await page.getByRole("status").textContent(), /copied to the lanes/);
    });
    await page.done();
  });
});
