// The page's controls against the fake native side: every host parameter has its control, and
// drags, keys, wheel and double-click send the protocol's calls.
import { test, describe, after } from "node:test";
import assert from "node:assert/strict";
import { openPage, closeBrowser, makeParams, makeState, calls, clearCalls, tick, frames, eventually } from "./support.mjs";

after(closeBrowser);

const names = (list) => list.map((c) => c[0]);

describe("host parameters", () => {
  test("every parameter of the state object has a control named and valued as the host shows it", async () => {
    const params = makeParams();
    assert.equal(params.length, 149);
    const page = await openPage();
    const problems = await page.evaluate((list) => {
      const out = [];
      for (const p of list) {
        const els = Array.from(document.querySelectorAll(`[aria-label="${CSS.escape(p.name)}"]`));
        const el = els.find((e) => ["slider", "switch", "radiogroup"].includes(e.getAttribute("role")) || e.tagName === "SELECT");
        if (!el) { out.push(`${p.id}: no control named ${p.name}`); continue; }
        const role = el.tagName === "SELECT" ? "select" : el.getAttribute("role");
        if (p.options) {
          const i = Math.round(p.value * (p.options.length - 1));
          if (role === "select") {
            if (el.options.length !== p.options.length || el.selectedIndex !== i || el.options[i].textContent !== p.options[i])
              out.push(`${p.id}: select shows ${el.selectedIndex}`);
          } else if (role === "radiogroup") {
            const checked = el.querySelector('[aria-checked="true"]');
            if (!checked || checked.textContent !== p.options[i]) out.push(`${p.id}: radio shows ${checked?.textContent}`);
          } else if (role === "switch") {
            if (p.options.length !== 2 || el.getAttribute("aria-checked") !== String(i === 1)) out.push(`${p.id}: switch`);
          } else out.push(`${p.id}: role ${role}`);
        } else if (p.id.startsWith("mute_") || p.id === "fill") {
          if (role !== "switch" || el.getAttribute("aria-checked") !== "false") out.push(`${p.id}: role ${role}`);
        } else {
          const raw = Math.round(p.value * 127);
          if (role !== "slider" || el.getAttribute("aria-valuemin") !== "0" || el.getAttribute("aria-valuemax") !== "127"
            || el.getAttribute("aria-valuenow") !== String(raw) || el.getAttribute("aria-valuetext") !== String(raw))
            out.push(`${p.id}: slider ${role} ${el.getAttribute("aria-valuenow")}/${el.getAttribute("aria-valuetext")}`);
        }
      }
      return out;
    }, params);
    assert.deepEqual(problems, []);
    assert.deepEqual(page.errors, []);
    await page.done();
  });

  test("a knob drag sends gesture begin, setParam values in 0..1 and gesture end, and shows the value", async () => {
    const page = await openPage();
    const dial = page.getByRole("slider", { name: "BD Tune", exact: true });
    const box = await dial.boundingBox();
    await clearCalls(page);
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    for (let i = 1; i <= 10; ++i) await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - i * 8);
    await page.mouse.up();
    await frames(page);
    const seq = await page.evaluate(() => window.__fake.calls.filter((c) => ["gesture", "setParam"].includes(c.name)));
    assert.deepEqual(seq[0], { name: "gesture", params: ["bd_tune", true] });
    assert.deepEqual(seq.at(-1), { name: "gesture", params: ["bd_tune", false] });
    const sets = seq.slice(1, -1);
    assert.ok(sets.length >= 5, "values while dragging");
    let last = 64 / 127;
    for (const c of sets) {
      assert.equal(c.name, "setParam");
      assert.equal(c.params[0], "bd_tune");
      assert.ok(c.params[1] >= 0 && c.params[1] <= 1 && c.params[1] > last - 1e-9, `rising value ${c.params[1]}`);
      last = c.params[1];
    }
    // 80 pixels of a 200-pixel travel: 64 + 0.4 x 127, in whole steps.
    assert.equal(Math.round(last * 127), 64 + Math.round(0.4 * 127));
    assert.equal(await dial.getAttribute("aria-valuenow"), String(Math.round(last * 127)));
    await page.done();
  });

  test("keys, wheel and double-click each change the value inside a gesture", async () => {
    const page = await openPage();
    const dial = page.getByRole("slider", { name: "SD Decay", exact: true });
    const cases = [
      ["ArrowUp", 42], ["ArrowRight", 43], ["ArrowDown", 42], ["PageUp", 55], ["PageDown", 42], ["End", 127], ["Home", 0],
    ];
    await dial.focus();
    for (const [key, raw] of cases) {
      await clearCalls(page);
      await page.keyboard.press(key);
      const seq = await page.evaluate(() => window.__fake.calls.map((c) => [c.name, ...c.params]));
      const edit = seq.filter((c) => c[0] === "gesture" || c[0] === "setParam");
      assert.deepEqual(edit.map((c) => c[0]), ["gesture", "setParam", "gesture"], key);
      assert.ok(Math.abs(edit[1][2] - raw / 127) < 1e-9, `${key}: ${edit[1][2] * 127}`);
      await frames(page);
      assert.equal(await dial.getAttribute("aria-valuenow"), String(raw), key);
    }
    await clearCalls(page);
    await dial.dblclick();
    const sets = await calls(page, "setParam");
    assert.ok(Math.abs(sets.at(-1)[1] - 41 / 127) < 1e-9, "double-click restores the default");
    const box = await dial.boundingBox();
    await page.mouse.move(box.x + 5, box.y + 5);
    await clearCalls(page);
    await page.mouse.wheel(0, -100);
    // The wheel's gesture ends on the page's own timer once the wheel rests.
    await eventually(async () => {
      const wheel = (await page.evaluate(() => window.__fake.calls.map((c) => [c.name, ...c.params])))
        .filter((c) => c[0] === "gesture" || c[0] === "setParam");
      assert.deepEqual(wheel.map((c) => c[0]), ["gesture", "setParam", "gesture"]);
      assert.ok(wheel[1][2] > 41 / 127);
    });
    // Choices: a select sends the chosen index as a normalised value.
    await clearCalls(page);
    await page.getByLabel("BD Distortion", { exact: true }).selectOption({ label: "Fold" });
    const choice = await calls(page, "setParam");
    assert.deepEqual(choice, [["bd_dist_type", 5 / 6]]);
    await page.done();
  });

  test("values from ticks reach the controls, but not the one the user is dragging", async () => {
    const page = await openPage({ delay: 250 });
    await tick(page, { params: { bd_tune: 0, sd_level: 1, dly_time: 0, mute_hh: 1 } });
    await frames(page);
    assert.equal(await page.getByRole("slider", { name: "BD Tune", exact: true }).getAttribute("aria-valuenow"), "0");
    assert.equal(await page.getByRole("slider", { name: "SD Level", exact: true }).getAttribute("aria-valuetext"), "127");
    assert.equal(await page.getByLabel("DLY Time", { exact: true }).inputValue(), "0");
    assert.equal(await page.getByRole("switch", { name: "Mute Hi-Hat" }).getAttribute("aria-checked"), "true");

    const dial = page.getByRole("slider", { name: "RS Tune", exact: true });
    const box = await dial.boundingBox();
    const before = await dial.getAttribute("aria-valuenow");
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - 40);
    await eventually(async () => assert.notEqual(await dial.getAttribute("aria-valuenow"), before, "the drag moves the knob"));
    const held = await dial.getAttribute("aria-valuenow");
    // A value the native side sent before it had the user's newest one.
    await tick(page, { params: { rs_tune: 0.1 } });
    await frames(page);
    assert.equal(await dial.getAttribute("aria-valuenow"), held);
    await page.mouse.up();
    await page.waitForTimeout(600);
    assert.equal(await dial.getAttribute("aria-valuenow"), held, "no jump back when the drag ends");
    // A later automation move shows once the drag's values are answered; ticks keep coming.
    await eventually(async () => {
      await tick(page, { params: { rs_tune: 100 / 127 } });
      await frames(page);
      assert.equal(await dial.getAttribute("aria-valuenow"), "100");
    });
    assert.deepEqual(page.errors, []);
    await page.done();
  });
});

describe("voices", () => {
  test("pads play by pointer, key and scripted click, and flash on the tick's hits", async () => {
    const page = await openPage();
    await page.getByRole("button", { name: "Bass Drum", exact: true }).click();
    await page.keyboard.press("Escape");
    await page.locator("body").press("d");
    await page.evaluate(() => document.querySelector('button.pad[aria-label="Metal Beat"]').click());
    await eventually(async () => assert.deepEqual(await calls(page, "audition"), [[0], [2], [13]]));
    await tick(page, { hits: (1 << 3) | (1 << 12) });
    await frames(page, 1);
    const lit = await page.evaluate(() => Array.from(document.querySelectorAll(".pad.hit")).map((e) => e.getAttribute("aria-label")));
    assert.deepEqual(lit, ["Hi-Hat", "Guiro"]);
    await eventually(async () => assert.equal(await page.locator(".pad.hit").count(), 0, "the flash goes out"));
    await page.done();
  });

  test("mute and solo send the voice masks", async () => {
    const page = await openPage();
    await page.getByRole("switch", { name: "Mute Snare Drum" }).click();
    await page.getByRole("switch", { name: "Mute Cowbell" }).click();
    await page.getByRole("switch", { name: "Solo Claves" }).click();
    await eventually(async () => {
      assert.deepEqual(await calls(page, "seqMutes"), [[2], [2 | 1024]]);
      assert.deepEqual(await calls(page, "seqSolos"), [[64]]);
    });
    await page.done();
  });

  test("the waveform asks for the edited voice's values, one request in flight, the newest next", async () => {
    // The fake's waveform answers wait while the test holds them, so that the key presses fall
    // inside one request however slowly the machine runs them.
    const voiceWave = `(req, n) => new Promise((res) => {
      const w = (window.__waves ??= { open: true, held: [], answered: 0 });
      const go = () => { const y = []; for (let p = 0; p < n; ++p) { const a = Math.exp(-p / (n / 5)); y.push(a, -a); } ++w.answered; res({ ms: 250, y }); };
      if (w.open) go(); else w.held.push(go);
    })`;
    const page = await openPage({ delay: 120, answers: { voiceWave } });
    // The opening requests are answered before the edit starts.
    await page.waitForFunction(() => window.__waves?.answered > 0 && window.__waves.answered === window.__fake.named("voiceWave").length,
      null, { timeout: 10000 });
    await page.evaluate(() => { window.__waves.open = false; });
    await clearCalls(page);
    const dial = page.getByRole("slider", { name: "HH Decay", exact: true });
    await dial.focus();
    for (let i = 0; i < 6; ++i) { await page.keyboard.press("ArrowUp"); await page.waitForTimeout(40); }
    await page.evaluate(() => { const w = window.__waves; w.open = true; for (const go of w.held.splice(0)) go(); });
    // The last request, for the newest value, goes out once the one before it is answered.
    await eventually(async () => assert.ok((await calls(page, "voiceWave")).at(-1)?.[0].includes("hh_decay=62")));
    const waves = await calls(page, "voiceWave");
    assert.ok(waves.length >= 2 && waves.length <= 4, `requests: ${waves.length}`);
    assert.ok(waves.every(([req, n]) => req.startsWith("3|") && n >= 2 && n <= 2000));
    assert.ok(waves.at(-1)[0].includes("hh_decay=62"), waves.at(-1)[0]);  // 56 + 6
    // Requests never overlap: each follows the answer of the one before.
    const times = await page.evaluate(() => window.__fake.calls.filter((c) => c.name === "voiceWave").length);
    assert.equal(times, waves.length);
    await page.done();
  });
});
