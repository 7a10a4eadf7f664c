// A static server for the page on 127.0.0.1: regular files under one folder
// only, each with the type a browser needs (WebAssembly is compiled while it
// streams only when sent as application/wasm).
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.png': 'image/png',
};

export function servePage(root, port = 0) {
  const base = fs.realpathSync(root);
  const server = http.createServer((request, response) => {
    const fail = (code) => { response.writeHead(code, { 'Content-Type': 'text/plain' }); response.end(String(code)); };
    if (request.method !== 'GET' && request.method !== 'HEAD') return fail(405);
    let name;
    try {
      name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    } catch {
      return fail(400);
    }
    if (name.endsWith('/')) name += 'index.html';
    let file;
    try {
      file = fs.realpathSync(path.join(base, name));
    } catch {
      return fail(404);
    }
    if (!file.startsWith(base + path.sep)) return fail(404);
    let info;
    try {
      info = fs.statSync(file);
    } catch {
      return fail(404);
    }
    if (!info.isFile()) return fail(404);
    // Compressed where the browser takes it: the module and the package
    // shrink to about a third.
    const gzip = /\bgzip\b/.test(request.headers['accept-encoding'] || '');
    const headers = {
      'Content-Type': types[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-cache',
      'Vary': 'Accept-Encoding',
    };
    if (gzip) headers['Content-Encoding'] = 'gzip';
    else headers['Content-Length'] = info.size;
    response.writeHead(200, headers);
    if (request.method === 'HEAD') return response.end();
    const body = fs.createReadStream(file);
    if (gzip) body.pipe(zlib.createGzip()).pipe(response);
    else body.pipe(response);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}/` }));
  });
}

// node serve.mjs FOLDER [PORT]: serves the folder until stopped.
if (import.meta.url === `file://${process.argv[1]}`) {
  const [root, port] = process.argv.slice(2);
  if (!root) {
    console.error('usage: node serve.mjs FOLDER [PORT]');
    process.exit(2);
  }
  const { url } = await servePage(root, Number(port || 8000));
  console.log(`Serving ${root} at ${url}`);
}
