// The designer's server held by hostile clients, every loop bounded in time: clients that send their
// requests a line every 2 s, heavy analyses, requests for hundreds of byte ranges, Host names that only
// start like this machine's, malformed requests, and a client that leaves a long analysis.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { readFileSync } from 'node:fs';
import { startServer, stopServer } from './common.mjs';

let server;
let port;

before(async () => {
  server = await startServer(['--host', '127.0.0.1', '--port', '0']);
  port = Number(new URL(server.url).port);
});
after(() => stopServer(server));

const WORKED = 'option=1&Dm=100&Lm=60&Te=15&To=-50&Tp=-100';
// Within the work bound (some 3 s of a core), long enough to hold a worker while the others are measured.
const HEAVY = `/api/export?${WORKED}&analyze=1&wavelength=0.3&format=grid&grid=2,1&grid-width=90`;

// One request on a fresh connection; resolves to {status, body (latin1), bytes, ms}.
function get(path, { host = `127.0.0.1:${port}`, headers = {}, timeout = 20000 } = {}) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const req = http.get({ host: '127.0.0.1', port, path, agent: false, headers: { Host: host, ...headers } }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const body = Buffer.concat(chunks);
        resolve({ status: res.statusCode, body: body.toString('latin1'), bytes: body.length,
          ms: Number(process.hrtime.bigint() - started) / 1e6 });
      });
    });
    req.setTimeout(timeout, () => req.destroy(new Error(`no answer in ${timeout} ms: ${path}`)));
    req.on('error', reject);
  });
}

// Bytes sent on a fresh connection; resolves to {answer, ms} when the server closes it (or 5 s pass).
function raw(bytes) {
  return new Promise((resolve) => {
    const started = Date.now();
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    socket.setTimeout(5000, () => socket.destroy());
    socket.on('data', (c) => chunks.push(c));
    socket.on('close', () => resolve({ answer: Buffer.concat(chunks).toString('latin1'), ms: Date.now() - started }));
    socket.on('error', () => {});
    socket.on('connect', () => socket.write(bytes));
  });
}

// A client that sends a request head one line every 2 s, never finishing it; stop() ends it.
function slowClient() {
  const socket = net.connect(port, '127.0.0.1');
  socket.on('error', () => {});
  let line = 0;
  socket.on('connect', () => socket.write('GET /api/solve HTTP/1.1\r\n'));
  const timer = setInterval(() => { if (!socket.destroyed) socket.write(`X-Slow-${line++}: y\r\n`); }, 2000);
  return { socket, stop: () => { clearInterval(timer); socket.destroy(); } };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

test('16 slow clients and 2 heavy analyses: a third is refused, a cheap request still answers at once', async () => {
  const slow = Array.from({ length: 16 }, slowClient);
  const heavy = [get(HEAVY, { timeout: 60000 }), get(HEAVY, { timeout: 60000 })];
  try {
    await new Promise((r) => setTimeout(r, 500));
    // A third heavy request while two run is refused at once.
    const third = await get(HEAVY, { timeout: 5000 });
    assert.equal(third.status, 503, third.body);
    assert.match(JSON.parse(third.body).error, /busy with 2 long analyses/);
    const ms = [];
    for (let i = 0; i < 15; ++i) {
      const r = await get(`/api/solve?${WORKED}`, { timeout: 10000 });
      assert.equal(r.status, 200, r.body);
      ms.push(r.ms);
      await new Promise((done) => setTimeout(done, 100));
    }
    console.log(`# cheap /api/solve beside 16 slow clients and 2 heavy analyses: median ${median(ms).toFixed(1)} ms, ` +
      `largest ${Math.max(...ms).toFixed(1)} ms`);
    assert.ok(median(ms) < 200, `median ${median(ms)} ms`);
  } finally {
    slow.forEach((c) => c.stop());
  }
  for (const r of await Promise.all(heavy)) assert.equal(r.status, 200, r.body.slice(0, 200));
});

test('a client that never finishes its request is cut off after the deadline for the whole request', async () => {
  const client = slowClient();
  const started = Date.now();
  const answer = await new Promise((resolve) => {
    const chunks = [];
    client.socket.on('data', (c) => chunks.push(c));
    client.socket.on('close', () => resolve(Buffer.concat(chunks).toString('latin1')));
    setTimeout(() => client.socket.destroy(), 20000);
  });
  client.stop();
  const seconds = (Date.now() - started) / 1000;
  assert.match(answer, /^HTTP\/1\.1 408 /);
  assert.ok(seconds > 8 && seconds < 13, `${seconds} s`);
});

test('requests for many byte ranges get at most the file, once', async () => {
  const page = readFileSync(new URL('../web/app.js', import.meta.url));
  const ranges = Array.from({ length: 900 }, (_, k) => `${k}-${k + 600000}`).join(',').slice(0, 7800);
  const many = await get('/app.js', { headers: { Range: `bytes=${ranges.slice(0, ranges.lastIndexOf(','))}` } });
  assert.equal(many.status, 200);
  assert.equal(many.bytes, page.length);
  const one = await get('/app.js', { headers: { Range: 'bytes=0-99' } });
  assert.equal(one.status, 206);
  assert.equal(one.bytes, 100);
  const stl = `/api/export?${WORKED}&format=stl&mesh=256`;
  const whole = await get(stl);
  assert.equal(whole.status, 200);
  const stlRanges = Array.from({ length: 300 }, (_, k) => `${k}-`).join(',');
  const manyStl = await get(stl, { headers: { Range: `bytes=${stlRanges}` } });
  assert.equal(manyStl.bytes, whole.bytes);
});

test('only this machine\'s own names are taken for the Host', async () => {
  const cases = [
    ['127.attacker.example', 403], ['127.0.0.1.evil.com', 403], ['[::1].evil', 403], ['127.0.0.1@evil.com', 403],
    [`127.0.0.1.evil.com:${port}`, 403], [`localhost:${port + 1}`, 403], ['localhost:x', 403],
    [`127.0.0.1:${port}`, 200], [`localhost:${port}`, 200], [`LOCALHOST:${port}`, 200], [`localhost.:${port}`, 200],
    [`[::1]:${port}`, 200], ['localhost', 200],
  ];
  for (const [host, status] of cases) {
    const r = await get(`/api/solve?${WORKED}`, { host });
    assert.equal(r.status, status, host);
  }
});

test('malformed requests and addresses too long are answered at once', async () => {
  for (const request of ['GARBAGE\r\n\r\n', 'GET\r\n\r\n', `GET /${'a'.repeat(9000)} HTTP/1.1\r\nHost: x\r\n\r\n`]) {
    const { answer, ms } = await raw(request);
    assert.match(answer, /^HTTP\/1\.1 4\d\d /, request.slice(0, 20));
    assert.ok(ms < 1000, `${request.slice(0, 20)}: ${ms} ms`);
  }
});

test('work stops when its client leaves', async () => {
  const ticks = () => {
    const fields = readFileSync(`/proc/${server.process.pid}/stat`, 'latin1').split(') ')[1].split(' ');
    return Number(fields[11]) + Number(fields[12]);  // utime + stime, in clock ticks
  };
  await new Promise((resolve) => {
    const req = http.get({ host: '127.0.0.1', port, path: HEAVY, agent: false });
    req.on('error', () => resolve());
    setTimeout(() => { req.destroy(); resolve(); }, 300);
  });
  await new Promise((r) => setTimeout(r, 300));
  const before = ticks();
  await new Promise((r) => setTimeout(r, 1500));
  const used = ticks() - before;
  assert.ok(used < 20, `${used} ticks of processor time after the client left`);
});
