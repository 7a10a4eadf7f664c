// Debian's Chromium, headless, driven through playwright-core: the browser
// on PATH, a fresh profile each time, no network of its own.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { before, after } from 'node:test';
import { servePage } from '../../web/serve.mjs';

// The harness's packages live in the build's cache (npm ci there), not in
// the source tree.
const modules = process.env.SKYVOX_NODE_MODULES;
if (!modules) throw new Error('SKYVOX_NODE_MODULES names the folder that holds playwright-core');
const { chromium } = createRequire(path.join(modules, 'x.js'))('playwright-core');

export function chromiumPath() {
  return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
}

export async function openBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'skyvox-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    // The sandbox cannot start as root; anyone else keeps it.
    chromiumSandbox: process.getuid() !== 0,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--autoplay-policy=user-gesture-required'],
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The page served from `folder` and a browser, for the whole suite: the
// returned object's `served` and `browser` are set before the first test.
export function pageAndBrowser(folder) {
  const held = {};
  before(async () => {
    held.served = await servePage(folder);
    held.browser = await openBrowser();
  });
  after(async () => {
    await held.browser?.close();
    held.served?.server.close();
  });
  return held;
}
