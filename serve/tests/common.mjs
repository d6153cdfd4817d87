// What the designer's tests share: the build tree, a server on a free loopback port, the command line for
// comparison, and Debian's chromium driven by playwright-core.
import { spawn, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

export const BUILD = path.resolve(process.env.REFLSYN_BUILD || 'build');
export const SOLVE = path.join(BUILD, 'reflsyn-solve');
export const SERVE = path.join(BUILD, 'reflsyn-serve');

// The worked design, as a query and as the command line's options.
export const WORKED = { option: '1', Dm: '100', Lm: '60', Te: '15', To: '-50', Tp: '-100' };
export const workedArgs = (values = WORKED) => Object.entries(values).flatMap(([k, v]) => [`--${k}`, v]);

// Starts reflsyn-serve with `args` (default: a free loopback port); resolves to {url, process}.
export function startServer(args = ['--port', '0']) {
  return new Promise((resolve, reject) => {
    const child = spawn(SERVE, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    const timer = setTimeout(() => reject(new Error('reflsyn-serve printed no address in 10 s: ' + err)), 10000);
    child.stdout.on('data', (d) => {
      out += d;
      const line = out.split('\n')[0];
      if (out.includes('\n')) {
        clearTimeout(timer);
        resolve({ url: line.trim(), process: child });
      }
    });
    child.stderr.on('data', (d) => { err += d; });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`reflsyn-serve exited with ${code}: ${err}`));
    });
  });
}

export function stopServer(server) {
  if (!server) return Promise.resolve();
  return new Promise((resolve) => {
    server.process.removeAllListeners('exit');
    server.process.on('exit', resolve);
    server.process.kill('SIGTERM');
  });
}

// reflsyn-solve's standard output (and its first diagnostic line) for `args`.
export function solveCli(args) {
  try {
    return { out: execFileSync(SOLVE, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }), err: '' };
  } catch (e) {
    return { out: e.stdout?.toString() ?? '', err: e.stderr?.toString() ?? '', status: e.status };
  }
}

export function scratchDir(name) { return mkdtempSync(path.join(tmpdir(), name)); }
export function removeDir(dir) { rmSync(dir, { recursive: true, force: true }); }

// playwright-core from the build tree's npm install (serve-npm), driving /usr/bin/chromium headless in a
// profile of its own.
export async function launchBrowser() {
  const require = createRequire(path.join(BUILD, 'serve-npm', 'package.json'));
  const { chromium } = require('playwright-core');
  const profile = scratchDir('reflsyn-serve-chromium-');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    acceptDownloads: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--enable-unsafe-swiftshader'],
  });
  return { context, close: async () => { await context.close(); removeDir(profile); } };
}
