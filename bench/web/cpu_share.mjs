// The CPU share of the game flying in a browser tab, side by side with the
// native game in a window, in the same run: both start at once without the
// intro, get the same keys at the same moments, and every process of each
// is sampled over the same interval (the browser's main, renderer, GPU and
// utility processes; the native run's processes), from /proc.
// Usage: node cpu_share.mjs PAGE_DIR NATIVE_BIN NODE_MODULES [SECONDS [headed]]
// (headed: Chromium in a window on the same Xvfb, else headless).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { setTimeout as sleep } from 'node:timers/promises';
import { servePage } from '../../web/serve.mjs';

const [pageDir, nativeBin, modules, secondsText = '20', look = 'headless'] = process.argv.slice(2);
if (!pageDir || !nativeBin || !modules) {
  console.error('usage: node cpu_share.mjs PAGE_DIR NATIVE_BIN NODE_MODULES [SECONDS]');
  process.exit(2);
}
const seconds = Number(secondsText);
const { chromium } = createRequire(path.join(path.resolve(modules), 'x.js'))('playwright-core');
const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
const gameFiles = ['skyvox', 'tunegate', 'clipshow', 'Test.avi', 'vx.gdm', 'GUS.MSE', 'SB1X.MSE', 'SB2X.MSE',
                   'SBPRO.MSE', 'SB16.MSE', 'PAS.MSE', 'MSE.CFG'];

// ------------------------------------------------------------------ /proc

// Every process now: its parent, its CPU ticks (user and system) and a
// short name (Chromium's --type, else the program's name).
function processes() {
  const table = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      // Chromium rewrites its command line as one string.
      const command = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8');
      const type = command.match(/--type=(\S+)/);
      const name = type ? type[1] : stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      table.set(Number(entry), { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]), name });
    } catch {
      // gone meanwhile
    }
  }
  return table;
}

function descendants(table, root) {
  const found = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, info] of table)
      if (!found.has(pid) && found.has(info.parent)) { found.add(pid); grew = true; }
  }
  return [...found].filter((pid) => table.has(pid));
}

// The share of one core each process of the tree used between two samples;
// a process born in between counts from zero.
function shares(before, after, root, wallSeconds) {
  const rows = [];
  for (const pid of descendants(after, root)) {
    const start = before.get(pid)?.ticks ?? 0;
    rows.push({ pid, name: after.get(pid).name, percent: 100 * (after.get(pid).ticks - start) / ticksPerSecond / wallSeconds });
  }
  return rows;
}

// ------------------------------------------------------------------ X

function startX() {
  return new Promise((resolve, reject) => {
    const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
                         { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let number = '';
    server.stdio[3].on('data', (data) => {
      number += data;
      if (number.includes('\n')) resolve({ server, display: ':' + number.trim() });
    });
    server.on('error', reject);
    server.on('exit', () => reject(new Error('Xvfb ended')));
  });
}

function xdotool(display, ...args) {
  return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8',
                                         stdio: ['ignore', 'pipe', 'ignore'] }).trim();
}

async function until(what, probe, timeoutMs = 15000) {
  for (const end = Date.now() + timeoutMs; Date.now() < end; await sleep(100)) {
    try {
      const value = await probe();
      if (value) return value;
    } catch {
      // not yet
    }
  }
  throw new Error(`timed out waiting for ${what}`);
}

// ------------------------------------------------------------------ the run

// The flight: a step forward, turns both ways, a climb, repeated; the same
// keys for both, at the same moments.
const keys = [['8', '8'], ['4', '4'], ['4', '4'], ['6', '6'], ['-', 'minus'], ['+', 'plus']];
async function fly(until, pageKey, nativeKey) {
  for (let i = 0; Date.now() < until; i++) {
    const [pageName, xName] = keys[i % keys.length];
    await Promise.all([pageKey(pageName), nativeKey(xName)]);
    await sleep(700);
  }
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'skyvox-cpu-share-'));
const started = [];
let x, browser, served;
try {
  x = await startX();
  started.push(x.server);
  const manager = spawn('openbox', [], { env: { ...process.env, DISPLAY: x.display }, stdio: 'ignore' });
  started.push(manager);
  await until('the window manager', () => { xdotool(x.display, 'get_desktop'); return true; });

  // The native game in its own folder, in a window.
  for (const name of gameFiles) fs.copyFileSync(path.join(nativeBin, name), path.join(work, name));
  for (const name of ['skyvox', 'tunegate', 'clipshow']) fs.chmodSync(path.join(work, name), 0o755);
  const native = spawn('./skyvox', ['--no-intro', '--window', '--size', '960x720'], {
    cwd: work, stdio: 'ignore',
    env: { ...process.env, DISPLAY: x.display, SDL_AUDIODRIVER: 'dummy', XDG_CONFIG_HOME: work, XDG_DATA_HOME: work },
  });
  started.push(native);
  const window = await until('the native window', () => xdotool(x.display, 'search', '--onlyvisible', '--name', '^skyvox$').split('\n')[0]);
  xdotool(x.display, 'windowfocus', '--sync', window);

  // The page in headless Chromium.
  served = await servePage(pageDir);
  browser = await chromium.launch({
    executablePath: execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim(),
    headless: look !== 'headed',
    env: { ...process.env, DISPLAY: x.display },
    chromiumSandbox: process.getuid() !== 0,
    args: ['--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const tab = await browser.newPage({ viewport: { width: 960, height: 720 } });
  await tab.goto(`${served.url}?no-intro`);
  await tab.click('#start');
  await tab.waitForFunction(() => skyvox.frames > 0, null, { timeout: 20000 });
  // Both past their start-up (the world is built in the first second).
  await sleep(3000);

  const before = processes(), startedAt = Date.now();
  const framesBefore = await tab.evaluate(() => skyvox.frames);
  await fly(startedAt + seconds * 1000, (key) => tab.keyboard.press(key),
            (key) => xdotool(x.display, 'key', '--window', window, key));
  const after = processes(), wall = (Date.now() - startedAt) / 1000;
  const frames = (await tab.evaluate(() => skyvox.frames)) - framesBefore;
  const state = await tab.evaluate(() => skyvox.state);

  const report = (title, rows) => {
    const total = rows.reduce((sum, row) => sum + row.percent, 0);
    console.log(`${title}: ${total.toFixed(1)} % of a core, ${rows.length} processes`);
    for (const row of rows.sort((a, b) => b.percent - a.percent))
      console.log(`    ${String(row.pid).padStart(7)} ${row.name.padEnd(16)} ${row.percent.toFixed(1).padStart(6)} %`);
    return total;
  };
  console.log(`flying ${wall.toFixed(1)} s, the same keys to both`);
  // The browser is the one child of this process that it did not start itself.
  const ours = new Set(started.map((child) => child.pid));
  const browserPid = [...after].find(([pid, info]) => info.parent === process.pid && !ours.has(pid))[0];
  const page = report(`the page (${look} Chromium, every process)`, shares(before, after, browserPid, wall));
  const game = report('the native game (window on Xvfb, every process)', shares(before, after, native.pid, wall));
  const server = shares(before, after, x.server.pid, wall).reduce((sum, row) => sum + row.percent, 0);
  console.log(`the X server (drawing the native window): ${server.toFixed(1)} % of a core`);
  console.log(`the page: ${(frames / wall).toFixed(1)} frames a second, still ${state}`);
  console.log(`page / native: ${(page / game).toFixed(1)} times`);
} finally {
  await browser?.close();
  served?.server.close();
  for (const child of started.reverse()) {
    if (child.exitCode !== null || child.signalCode !== null) continue;
    child.kill('SIGTERM');
    await Promise.race([new Promise((resolve) => child.once('exit', resolve)), sleep(5000)]);
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  }
  fs.rmSync(work, { recursive: true, force: true });
}
