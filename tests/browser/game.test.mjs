// The whole game in the page, in headless Chromium, live, as a player opens
// it: "Click to start", the intro on the canvas, a key ends it, keys steer,
// the frame rate holds at the clock's 18.2, and the music's audio context
// runs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import zlib from 'node:zlib';
import { pageAndBrowser } from './browser.mjs';

const page = process.env.SKYVOX_WEB_DIR;
const held = pageAndBrowser(page);

// How many pixels of the canvas are not black, and a digest of them.
function readCanvas(tab) {
  return tab.evaluate(() => {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let lit = 0, digest = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (data[i] || data[i + 1] || data[i + 2]) lit++;
      digest = (digest * 31 + data[i] + data[i + 1] * 7 + data[i + 2] * 13) >>> 0;
    }
    return { lit, digest, width: canvas.width, height: canvas.height };
  });
}

// A PNG of 8-bit colour indices as the screenshots are: its size, palette
// and pixels (rows of filter 0, the only one such a file needs).
function readIndexedPng(file) {
  assert.ok(file.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])), 'a PNG');
  let width = 0, height = 0, palette = null;
  const packed = [];
  for (let at = 8; at < file.length;) {
    const length = file.readUInt32BE(at), type = file.toString('latin1', at + 4, at + 8);
    const data = file.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      assert.deepEqual([...data.subarray(8, 13)], [8, 3, 0, 0, 0], 'indexed colour, 8 bits');
    }
    if (type === 'PLTE') palette = data;
    if (type === 'IDAT') packed.push(data);
    at += 12 + length;
  }
  const rows = zlib.inflateSync(Buffer.concat(packed));
  const pixels = new Uint8Array(width * height);
  for (let y = 0; y < height; y++) {
    assert.equal(rows[y * (width + 1)], 0, `row ${y}: filter 0`);
    pixels.set(rows.subarray(y * (width + 1) + 1, (y + 1) * (width + 1)), y * width);
  }
  return { width, height, palette, pixels };
}

// The text mode's first rows as the canvas shows them: 80 cells of 8 x 8
// pixels, each blank (null) or lit in one of the 16 text colours (named),
// up to the last lit cell of its row.
const textColours = {
  '0,0,170': 'blue', '0,170,0': 'green', '0,170,170': 'cyan', '170,0,0': 'red', '170,0,170': 'magenta',
  '170,85,0': 'brown', '170,170,170': 'white', '85,85,85': 'dark grey', '85,85,255': 'bright blue',
  '85,255,85': 'bright green', '85,255,255': 'bright cyan', '255,85,85': 'bright red', '255,85,255': 'bright magenta',
  '255,255,85': 'yellow', '255,255,255': 'bright white',
};
async function textRows(tab, count) {
  const { width, height, data } = await tab.evaluate(() => {
    const canvas = document.getElementById('screen');
    return { width: canvas.width, height: canvas.height,
             data: [...canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data] };
  });
  assert.deepEqual([width, height], [640, 200], 'the text mode is 80 cells of 8 pixels across');
  const rows = [];
  for (let row = 0; row < count; row++) {
    const cells = [];
    for (let column = 0; column < 80; column++) {
      const lit = new Set();
      for (let y = row * 8; y < row * 8 + 8; y++)
        for (let x = column * 8; x < column * 8 + 8; x++) {
          const i = (y * width + x) * 4;
          const colour = `${data[i]},${data[i + 1]},${data[i + 2]}`;
          if (colour !== '0,0,0') lit.add(textColours[colour] || colour);
        }
      assert.ok(lit.size <= 1, `cell ${row},${column} has one colour, not ${[...lit]}`);
      cells.push(lit.size ? [...lit][0] : null);
    }
    while (cells.length && cells[cells.length - 1] === null) cells.pop();
    rows.push(cells);
  }
  return rows;
}

test('live, as a player opens the page', async (t) => {
  const tab = await held.browser.context.newPage();
  const pageErrors = [];
  // Emscripten ends a program by unwinding with a thrown ExitStatus.
  tab.on('pageerror', (error) => { if (error.message !== 'ExitStatus') pageErrors.push(error.message); });
  try {
    // Every tone the page starts, counted.
    await tab.addInitScript(() => {
      window.tonesStarted = 0;
      const start = OscillatorNode.prototype.start;
      OscillatorNode.prototype.start = function(...args) {
        window.tonesStarted++;
        return start.apply(this, args);
      };
    });
    await tab.goto(held.served.url);
    assert.equal((await tab.textContent('#start')).trim(), 'Click to start');
    await tab.waitForTimeout(300);
    assert.equal(await tab.evaluate(() => skyvox.state), 'waiting', 'nothing runs before the click');
    const box = await tab.evaluate(() => {
      const r = document.getElementById('screen').getBoundingClientRect();
      return { width: r.width, height: r.height };
    });
    assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.01, `the canvas shows at 4:3, not ${box.width}x${box.height}`);

    const clickedAt = await tab.evaluate(() => performance.now());
    await tab.click('#start');
    await tab.waitForFunction(() => skyvox.frames > 0, null, { timeout: 20000 });
    const firstFrameAt = await tab.evaluate(() => skyvox.firstFrameAt);
    t.diagnostic(`first picture ${(firstFrameAt - clickedAt).toFixed(0)} ms after the click`);
    let intro = await readCanvas(tab);
    for (let i = 0; i < 40 && intro.lit === 0; i++) {
      await tab.waitForTimeout(250);
      intro = await readCanvas(tab);
    }
    assert.ok(intro.lit > 0, 'the intro shows a card');
    assert.deepEqual([intro.width, intro.height], [320, 200]);
    const audio = await tab.evaluate(() => {
      const context = skyvox.module && skyvox.module.SDL2 && skyvox.module.SDL2.audioContext;
      return context ? context.state : 'none';
    });
    assert.equal(audio, 'running', 'the music plays');
    // The game folder: read-only but for MSE.CFG, which the session may
    // rewrite in memory.
    const writable = await tab.evaluate(() => ['Test.avi', 'vx.gdm', 'SB16.MSE', 'MSE.CFG'].map(
      (name) => (skyvox.module.FS.stat('/game/' + name).mode & 0o222) !== 0));
    assert.deepEqual(writable, [false, false, false, true]);

    await tab.keyboard.press('Space');
    // The game's picture, once its world is built: sky, land and cockpit
    // light up most of the screen.
    let flying = await readCanvas(tab);
    for (let i = 0; i < 60 && flying.lit < 320 * 200 / 2; i++) {
      await tab.waitForTimeout(250);
      flying = await readCanvas(tab);
    }
    assert.ok(flying.lit >= 320 * 200 / 2, `the game shows its view and cockpit (${flying.lit} pixels lit)`);
    assert.notEqual(flying.digest, intro.digest);
    // Paced by the clock: never faster than its 18.2 ticks a second, and
    // never so slow that a frame takes two ticks or more.
    const cdp = await held.browser.context.newCDPSession(tab);
    await cdp.send('Performance.enable');
    const busy = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
    const busyBefore = await busy(), wallBefore = Date.now();
    await tab.waitForTimeout(2500);
    t.diagnostic(`the tab's main thread busy ${(100 * (await busy() - busyBefore) / ((Date.now() - wallBefore) / 1000)).toFixed(0)} % while flying`);
    const fps = await tab.evaluate(() => skyvox.fps());
    t.diagnostic(`frames a second while flying: ${fps.toFixed(1)}`);
    assert.ok(fps > 9.1 && fps < 19.5, `frames a second while flying: ${fps}`);
    for (let i = 0; i < 6; i++) await tab.keyboard.press('4');
    await tab.waitForTimeout(500);
    const turned = await readCanvas(tab);
    assert.notEqual(turned.digest, flying.digest, 'keys steer');
    assert.equal(await tab.evaluate(() => skyvox.state), 'running');
    // The module's memory, the whole run's, within a program's 64 MB.
    const memory = await tab.evaluate(() => skyvox.module.HEAPU8.length);
    t.diagnostic(`the module's memory ${(memory / 1048576).toFixed(0)} MiB`);
    assert.ok(memory <= 64 * 1048576, `the module's memory: ${memory} bytes`);
    // The window's own keys, none passed to the game: F9, F10, F11 step the
    // music's volume and mute it (the title tells), Alt+Enter fullscreen and
    // back, F12 downloads the picture the canvas shows.
    const titles = [];
    for (const key of ['F9', 'F10', 'F11', 'F11']) {
      await tab.keyboard.press(key);
      titles.push(await tab.title());
    }
    const volume = Number(titles[0].match(/volume (\d+)%/)?.[1]);
    assert.deepEqual(titles, [`skyvox - volume ${volume}%`, `skyvox - volume ${Math.min(100, volume + 10)}%`,
                              'skyvox - muted', `skyvox - volume ${Math.min(100, volume + 10)}%`]);
    await tab.keyboard.press('Alt+Enter');
    await tab.waitForFunction(() => document.fullscreenElement === document.documentElement, null, { timeout: 5000 });
    await tab.keyboard.press('Alt+Enter');
    await tab.waitForFunction(() => document.fullscreenElement === null, null, { timeout: 5000 });
    const [download, shown] = await Promise.all([
      tab.waitForEvent('download'),
      // The key and the canvas read in one turn, with the game held.
      tab.evaluate(() => {
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F12', code: 'F12' }));
        const canvas = document.getElementById('screen');
        return [...canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data];
      }),
    ]);
    assert.equal(download.suggestedFilename(), 'skyvox0001.png');
    const png = readIndexedPng(fs.readFileSync(await download.path()));
    assert.deepEqual([png.width, png.height], [320, 200]);
    let differing = 0;
    for (let i = 0; i < 320 * 200; i++)
      for (let k = 0; k < 3; k++) if (png.palette[png.pixels[i] * 3 + k] !== shown[i * 4 + k]) differing++;
    assert.equal(differing, 0, 'the screenshot is the picture on the canvas');
    assert.equal(await tab.evaluate(() => skyvox.state), 'running');
    // The beep: the game's key ring holds 15 keys; more at once overflow it,
    // and each key lost beeps, as a Web Audio tone.
    await tab.evaluate(() => {
      for (let i = 0; i < 20; i++) window.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', code: 'KeyZ' }));
      window.dispatchEvent(new KeyboardEvent('keyup', { key: 'z', code: 'KeyZ' }));
    });
    await tab.waitForFunction(() => skyvox.beeps > 0, null, { timeout: 5000 });
    assert.equal(await tab.evaluate(() => window.tonesStarted), await tab.evaluate(() => skyvox.beeps));
    // The captured mouse: a click captures it (and presses no button), its
    // movement moves the driver's pointer, Escape lets it go without ending
    // the game, and the pointer is back at the neutral point.
    const centre = await tab.evaluate(() => skyvox.pointer());
    await tab.mouse.move(480, 360);
    await tab.mouse.down();
    await tab.waitForFunction(() => document.pointerLockElement === document.getElementById('screen'), null, { timeout: 5000 });
    assert.equal((await tab.evaluate(() => skyvox.pointer())).buttons, 0, 'the capturing click is no press');
    await tab.mouse.up();
    await tab.evaluate(() => {
      window.moved = 0;
      document.addEventListener('mousemove', (event) => { window.moved += event.movementX; });
    });
    await tab.mouse.move(560, 360, { steps: 4 });
    await tab.waitForFunction(() => window.moved !== 0, null, { timeout: 5000 });
    const moved = await tab.evaluate(() => window.moved), pointed = await tab.evaluate(() => skyvox.pointer());
    assert.equal(Math.sign(pointed.x - centre.x), Math.sign(moved), `the pointer follows the mouse: ${JSON.stringify([centre, pointed, moved])}`);
    await tab.mouse.down({ button: 'right' });
    assert.equal((await tab.evaluate(() => skyvox.pointer())).buttons, 2, 'a captured click is a press');
    await tab.mouse.up({ button: 'right' });
    await tab.keyboard.press('Escape');
    await tab.waitForFunction(() => document.pointerLockElement === null, null, { timeout: 5000 });
    await tab.waitForTimeout(300);
    assert.equal(await tab.evaluate(() => skyvox.state), 'running', 'the first Escape only lets the mouse go');
    assert.deepEqual(await tab.evaluate(() => skyvox.pointer()), { x: 320, y: 100, buttons: 0 });
    // Escape with the mouse free ends the game, and the page offers another
    // run.
    await tab.keyboard.press('Escape');
    await tab.waitForFunction(() => skyvox.state === 'ended', null, { timeout: 20000 });
    assert.equal(await tab.evaluate(() => skyvox.status), 0);
    assert.match(await tab.textContent('#start'), /Click to play again/);
    // The farewell in the text mode shows on the canvas, as in a window
    // without a terminal.
    assert.deepEqual(await textRows(tab, 2), [
      [...'Thanks for playing '].map((c) => c === ' ' ? null : 'white').concat([...'Vantorex'].map(() => 'bright red')),
      [...'(Let me say that the pigs catched me today so: FTP forever.)'].map((c) => c === ' ' ? null : 'dark grey'),
    ]);
    assert.deepEqual(pageErrors, []);
  } finally {
    await tab.close();
  }
});
