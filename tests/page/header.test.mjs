// Header, kit and file menus, settings and the view state, against the fake native side; and
// damaged replies and ticks, which the page must survive.
import { test, describe, after } from "node:test";
import assert from "node:assert/strict";
import { openPage, closeBrowser, makeState, calls, clearCalls, tick, frames, eventually } from "./support.mjs";

after(closeBrowser);

const status = (page) => page.getByRole("status").textContent();

describe("kits", () => {
  test("previous, next and the kit menu send the kit commands and show the replies", async () => {
    const page = await openPage();
    await page.getByRole("button", { name: "Next kit" }).click();
    await eventually(async () => {
      assert.equal(await page.locator(".kit-name").textContent(), "Dry Room");
      assert.equal(await status(page), "Loaded Dry Room");
    });
    await page.getByRole("button", { name: "Previous kit" }).click();
    await page.getByRole("button", { name: "Kit menu" }).click();
    await page.getByRole("menuitem", { name: "My Kit" }).click();
    await page.waitForFunction(() => document.querySelector(".kit-name")?.textContent === "My Kit", null, { timeout: 10000 });
    await page.getByRole("button", { name: "Kit menu" }).click();
    await page.getByRole("menuitem", { name: "Save", exact: true }).click();
    await page.getByRole("button", { name: "Kit menu" }).click();
    await page.getByRole("menuitem", { name: "Save as\u2026" }).click();
    await page.getByLabel("New kit name").fill("Late Night");
    await page.getByLabel("New kit name").press("Enter");
    await eventually(async () => assert.equal(await status(page), "Saved Late Night to Your kits"));
    await page.getByRole("button", { name: "Kit menu" }).click();
    await page.getByRole("menuitem", { name: "Delete Late Night" }).click();
    await page.getByRole("menuitem", { name: "Really delete Late Night?" }).click();
    for (const item of ["Import kit or preset", "Export kit"]) {
      await page.getByRole("button", { name: "Kit menu" }).click();
      await page.getByRole("menuitem", { name: item }).click();
    }
    await eventually(async () => {
      assert.deepEqual(await calls(page, "kits"), [
        ["step", 1], ["step", -1], ["load", "user", "My Kit"], ["save"], ["saveAs", "Late Night"],
        ["delete", "Late Night"], ["import"], ["export"]]);
      assert.equal(await status(page), "Exported Late Night");
    });
    await page.done();
  });

  test("the save-as box holds what a kit name holds, cut between whole characters", async () => {
    const page = await openPage();
    const a = (n) => "a".repeat(n);
    const cases = [
      ["\u6f22".repeat(72), "\u6f22".repeat(40)],                                        // 72 kanji
      ["\u{1f941}".repeat(41), "\u{1f941}".repeat(40)],                                  // 41 drums
      [a(39) + "\u{1f1ef}\u{1f1f5}", a(39)],                                             // a flag
      [a(38) + "\u{1f468}\u200d\u{1f469}\u200d\u{1f467}", a(38)],                        // a family
      [a(39) + "e\u0301", a(39)],                                                        // e + acute
      [a(38) + "a\u0308\u0301", a(38)],                                                  // two marks
      [a(39) + "\u2764\ufe0f", a(39)],                                                   // heart + VS16
      [a(39) + "\u{1f44d}\u{1f3fd}", a(39)],                                              // tone modifier
      [a(38) + "e\u0301", a(38) + "e\u0301"],                                            // 40: whole
      ["  " + "b".repeat(41), "b".repeat(40)],                                           // leading blanks
      ["\u3000Taiko\u3000 ", "\u3000Taiko\u3000"],                                       // not a blank
      ["\u200f\u05ea\u05d5\u05e3 \u{1f1ef}\u{1f1f5}", "\u200f\u05ea\u05d5\u05e3 \u{1f1ef}\u{1f1f5}"], // RLM, flag
    ];
    const box = page.getByLabel("New kit name");
    const sent = [];
    for (const [typed, stored] of cases) {
      await page.getByRole("button", { name: "Kit menu" }).click();
      await page.getByRole("menuitem", { name: "Save as\u2026" }).click();
      await box.fill(typed);
      const shown = await box.inputValue();
      assert.equal(shown.replace(/^[ \t-\r]+|[ \t-\r]+$/g, ""), stored, JSON.stringify(typed));
      await box.press("Enter");
      sent.push(["saveAs", stored]);
    }
    // Text inserted at once, as an input method commits it, is cut as typed text is.
    await page.getByRole("button", { name: "Kit menu" }).click();
    await page.getByRole("menuitem", { name: "Save as\u2026" }).click();
    await box.fill(a(39));
    await page.keyboard.insertText("\u{1f1ef}\u{1f1f5}");
    assert.equal(await box.inputValue(), a(39));
    await box.press("Enter");
    sent.push(["saveAs", a(39)]);
    // Typed into a full box, as with maxLength: what was there stays, of the new text what fits.
    await page.getByRole("button", { name: "Kit menu" }).click();
    await page.getByRole("menuitem", { name: "Save as\u2026" }).click();
    await box.fill(a(38));
    await box.press("Home");
    await page.keyboard.insertText("\u{1f1ef}\u{1f1f5}\u{1f1eb}\u{1f1f7}");
    assert.equal(await box.inputValue(), "\u{1f1ef}\u{1f1f5}" + a(38));
    await page.keyboard.type("Z");
    assert.equal(await box.inputValue(), "\u{1f1ef}\u{1f1f5}" + a(38));
    await box.press("End");
    await page.keyboard.press("Backspace");
    await page.keyboard.type("e\u0301");
    assert.equal(await box.inputValue(), "\u{1f1ef}\u{1f1f5}" + a(37) + "e");
    await box.press("Enter");
    sent.push(["saveAs", "\u{1f1ef}\u{1f1f5}" + a(37) + "e"]);
    await eventually(async () => assert.deepEqual(await calls(page, "kits"), sent));
    await page.done();
  });

  test("names and messages from outside are shown as text, never as markup", async () => {
    const evil = '<img src=x onerror="window.__owned=1">';
    const state = makeState({ update: `9.9 ${evil}` });
    state.kits.cur = { src: "user", name: evil, edited: true };
    state.kits.user = [evil];
    const answers = { exchange: `() => ({ msg: ${JSON.stringify(evil)} })` };
    const page = await openPage({ state, answers });
    await tick(page, { kit: { src: "user", name: evil, edited: true }, upd: `9.9 ${evil}` });
    await page.getByRole("button", { name: "File menu" }).click();
    await page.getByRole("menuitem", { name: "Save preset" }).click();
    await page.getByRole("button", { name: "Kit menu" }).click();
    await eventually(async () => {
      assert.equal(await page.locator(".kit-name").textContent(), evil);
      assert.equal(await status(page), evil);
    });
    assert.equal(await page.locator("img").count(), 0);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
    assert.ok(await page.locator(".kit-edited").isVisible());
    assert.ok(await page.getByRole("menuitem", { name: evil, exact: true }).isVisible());
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: `Update 9.9 ${evil}` }).click();
    await eventually(async () => assert.deepEqual(await calls(page, "update"), [[]]));
    await page.done();
  });
});

describe("file menu", () => {
  test("each file command goes to exchange, and the replies are taken up", async () => {
    const answers = {
      exchange: `(cmd) => ({
        presetSave: { msg: "Saved" }, presetLoad: { msg: "Loaded", reload: true }, soundSave: { msg: "Saved" },
        soundLoad: { msg: "Loaded", voice: 3 }, midiExport: { msg: "Saved" }, wav: { msg: "Saved" },
        midiImport: { msg: "Imported", seq: { lanes: ["1".repeat(64)].concat(new Array(13).fill("0".repeat(64))),
          vels: new Array(14).fill("6e".repeat(64)), length: 32, bpm: 98 } } }[cmd] || { msg: "" })`,
    };
    const page = await openPage({ answers });
    const run = async (item) => {
      await page.getByRole("button", { name: "File menu" }).click();
      await page.getByRole("menuitem", { name: item }).click();
    };
    await run("Save preset");
    await eventually(async () => assert.equal(await status(page), "Saved"));
    await clearCalls(page);
    await run("Load preset");
    await eventually(async () => assert.equal((await calls(page, "getState")).length, 1, "a loaded preset reads the state again"));
    await run("Save Bass Drum sound");
    await run("Load sound");
    await eventually(async () => assert.equal(await page.locator(".wave-title").textContent(), "Hi-Hat"));
    await run("Export MIDI pattern");
    await clearCalls(page);
    await run("Import MIDI pattern");
    await eventually(async () => {
      const lanes = await calls(page, "seqLane");
      assert.equal(lanes.length, 14);
      assert.deepEqual(lanes[0].slice(0, 5), [0, 0xffffffff, 0xffffffff, 32, 3]);
      assert.deepEqual(await calls(page, "seqBpm"), [[98]]);
    });
    await page.getByRole("button", { name: "File menu" }).click();
    await page.getByRole("menuitemradio", { name: "8 bars" }).click();
    await page.getByRole("menuitem", { name: "Export WAV loop" }).click();
    await eventually(async () => {
      const all = await page.evaluate(() => window.__fake.calls.filter((c) => c.name === "exchange").map((c) => c.params));
      assert.deepEqual(all.slice(-2), [["midiImport"], ["wav", 8]]);
    });
    await page.done();
  });
});

describe("settings", () => {
  test("plug-in: skin, size, zoom, outputs, MIDI output, GM map and reset go through appAction", async () => {
    const page = await openPage({ state: makeState({ separateOutputs: false, midiOut: false }) });
    await page.getByRole("button", { name: "Settings" }).click();
    for (const [skin, name] of [["phosphor", "Phosphor"], ["caps", "Caps"], ["departures", "Departures"], ["walnut", "Walnut"]]) {
      await page.getByRole("radio", { name }).click();
      assert.equal(await page.evaluate(() => document.documentElement.dataset.skin), skin);
    }
    await page.getByLabel("Window size").selectOption({ label: "1440 \u00d7 900" });
    await page.getByRole("button", { name: "Zoom in" }).click();
    await page.getByRole("switch", { name: "Separate outputs" }).click();
    await page.getByRole("switch", { name: "MIDI output" }).click();
    await page.getByRole("switch", { name: "GM note map" }).click();
    assert.equal(await page.getByRole("switch", { name: "Start with the last session" }).count(), 0);
    assert.equal(await page.getByRole("button", { name: "Audio settings" }).count(), 0);
    await page.getByRole("button", { name: "Reset instrument" }).click();
    await page.getByRole("button", { name: "Confirm reset" }).click();
    await eventually(async () => assert.deepEqual((await calls(page, "appAction")).map((c) => c[0]), [
      'ui:{"iface":"phosphor"}', 'ui:{"iface":"caps"}', 'ui:{"iface":"departures"}', 'ui:{"iface":"walnut"}',
      "size:1440", "zoom:1.375", "outputs:1", "midiout:1", "gm:1", "reset"]));
    await page.done();
  });

  test("standalone: session, audio and state files, and no plug-in options", async () => {
    const state = makeState({ standalone: true, ui: { iface: "caps", startLast: true } });
    delete state.separateOutputs;
    delete state.midiOut;
    const page = await openPage({ state });
    assert.equal(await page.evaluate(() => document.documentElement.dataset.skin), "caps");
    await page.getByRole("button", { name: "Settings" }).click();
    assert.equal(await page.getByRole("switch", { name: "Separate outputs" }).count(), 0);
    assert.equal(await page.getByRole("switch", { name: "MIDI output" }).count(), 0);
    await page.getByRole("switch", { name: "Start with the last session" }).click();
    for (const b of ["Audio settings", "Save state", "Load state"]) await page.getByRole("button", { name: b }).click();
    await page.getByRole("button", { name: "Reset instrument" }).click();
    await page.getByRole("button", { name: "Cancel reset" }).click();
    await page.keyboard.press("Escape");
    await eventually(async () => assert.deepEqual((await calls(page, "appAction")).map((c) => c[0]),
      ['ui:{"startLast":false}', "audio", "save", "load"]));
    await page.done();
  });
});

describe("view state", () => {
  test("the open panel, page, voice and lane are stored and restored at load", async () => {
    const page = await openPage();
    await page.getByRole("tab", { name: "Sequencer" }).click();
    await page.getByRole("radio", { name: "33-48" }).click();
    await page.getByRole("button", { name: "Cowbell lane" }).click();
    // The view is stored on the page's timer after the last change: wait for the one with all three.
    await eventually(async () => {
      const v = JSON.parse((await calls(page, "viewState")).at(-1)?.[0] ?? "{}");
      assert.deepEqual([v.panel, v.page, v.lane], ["sequencer", 2, 10]);
    });
    const stored = (await calls(page, "viewState")).at(-1)[0];
    assert.ok(typeof stored === "string" && stored.length <= 512);
    await page.done();

    const again = await openPage({ state: makeState({ view: stored }) });
    assert.equal(await again.getByRole("tab", { name: "Sequencer" }).getAttribute("aria-selected"), "true");
    assert.ok(await again.getByRole("checkbox", { name: "Bass Drum step 33", exact: true }).isVisible());
    assert.equal(await again.locator(".vel-title").textContent(), "Cowbell velocity");
    await again.done();

    // A small window's page of voice strips comes back too; a page beyond the last shows the last.
    for (const [strips, shown] of [[2, "Metal Beat"], [1, "Maracas"], [7, "Guiro"]]) {
      const small = await openPage({ state: makeState({ view: JSON.stringify({ panel: "voices", strips }) }), viewport: { width: 576, height: 360 } });
      await frames(small, 2);
      assert.ok(await small.getByRole("button", { name: shown, exact: true }).isVisible(), `strips ${strips}`);
      await small.done();
    }
  });
});

describe("damaged input", () => {
  test("a state object with missing, wrong or huge members still gives a working page", async () => {
    const state = makeState({ view: "{not json", ui: "walnut", kits: { cur: 5, factory: "x", user: [1, "Ok"] } });
    delete state.seq.lo;
    state.seq.hi = [1, 2];                    // lane masks of the wrong length
    state.seq.length = new Array(14).fill(10000);  // a 10,000-step lane
    state.seq.vel = ["zz".repeat(64), 5];
    state.seq.bpm = "fast";
    state.params[0].value = NaN;
    state.params[1] = { id: 7 };
    const page = await openPage({ state });
    assert.equal(await page.getByLabel("Bass Drum length", { exact: true }).inputValue(), "63");
    await tick(page, null);
    await tick(page, { pos: "x", playing: "yes", params: { bd_tune: "0.5", sd_tune: NaN, nope: 1 }, hits: -1, peak: NaN, kit: [] });
    await tick(page, { pos: new Array(10000).fill(9999), bpm: Infinity, upd: 5 });
    await page.getByRole("tab", { name: "Sequencer" }).click();
    await page.getByRole("checkbox", { name: "Bass Drum step 1", exact: true }).click();
    await eventually(async () => {
      const lane = (await calls(page, "seqLane")).at(-1);
      assert.deepEqual(lane.slice(0, 5), [0, 1, 1, 64, 3]);
      assert.equal(lane[7], "6e".repeat(64));
    });
    assert.deepEqual(page.errors, []);
    await page.done();
  });

  test("a state object without \"seq\" and damaged replies keep the page working", async () => {
    const state = makeState();
    delete state.seq;
    const answers = {
      kits: "() => ({ msg: 12, cur: null, factory: null })",
      exchange: "() => 'nonsense'",
      rhythmLanes: "() => ({ lanes: 'x' })",
      voiceWave: "() => ({ ms: 'long', y: [NaN, 'a', 3] })",
    };
    const page = await openPage({ state, answers });
    await page.getByRole("button", { name: "Next kit" }).click();
    await page.getByRole("button", { name: "File menu" }).click();
    await page.getByRole("menuitem", { name: "Import MIDI pattern" }).click();
    await page.getByRole("tab", { name: "Effects" }).click();
    await page.getByRole("button", { name: "Rhythm to lanes" }).click();
    await page.getByRole("tab", { name: "Sequencer" }).click();
    await page.getByRole("checkbox", { name: "Hi-Hat step 2", exact: true }).click();
    await eventually(async () => assert.deepEqual((await calls(page, "seqLane")).at(-1).slice(0, 5), [3, 2, 0, 16, 3]));
    assert.equal(await page.locator(".kit-name").textContent(), "Factory Tamboro");
    assert.deepEqual(page.errors, []);
    await page.done();
  });
});
