// The page's package holds the game folder's files as the native build
// makes them: the asset makers compiled to WebAssembly (and run under node
// at build time) write the same clip, music, driver files and MSE.CFG.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

const page = process.env.SKYVOX_WEB_DIR;
const native = process.env.SKYVOX_NATIVE_BIN;
const metadata = JSON.parse(fs.readFileSync(path.join(page, 'skyvox.data.js.metadata'), 'utf8'));
const data = fs.readFileSync(path.join(page, 'skyvox.data'));

const expected = ['Test.avi', 'vx.gdm', 'GUS.MSE', 'SB1X.MSE', 'SB2X.MSE', 'SBPRO.MSE', 'SB16.MSE', 'PAS.MSE',
                  'MSE.CFG'];

test('the package holds the game folder, in /game', () => {
  assert.deepEqual(metadata.files.map((f) => f.filename).sort(), expected.map((name) => '/game/' + name).sort());
});

for (const name of expected) {
  test(`${name} equals the native build's`, () => {
    const entry = metadata.files.find((f) => f.filename === '/game/' + name);
    assert.ok(entry, name);
    const packed = data.subarray(entry.start, entry.end);
    const made = fs.readFileSync(path.join(native, name));
    assert.ok(made.length > 0);
    assert.ok(packed.equals(made), `${name}: ${packed.length} bytes packed, ${made.length} made natively`);
  });
}
