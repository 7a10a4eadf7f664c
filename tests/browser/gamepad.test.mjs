// Game controllers in the page, through the Gamepad API, mapped as in the
// window: headless Chromium has no pad, so the page's navigator.getGamepads
// and its connection events are faked before the module starts.  One pad is
// there when the game starts, a second one arrives later; the stick moves
// the mouse driver's pointer, the triggers are its buttons from half travel,
// the buttons are the game's keys, and pulling a pad out is harmless.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageAndBrowser } from './browser.mjs';

const held = pageAndBrowser(process.env.SKYVOX_WEB_DIR);

// Pads of the Gamepad API's standard layout, as a browser shows them: 4
// axes, 17 buttons (6 and 7 the triggers, pressed from the browser's own
// small threshold), a timestamp that moves when anything changes.
function fakeGamepads() {
  const pads = [null, null, null, null];
  navigator.getGamepads = () => pads.slice();
  const announce = (type, pad) => {
    const event = new Event(type);
    Object.defineProperty(event, 'gamepad', { value: pad, configurable: true });
    window.dispatchEvent(event);
  };
  window.pads = {
    plug(index, quietly) {
      pads[index] = { id: `Test pad ${index}`, index, connected: true, mapping: 'standard', timestamp: performance.now(),
                      axes: [0, 0, 0, 0],
                      buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })) };
      if (!quietly) announce('gamepadconnected', pads[index]);
    },
    unplug(index) {
      const pad = pads[index];
      pad.connected = false;
      pads[index] = null;
      announce('gamepaddisconnected', pad);
    },
    set(index, { axes = {}, buttons = {} }) {
      const pad = pads[index];
      for (const [axis, value] of Object.entries(axes)) pad.axes[axis] = value;
      for (const [button, value] of Object.entries(buttons))
        pad.buttons[button] = { pressed: value > 0.1, touched: value > 0, value };
      pad.timestamp = performance.now();
    },
  };
  // The first pad is there before the page starts, announced to no one.
  window.pads.plug(0, true);
}

// Standard layout numbers.
const South = 0, LeftTrigger = 6, RightTrigger = 7, Start = 9, LeftX = 0, LeftY = 1;

test('game controllers steer, press the keys and come and go', async () => {
  const tab = await held.browser.context.newPage();
  const pageErrors = [];
  tab.on('pageerror', (error) => { if (error.message !== 'ExitStatus') pageErrors.push(error.message); });
  const pointer = () => tab.evaluate(() => skyvox.pointer());
  const set = (index, change) => tab.evaluate(([i, c]) => pads.set(i, c), [index, change]);
  // Waits for the pointer the mapping should give, and then shows the one
  // there is (a poll is due every few milliseconds).
  const expectPointer = async (expected, why) => {
    await tab.waitForFunction((e) => {
      const p = skyvox.pointer();
      return p.x === e.x && p.y === e.y && p.buttons === e.buttons;
    }, expected, { timeout: 3000 }).catch(() => {});
    assert.deepEqual(await pointer(), expected, why);
  };
  const tap = async (index, button) => {
    await set(index, { buttons: { [button]: 1 } });
    await tab.waitForTimeout(150);
    await set(index, { buttons: { [button]: 0 } });
  };
  try {
    await tab.addInitScript(fakeGamepads);
    await tab.goto(held.served.url);
    await tab.click('#start');
    await tab.waitForFunction(() => skyvox.frames > 0, null, { timeout: 20000 });
    // The intro, then the pad's south button (fire, a space) ends it: the
    // game's view and cockpit light up most of the screen.
    await tab.waitForTimeout(1000);
    await tap(0, South);
    await tab.waitForFunction(() => {
      const canvas = document.getElementById('screen');
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let lit = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] || data[i + 1] || data[i + 2]) lit++;
      return lit >= 320 * 200 / 2;
    }, null, { timeout: 20000, polling: 250 });
    await expectPointer({ x: 320, y: 100, buttons: 0 }, 'the game starts with the pointer at its neutral point');

    // The stick: its rest (and the dead zone around it) is the neutral
    // point, its full travel the distance from there to the range's right
    // and lower ends (the game's range is 0 to 630 by 0 to 199).
    const stick = [
      { axes: [1, 0], x: 630, y: 100 },
      { axes: [1, -1], x: 630, y: 1 },
      { axes: [-1, 1], x: 10, y: 199 },
      { axes: [0.2, -0.2], x: 320, y: 100 },  // 6553 of 32767: inside 8000
      { axes: [0, 1], x: 320, y: 199 },
      { axes: [0, 0], x: 320, y: 100 },
    ];
    for (const { axes, x, y } of stick) {
      await set(0, { axes: { [LeftX]: axes[0], [LeftY]: axes[1] } });
      await expectPointer({ x, y, buttons: 0 }, `the stick at ${axes}`);
    }
    // The triggers, left descends (button 1), right climbs (button 2), from
    // half travel: a trigger the browser calls pressed at a third is not.
    const triggers = [
      { left: 0.3, right: 0.9, buttons: 2 },
      { left: 0.7, right: 0.9, buttons: 3 },
      { left: 0.7, right: 0.45, buttons: 1 },
      { left: 0, right: 0, buttons: 0 },
    ];
    for (const { left, right, buttons } of triggers) {
      await set(0, { buttons: { [LeftTrigger]: left, [RightTrigger]: right } });
      await expectPointer({ x: 320, y: 100, buttons }, `the triggers at ${left} and ${right}`);
    }

    // A second pad plugged in later works too; the first one pulled out
    // with its stick pushed and a trigger held leaves the game running and
    // the pointer to the others.
    await tab.evaluate(() => pads.plug(1));
    // SDL reads the new pad's axes at rest once before they move.
    await tab.waitForTimeout(300);
    await set(1, { axes: { [LeftX]: -1 } });
    await expectPointer({ x: 10, y: 100, buttons: 0 }, 'the hot-plugged pad steers');
    await set(1, { axes: { [LeftX]: 0 } });
    await expectPointer({ x: 320, y: 100, buttons: 0 }, 'and lets go');
    await set(0, { axes: { [LeftX]: 1 }, buttons: { [LeftTrigger]: 1 } });
    await expectPointer({ x: 630, y: 100, buttons: 1 }, 'the first pad still steers');
    await tab.evaluate(() => pads.unplug(0));
    await expectPointer({ x: 320, y: 100, buttons: 0 }, 'a pad pulled out lets go of the pointer and its trigger');
    assert.equal(await tab.evaluate(() => skyvox.state), 'running', 'a pad pulled out ends nothing');
    // Start is Escape: with the mouse free it ends the game.
    await tap(1, Start);
    await tab.waitForFunction(() => skyvox.state === 'ended', null, { timeout: 20000 });
    assert.equal(await tab.evaluate(() => skyvox.status), 0);
    assert.deepEqual(pageErrors, []);
    assert.deepEqual(await tab.evaluate(() => skyvox.errors), []);
  } finally {
    await tab.close();
  }
});
