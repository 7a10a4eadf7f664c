// The page's server sends each file with the type a browser needs, and
// nothing outside its folder: no climbing out, no symlink out, no folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import http from 'node:http';
import zlib from 'node:zlib';
import { servePage } from '../../web/serve.mjs';

let root, outside, served;
before(async () => {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), 'skyvox-serve-'));
  root = path.join(top, 'page');
  outside = path.join(top, 'secret.txt');
  fs.mkdirSync(path.join(root, 'folder'), { recursive: true });
  fs.writeFileSync(path.join(root, 'index.html'), '<p>page</p>');
  fs.writeFileSync(path.join(root, 'game.wasm'), Buffer.from([0, 0x61, 0x73, 0x6d]));
  fs.writeFileSync(path.join(root, 'game.js'), '1;');
  fs.writeFileSync(outside, 'secret');
  fs.symlinkSync(outside, path.join(root, 'link.txt'));
  served = await servePage(root);
});
after(() => {
  served.server.close();
  fs.rmSync(path.dirname(root), { recursive: true, force: true });
});

// Raw paths, as a client may send them (no normalising by fetch).
function get(rawPath, headers = {}) {
  return new Promise((resolve, reject) => {
    const { port } = served.server.address();
    http.get({ host: '127.0.0.1', port, path: rawPath, headers }, (response) => {
      const parts = [];
      response.on('data', (part) => parts.push(part));
      response.on('end', () => resolve({ status: response.statusCode, type: response.headers['content-type'],
                                         encoding: response.headers['content-encoding'],
                                         raw: Buffer.concat(parts), body: Buffer.concat(parts).toString() }));
    }).on('error', reject);
  });
}

const cases = [
  { path: '/', status: 200, type: 'text/html; charset=utf-8' },
  { path: '/game.wasm', status: 200, type: 'application/wasm' },
  { path: '/game.js', status: 200, type: 'text/javascript; charset=utf-8' },
  { path: '/../secret.txt', status: 404 },
  { path: '/%2e%2e/secret.txt', status: 404 },
  { path: '/link.txt', status: 404 },
  { path: '/folder', status: 404 },
  { path: '/missing.js', status: 404 },
  { path: '/%zz', status: 400 },
];
for (const c of cases) {
  test(`GET ${c.path} answers ${c.status}`, async () => {
    const response = await get(c.path);
    assert.equal(response.status, c.status);
    if (c.type) assert.equal(response.type, c.type);
    assert.doesNotMatch(response.body, /secret/);
  });
}

test('a browser that takes gzip gets the same bytes compressed', async () => {
  const plain = await get('/game.wasm');
  const packed = await get('/game.wasm', { 'Accept-Encoding': 'gzip, deflate' });
  assert.equal(plain.encoding, undefined);
  assert.equal(packed.encoding, 'gzip');
  assert.ok(zlib.gunzipSync(packed.raw).equals(plain.raw));
});
