// The designer's server under load and under hostile requests, on loopback only, every loop bounded:
// 8 clients of 1,000 API requests each with no error (the latencies reported), requests that are
// malformed, oversized or climb out of the page's files refused without a file's content, a grid over the
// limit refused, and the server listening only where it is told.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import http from 'node:http';
import net from 'node:net';
import { readFileSync } from 'node:fs';
import { SERVE, startServer, stopServer } from './common.mjs';

let server;
let port;

before(async () => {
  server = await startServer(['--host', '127.0.0.1', '--port', '0']);
  port = Number(new URL(server.url).port);
});
after(() => stopServer(server));

// One request on an agent; resolves to {status, body, ms}.
function get(agent, path, host = '127.0.0.1') {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const req = http.get({ host, port, path, agent }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString('latin1'),
        ms: Number(process.hrtime.bigint() - started) / 1e6 }));
    });
    req.setTimeout(10000, () => req.destroy(new Error('no answer in 10 s')));
    req.on('error', reject);
  });
}

// Bytes sent as they are on a fresh connection; resolves to what came back before the server closed it
// (or 3 s passed).
function raw(bytes) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    const done = () => resolve(Buffer.concat(chunks).toString('latin1'));
    socket.setTimeout(3000, () => socket.destroy());
    socket.on('data', (c) => chunks.push(c));
    socket.on('close', done);
    socket.on('error', () => {});
    socket.on('connect', () => socket.write(bytes));
  });
}

const PASSWD = (() => {
  try { return readFileSync('/etc/passwd', 'latin1').split('\n')[0]; } catch { return 'root:x:0:0'; }
})();

test('8 clients x 1,000 API requests: no error', async () => {
  const clients = 8;
  const requests = 1000;
  const latencies = [];
  const started = Date.now();
  await Promise.all(Array.from({ length: clients }, async (_, c) => {
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    for (let i = 0; i < requests; ++i) {
      // A different design each time: Lm and Te walk through their ranges.
      const Lm = (40 + ((c * requests + i) % 400) * 0.25).toFixed(2);
      const Te = (10 + (i % 11)).toString();
      const r = await get(agent, `/api/solve?option=1&Dm=100&Lm=${Lm}&Te=${Te}&To=-50&Tp=-100`);
      assert.equal(r.status, 200, r.body);
      const result = JSON.parse(r.body);
      assert.equal(result.length, 1);
      assert.equal(result[0].Lm, Number(Lm));
      latencies.push(r.ms);
    }
    agent.destroy();
  }));
  const seconds = (Date.now() - started) / 1000;
  latencies.sort((a, b) => a - b);
  const at = (p) => latencies[Math.min(latencies.length - 1, Math.floor(p * latencies.length))];
  console.log(`# load: ${clients} clients x ${requests} requests of /api/solve in ${seconds.toFixed(1)} s ` +
    `(${Math.round(latencies.length / seconds)} per second); latency median ${at(0.5).toFixed(2)} ms, ` +
    `99th percentile ${at(0.99).toFixed(2)} ms, largest ${latencies[latencies.length - 1].toFixed(2)} ms`);
  assert.equal(latencies.length, clients * requests);
});

test('paths that climb out of the page never give a file', async () => {
  const paths = ['/../../etc/passwd', '/%2e%2e/%2e%2e/etc/passwd', '/%2E%2E%2F%2E%2E%2Fetc%2Fpasswd', '/..%2f..%2fetc/passwd',
    '/%252e%252e/etc/passwd', '/api/../../../etc/passwd', '//etc/passwd', '/style.css/../../../../etc/passwd',
    '/..\\..\\etc\\passwd', '/%c0%ae%c0%ae/etc/passwd', '/etc/passwd', '/app.js%00.html', '/index.html', '/web/app.js',
    '/three.module.js/..', '/serve/web/index.html', '/CMakeLists.txt'];
  for (const path of paths) {
    const answer = await raw(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`);
    assert.match(answer, /^HTTP\/1\.1 4\d\d /, `${path}: ${answer.slice(0, 80)}`);
    assert.ok(!answer.includes(PASSWD), `${path} leaks /etc/passwd`);
  }
});

test('on loopback only requests addressed to this machine are answered', async () => {
  for (const host of ['evil.example', 'evil.example:80', '10.0.0.1', '']) {
    const answer = await raw(`GET /api/solve?option=1&Dm=100&Lm=60&Te=15&To=-50&Tp=-100 HTTP/1.1\r\nHost: ${host}\r\nConnection: close\r\n\r\n`);
    assert.match(answer, /^HTTP\/1\.1 403 /, host);
  }
  for (const host of [`127.0.0.1:${port}`, `localhost:${port}`]) {
    const answer = await raw(`GET /api/solve?option=1&Dm=100&Lm=60&Te=15&To=-50&Tp=-100 HTTP/1.1\r\nHost: ${host}\r\nConnection: close\r\n\r\n`);
    assert.match(answer, /^HTTP\/1\.1 200 /, host);
  }
});

test('malformed and oversized requests are refused, and the server keeps answering', async () => {
  const big = 'a'.repeat(1 << 20);
  const requests = [
    `GET /api/solve?option=1&Dm=${big} HTTP/1.1\r\nHost: x\r\n\r\n`,
    `GET /api/solve HTTP/1.1\r\nHost: x\r\nX-Filler: ${big}\r\n\r\n`,
    'GARBAGE\r\n\r\n',
    'GET\r\n\r\n',
    'GET / HTTP/9.9\r\n\r\n',
    'GET /api/solve?option=1 HTTP/1.1\r\nno colon here\r\n\r\n',
    `POST /api/solve HTTP/1.1\r\nHost: x\r\nContent-Length: ${1 << 20}\r\n\r\n${big}`,
    '\x00\x01\x02\xff\xfe binary\r\n\r\n',
    'GET /api/solve?option=1&Dm=%zz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n',
    'GET /api/solve?option=1&Dm=%00 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n',
  ];
  for (const request of requests) {
    const answer = await raw(request);
    // Either a refusal or the connection closed; never a success.
    assert.ok(answer === '' || /^HTTP\/1\.1 4\d\d /.test(answer), `${JSON.stringify(request.slice(0, 60))}: ${answer.slice(0, 80)}`);
  }
  const agent = new http.Agent({ keepAlive: false });
  const cases = [
    ['/api/solve?option=1&Dm=100&Lm=60&Te=15&To=-50&Tp=-100&input=%2Fetc%2Fpasswd', 400],
    ['/api/solve?option=1&Dm=100&Lm=60&Te=15&To=-50&Tp=-100&export=%2Ftmp', 400],
    ['/api/solve?option=1&Dm=100&Lm=60&Te=15&To=-50&Tp=-100&patterns=%2Ftmp&analyze=1&wavelength=1', 400],
    ['/api/export?option=1&Dm=100&Lm=60&Te=15&To=-50&Tp=-100&format=..%2F..%2Fetc%2Fpasswd', 400],
    ['/api/export?option=1&Dm=100&Lm=60&Te=15&To=-50&Tp=-100&format=stl&part=..%2F..%2Fetc%2Fpasswd', 400],
    // A grid over the limit is refused before it runs.
    ['/api/solve?option=1&Dm=100&To=-50&Tp=-100&vary=Lm%3D0%3A100%3A1&vary=Te%3D1%3A40%3A1', 400],
    ['/api/solve?option=1&Dm=100&Lm=60&To=-50&Tp=-100&vary=Te%3D1%3A40%3A0.000001', 400],
    ['/api/solve?option=1&Dm=100&Lm=60&Te=15&To=-50&Tp=-100', 200],
  ];
  for (const [path, status] of cases) {
    const r = await get(agent, path);
    assert.equal(r.status, status, `${path}: ${r.body.slice(0, 120)}`);
    assert.ok(!r.body.includes(PASSWD));
    if (status === 400) assert.ok(JSON.parse(r.body).error.length > 0);
  }
  const refused = await get(agent, cases[5][0]);
  assert.match(JSON.parse(refused.body).error, /the grid has 4040 designs/);
});

test('the server listens only where it is told', async () => {
  // Bound to 127.0.0.1: another loopback address of this machine gets no answer.
  for (const host of ['127.0.0.2', '::1']) {
    const reached = await new Promise((resolve) => {
      const socket = net.connect({ port, host });
      socket.setTimeout(2000, () => { socket.destroy(); resolve(false); });
      socket.on('connect', () => { socket.destroy(); resolve(true); });
      socket.on('error', () => resolve(false));
    });
    assert.equal(reached, false, `reached on ${host}`);
  }
  // Bound to 127.0.0.2: not on 127.0.0.1.
  const other = await startServer(['--host', '127.0.0.2', '--port', '0']);
  try {
    const otherPort = Number(new URL(other.url).port);
    assert.equal(new URL(other.url).hostname, '127.0.0.2');
    const onOne = await new Promise((resolve) => {
      const socket = net.connect({ port: otherPort, host: '127.0.0.1' });
      socket.setTimeout(2000, () => { socket.destroy(); resolve(false); });
      socket.on('connect', () => { socket.destroy(); resolve(true); });
      socket.on('error', () => resolve(false));
    });
    assert.equal(onOne, false);
    const mine = await new Promise((resolve, reject) => {
      http.get({ host: '127.0.0.2', port: otherPort, path: '/api/solve?option=1&Dm=100&Lm=60&Te=15&To=-50&Tp=-100' }, (res) => {
        res.resume();
        resolve(res.statusCode);
      }).on('error', reject);
    });
    assert.equal(mine, 200);
  } finally {
    await stopServer(other);
  }
});

test('bad usage: one line naming the input, exit status 2', () => {
  for (const args of [['--port', '70000'], ['--port', 'x'], ['--host'], ['--bogus']]) {
    const r = spawnSync(SERVE, args, { encoding: 'utf8' });
    assert.equal(r.status, 2, args.join(' '));
    assert.match(r.stderr, /^reflsyn-serve: .+\n$/);
  }
  const help = spawnSync(SERVE, ['--help'], { encoding: 'utf8' });
  assert.equal(help.status, 0);
  assert.match(help.stdout, /--host ADDR/);
});
