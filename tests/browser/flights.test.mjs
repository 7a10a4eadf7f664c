// The page is the same game as the native build: the native headless
// machine and the page, given the same clock, settings and script, write
// the same captures and transcript, byte for byte.
//  - The intro's cards and clip, a key that ends it, the game's first
//    pictures, a flight steered by keys.
//  - The whole mission of the native end-to-end tests: the script their
//    pilot records (three hits, the mission's end, a new game), with
//    captures just before and after each hit.
//  - The crash into the ridge of the native end-to-end tests, with captures
//    before the ridge, in the crash, the dialog and the new game.
// And a script the page cannot fetch ends the run as natively.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pageAndBrowser } from './browser.mjs';

const run = promisify(execFile);
const page = process.env.SKYVOX_WEB_DIR;
const native = process.env.SKYVOX_NATIVE_BIN;
const gameFiles = ['skyvox', 'tunegate', 'clipshow', 'Test.avi', 'vx.gdm', 'GUS.MSE', 'SB1X.MSE', 'SB2X.MSE',
                   'SBPRO.MSE', 'SB16.MSE', 'PAS.MSE', 'MSE.CFG'];

const held = pageAndBrowser(page);

async function inScratch(prefix, work) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  try {
    return await work(folder);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// The run as on the command line, in a game folder of the native build.
function nativeRun({ clock, script, args = [] }) {
  return inScratch('skyvox-native-', async (folder) => {
    for (const name of gameFiles) fs.copyFileSync(path.join(native, name), path.join(folder, name));
    for (const name of ['skyvox', 'tunegate', 'clipshow']) fs.chmodSync(path.join(folder, name), 0o755);
    fs.writeFileSync(path.join(folder, 'input.txt'), script);
    fs.mkdirSync(path.join(folder, 'captures'));
    const { stdout } = await run('./skyvox', args, {
      cwd: folder,
      encoding: 'buffer',
      env: { ...process.env, SKYVOX_VIDEO: 'headless', SKYVOX_CLOCK: clock, SKYVOX_INPUT: 'input.txt',
             SKYVOX_CAPTURE: 'captures', SKYVOX_TRANSCRIPT: 'transcript.txt' },
      timeout: 120000,
      maxBuffer: 1 << 24,
    });
    const captures = {};
    for (const name of fs.readdirSync(path.join(folder, 'captures')))
      captures[name] = fs.readFileSync(path.join(folder, 'captures', name));
    return { captures, transcript: fs.readFileSync(path.join(folder, 'transcript.txt')), output: stdout.toString() };
  });
}

// The same run in a tab: the settings as URL parameters, the script fetched
// by the page from a URL this test answers.
async function pageRun({ clock, script, args = [] }) {
  const tab = await held.browser.context.newPage();
  try {
    await tab.route('**/input.txt', (route) => route.fulfill({ contentType: 'text/plain', body: script }));
    const query = new URLSearchParams({ SKYVOX_VIDEO: 'headless', SKYVOX_CLOCK: clock, SKYVOX_INPUT: 'input.txt',
                                        SKYVOX_CAPTURE: '/captures', SKYVOX_TRANSCRIPT: '/transcript.txt' });
    for (const option of args) query.append(option.replace(/^--/, ''), '');
    await tab.goto(`${held.served.url}?${query}`);
    await tab.waitForFunction(() => window.skyvox && window.skyvox.state === 'ended', null, { timeout: 120000 });
    const result = await tab.evaluate(() => ({ status: skyvox.status, errors: skyvox.errors,
                                               captures: skyvox.captures(), transcript: skyvox.transcript(),
                                               output: skyvox.output }));
    assert.equal(result.status, 0, result.errors.join('\n'));
    const captures = {};
    for (const [name, data] of Object.entries(result.captures)) captures[name] = Buffer.from(data, 'base64');
    return { captures, transcript: Buffer.from(result.transcript, 'base64'), output: result.output };
  } finally {
    await tab.close();
  }
}

// Both runs at once; the page's captures and transcript must be the native
// run's, byte for byte, and the captures the named ones; its standard output
// the native run's into a pipe (no terminal, so no colours).
async function sameInPageAndNatively(run, names) {
  const [expected, actual] = await Promise.all([nativeRun(run), pageRun(run)]);
  assert.deepEqual(Object.keys(expected.captures).sort(), names.map((name) => name + '.png').sort());
  assert.deepEqual(Object.keys(actual.captures).sort(), Object.keys(expected.captures).sort());
  for (const name of Object.keys(expected.captures))
    assert.ok(actual.captures[name].equals(expected.captures[name]), `${name} differs from the native capture`);
  assert.ok(actual.transcript.equals(expected.transcript), 'the transcripts differ');
  assert.equal(actual.output, expected.output, 'the standard output differs');
  return actual;
}

function distinctPictures(captures) {
  return new Set(Object.values(captures).map((png) => png.toString('base64'))).size;
}

function count(text, part) {
  return text.split(part).length - 1;
}

test('the intro, its end by a key, the game\'s first pictures, keys that turn, fire and descend', async () => {
  // The intro's first card, the clip, a key that ends the intro, the game's
  // first picture, a turn and a step forward, a shot, and a descent to the
  // ground.
  const script = [
    '2 snap card', '20 snap clip', '40 key SPACE', '44 snap game', '44.2 key 4', '44.4 key 4', '44.6 key 8',
    '45 snap flown', '45.2 key SPACE', '45.4 snap fired', '45.6 type ++++++++++++', '48 snap low', '48.5 close', ''].join('\n');
  const actual = await sameInPageAndNatively({ clock: '12:00:00.00', script },
                                             ['card', 'clip', 'fired', 'flown', 'game', 'low']);
  assert.equal(distinctPictures(actual.captures), 6, 'the six moments show six pictures');
});

// The script that the mission test's pilot records while it flies the game
// in its own process (tests/game/firing_e2e_test.cpp), taken from the
// folder that the test keeps when asked.  Its game starts at once, as
// skyvox does without the intro beside it.
async function missionScript() {
  return inScratch('skyvox-pilot-', async (scratch) => {
    await run(path.join(native, 'game_e2e_tests'), ['--gtest_filter=SkyvoxMission.*'], {
      env: { ...process.env, TMPDIR: scratch, SKYVOX_KEEP_TEST_FILES: '1' },
      timeout: 120000,
      maxBuffer: 1 << 24,
    });
    const [owner] = fs.readdirSync(scratch);
    return fs.readFileSync(path.join(scratch, owner, 'skyvox-mission', 'input.txt'), 'utf8');
  });
}

test('the recorded mission: three hits, the mission\'s end and a new game', async () => {
  const recorded = await missionScript();
  // A capture with the target in the sights just before each shot, and one
  // after it, when the hit has taken the target off the land.
  const shots = [...recorded.matchAll(/^([\d.]+) key SPACE$/gm)].map((m) => Number(m[1]));
  assert.equal(shots.length, 3, 'the pilot fires three times');
  const names = [];
  const snaps = shots.flatMap((time, i) => {
    names.push(`aim${i + 1}`, `hit${i + 1}`);
    return [`${(time - 0.02).toFixed(6)} snap aim${i + 1}`, `${(time + 0.5).toFixed(6)} snap hit${i + 1}`];
  });
  names.push('dialog');
  // A script's events are in time order (a stable sort keeps those of one
  // time in theirs).
  const time = (line) => Number(line.split(' ')[0]);
  const script = [...recorded.split('\n').filter((line) => line), ...snaps].sort((a, b) => time(a) - time(b));
  const actual = await sameInPageAndNatively(
    { clock: '12:00:00.00', args: ['--no-intro'], script: script.join('\n') + '\n' }, names);
  const transcript = actual.transcript.toString('latin1');
  assert.ok(count(transcript, 'Target terminated') >= 3, 'three hits');
  assert.ok(transcript.includes('DONE!') && transcript.includes(' Mission complete'), 'the mission ends');
  assert.equal(distinctPictures(actual.captures), names.length, 'every capture shows a picture of its own');
});

test('the crash into the ridge, its dialog and the new game', async () => {
  // The crash script of the native end-to-end tests (tests/game/e2e_test.cpp),
  // with captures flying into the ridge and in the crash.
  const script = ['0.5 snap first', '1 buttons 1 0', '5 buttons 0 0', '5.5 type 6666666666666', '7 mouse 320 0',
                  '9.8 snap ridge', '10.5 snap crash', '25 snap dialog', '26 key a', '28 snap again', '28.5 key ESC', ''].join('\n');
  const actual = await sameInPageAndNatively({ clock: '12:00:00.00', args: ['--no-intro'], script },
                                             ['first', 'ridge', 'crash', 'dialog', 'again']);
  const transcript = actual.transcript.toString('latin1');
  assert.equal(count(transcript, 'CRASH!'), 1);
  assert.equal(count(transcript, ' Engine destroyed'), 1);
  assert.equal(distinctPictures(actual.captures), 5);
});

test('a script the page cannot fetch ends the run with status 2, as an unreadable one natively', async () => {
  const tab = await held.browser.context.newPage();
  try {
    await tab.goto(`${held.served.url}?SKYVOX_VIDEO=headless&SKYVOX_INPUT=missing.txt`);
    await tab.waitForFunction(() => window.skyvox && window.skyvox.state === 'ended', null, { timeout: 20000 });
    const result = await tab.evaluate(() => ({ status: skyvox.status, errors: skyvox.errors, frames: skyvox.frames }));
    assert.equal(result.status, 2);
    assert.match(result.errors.join('\n'), /missing\.txt: 404/);
    assert.equal(result.frames, 0, 'nothing ran');
  } finally {
    await tab.close();
  }
});
