// worlddump compiled to WebAssembly and run in Chromium prints the same
// bytes as the native program for the same clock and altitude: the world,
// its float tables and its random numbers are the same game on both.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { pageAndBrowser } from './browser.mjs';

const page = process.env.SKYVOX_WEB_DIR;
const native = path.join(process.env.SKYVOX_NATIVE_BIN || '', 'worlddump');

const held = pageAndBrowser(page);

function nativeDump(clock, altitude) {
  const args = altitude === null ? [] : ['--altitude', String(altitude)];
  return execFileSync(native, args, { env: { ...process.env, SKYVOX_CLOCK: clock }, maxBuffer: 64 << 20 });
}

async function webDump(clock, altitude) {
  const tab = await held.browser.context.newPage();
  try {
    const query = new URLSearchParams({ clock });
    if (altitude !== null) query.set('altitude', String(altitude));
    await tab.goto(`${held.served.url}worlddump.html?${query}`);
    await tab.waitForFunction(() => window.worlddump, null, { timeout: 60000 });
    const result = await tab.evaluate(() => window.worlddump);
    assert.equal(result.status, 0, result.stderr);
    return Buffer.from(result.stdout, 'base64');
  } finally {
    await tab.close();
  }
}

const cases = [
  { clock: '12:00:00.00', altitude: null },
  { clock: '00:00:00.00', altitude: -1019 },
  { clock: '07:31:12.45', altitude: 100 },
  { clock: '23:59:59.99', altitude: 619 },
];

const seen = new Set();
for (const { clock, altitude } of cases) {
  test(`clock ${clock}, altitude ${altitude ?? 'none'}`, async () => {
    const expected = nativeDump(clock, altitude);
    const actual = await webDump(clock, altitude);
    assert.ok(expected.length > 100000, 'the native dump is whole');
    assert.ok(actual.equals(expected), `the page's ${actual.length} bytes differ from the native ${expected.length}`);
    seen.add(expected.toString('latin1'));
  });
}

test('the cases build different worlds', () => {
  assert.equal(seen.size, cases.length);
});
