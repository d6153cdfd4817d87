// The designer in a real browser (Debian's chromium, headless, driven by playwright-core) against a server
// started on a free loopback port: the page shows what reflsyn-solve computes, follows every change, names
// a bad value beside its input, and downloads the files reflsyn-solve exports.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, existsSync } from 'node:fs';
import { createHash } from 'node:crypto';
import path from 'node:path';
import { BUILD, WORKED, workedArgs, startServer, stopServer, solveCli, launchBrowser, scratchDir, removeDir } from './common.mjs';

let server;
let browser;
let page;
const SHOTS = path.join(BUILD, 'serve-screenshots');

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  page = await browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(server.url);
  await settled();
});

after(async () => {
  await browser?.close();
  await stopServer(server);
});

// Waits until the geometry and the analysis of the last change are on the screen.
async function settled() {
  await page.waitForFunction(() => document.body.dataset.state === 'drawn' && document.body.dataset.analysed === 'yes', null, { timeout: 15000 });
}

const numberInput = (name) => page.locator(`input[type=number][name="${name}"]`);

test('the worked design shows the values reflsyn-solve prints', async () => {
  const report = JSON.parse(solveCli([...workedArgs(), '--format', 'json']).out)[0];
  const analysed = JSON.parse(solveCli([...workedArgs(), '--format', 'json', '--analyze', '--wavelength', '1']).out)[0];
  const shown = await page.evaluate(() => Object.fromEntries(
    [...document.querySelectorAll('[data-field][data-value]')].map((e) => [e.dataset.field, { value: e.dataset.value, text: e.textContent }])));
  const fields = Object.keys(analysed).filter((k) => typeof analysed[k] === 'number' && !(k in WORKED) && k !== 'option');
  assert.ok(fields.length > 30, 'the fields of a design and its analysis');
  for (const field of fields) {
    const expected = field in report ? report[field] : analysed[field];
    assert.ok(field in shown, `${field} is shown`);
    assert.equal(Number(shown[field].value), expected, field);
    // The figure on the screen is the value rounded to the decimals it shows.
    const text = shown[field].text;
    const decimals = (text.split('.')[1] || '').length;
    assert.ok(Math.abs(Number(text) - expected) <= 0.5 * 10 ** -decimals * (1 + 1e-9), `${field}: ${text} for ${expected}`);
  }
  const findings = await page.locator('#findings li').allTextContents();
  assert.deepEqual(findings, report.findings.map((f) => f.message.charAt(0).toUpperCase() + f.message.slice(1) + '.'));
});

test('the exact engine: its values on the page, its kind named', async () => {
  await page.check('input[name="exact"]');
  await page.waitForFunction(() => document.querySelector('#values-table tbody').textContent.includes('exact'));
  await settled();
  const exact = JSON.parse(solveCli([...workedArgs(), '--exact', '--format', 'json']).out)[0];
  assert.ok(await page.locator('select[name="kind"]').isVisible());
  assert.ok(!(await page.locator('select[name="arithmetic"]').isVisible()));
  assert.match(await page.textContent('#values-table tbody'), new RegExp(exact.kind));
  for (const field of ['F', 'Ls', 'H', 'e', 'a', 'C', 'Beta', 'traced_Df_mr', 'traced_Dsr_mr', 'blocked_fraction'])
    assert.equal(Number(await page.locator(`#values-table [data-field="${field}"]`).getAttribute('data-value')), exact[field], field);
  await page.uncheck('input[name="exact"]');
  await page.waitForFunction(() => !document.querySelector('#values-table tbody').textContent.includes('exact'));
  await settled();
});

test('Lm from 60 to 120 clears the shadow and redraws the antenna', async () => {
  assert.equal(await page.locator('#findings li[data-code="blocked"]').count(), 1);
  const before = await page.locator('#drawing').innerHTML();
  const started = Date.now();
  await numberInput('Lm').fill('120');
  await page.waitForFunction((old) => document.body.dataset.state === 'drawn' && document.querySelector('#drawing').innerHTML !== old, before);
  const elapsed = Date.now() - started;
  const inPage = Number(await page.evaluate(() => document.body.dataset.geometryMs));
  assert.ok(inPage < 1000, `the drawing followed in ${inPage} ms`);
  assert.equal(await page.locator('#findings li[data-code="blocked"]').count(), 0);
  assert.equal(await page.locator('[data-field="Ls"]').first().getAttribute('data-value'), String(JSON.parse(
    solveCli([...workedArgs({ ...WORKED, Lm: '120' }), '--format', 'json']).out)[0].Ls));
  // The slider follows the number.
  assert.equal(await page.locator('input[type=range][name="Lm"]').inputValue(), '120');
  // How long a change takes to reach the screen: twenty slider steps, each drawn before the next.
  const times = [inPage];
  for (let k = 1; k < 20; ++k) {
    const old = await page.locator('#drawing').innerHTML();
    await numberInput('Lm').fill(String(120 - 2 * k));
    await page.waitForFunction((o) => document.body.dataset.state === 'drawn' && document.querySelector('#drawing').innerHTML !== o, old);
    times.push(Number(await page.evaluate(() => document.body.dataset.geometryMs)));
  }
  times.sort((a, b) => a - b);
  console.log(`# geometry on the screen after a change: median ${times[10]} ms, largest ${times[19]} ms of 20 ` +
    `(the first ${elapsed} ms as the test driver sees it)`);
  await numberInput('Lm').fill('60');
  await settled();
  assert.equal(await page.locator('#findings li[data-code="blocked"]').count(), 1);
});

test('a bad value shows the command line\'s sentence beside its input, and the server keeps answering', async () => {
  // A number box holds only what reads as a number, or nothing.
  const cases = [['Te', '1e39'], ['Lm', ''], ['Dm', '-1e39']];
  for (const [name, value] of cases) {
    const expected = solveCli(workedArgs({ ...WORKED, [name]: value })).err.split('\n')[0].replace(/^reflsyn-solve: /, '');
    assert.ok(expected.length > 0, `reflsyn-solve refuses ${name} ${value}`);
    await numberInput(name).fill(value);
    const place = page.locator(`[data-error-for="${name}"]`);
    await place.filter({ hasText: expected }).waitFor({ timeout: 5000 });
    assert.equal(await place.textContent(), expected);
    assert.equal(await numberInput(name).getAttribute('aria-invalid'), 'true');
    const again = await page.evaluate(async (q) => (await fetch('/api/solve?' + q)).status, new URLSearchParams(WORKED).toString());
    assert.equal(again, 200);
    await numberInput(name).fill(WORKED[name]);
    await settled();
    assert.equal(await place.textContent(), '');
  }
});

test('physical optics: beyond the server\'s bound it says so beside the method, within it the figures are the command line\'s', async () => {
  await page.selectOption('select[name="method"]', 'po');
  const place = page.locator('[data-error-for="method"]');
  await place.filter({ hasText: 'source-field pairs' }).waitFor({ timeout: 5000 });
  assert.match(await place.textContent(), /^method=po: this request's analyses need 2e\+08 source-field pairs/);
  const po = JSON.parse(solveCli([...workedArgs(), '--format', 'json', '--analyze', '--wavelength', '4', '--taper', '-12',
    '--method', 'po', '--po-sampling', '0.5']).out)[0];
  await page.fill('input[name="wavelength"]', '4');
  await page.fill('input[name="po-sampling"]', '0.5');
  await page.waitForFunction((v) => document.querySelector('#analysis-table [data-field="directivity_dBi"]').dataset.value === String(v),
    po.directivity_dBi, { timeout: 20000 });
  assert.equal(await place.textContent(), '');
  await page.selectOption('select[name="method"]', 'go');
  await page.fill('input[name="po-sampling"]', '1');
  await page.fill('input[name="wavelength"]', '1');
  await settled();
});

test('physical optics from the page on a design 40 wavelengths across: the command line\'s figures', async () => {
  const po = JSON.parse(solveCli([...workedArgs(), '--format', 'json', '--analyze', '--wavelength', '2.5', '--taper', '-12',
    '--method', 'po']).out)[0];
  await page.fill('input[name="wavelength"]', '2.5');
  await page.selectOption('select[name="method"]', 'po');
  await page.waitForFunction((v) => document.querySelector('#analysis-table [data-field="aperture_eff"]').dataset.value === String(v),
    po.aperture_eff, { timeout: 60000 });
  assert.equal(await page.textContent('[data-error-for="method"]'), '');
  assert.equal(Number(await page.locator('#analysis-table [data-field="xpol_peak_dB"]').getAttribute('data-value')), po.xpol_peak_dB);
  // The cuts, 3,003 directions more, within the designer's bound at this size: drawn by physical optics.
  await page.locator('#cuts svg title').filter({ hasText: 'physical optics' }).waitFor({ state: 'attached', timeout: 60000 });
  assert.equal(await page.locator('#cuts .error').count(), 0);
  await page.selectOption('select[name="method"]', 'go');
  await page.fill('input[name="wavelength"]', '1');
  await settled();
});

test('an envelope: pass or fail with its margin, as the command line finds it, and its line on the cuts', async () => {
  const go = JSON.parse(solveCli([...workedArgs(), '--format', 'json', '--analyze', '--wavelength', '1', '--taper', '-12',
    '--mask', 's580']).out)[0];
  await page.selectOption('select[name="mask"]', 's580');
  await page.waitForFunction((v) => document.querySelector('#analysis-table [data-field="mask_margin_dB"]').dataset.value === String(v),
    go.mask_margin_dB, { timeout: 20000 });
  const verdict = await page.textContent('#mask-verdict');
  const margin = Math.abs(go.mask_margin_dB).toFixed(2);
  assert.ok(verdict.startsWith(`${go.mask_margin_dB >= 0 ? 'Passes' : 'Fails'} ITU-R S.580 by ${margin} dB`), verdict);
  await page.locator('#cuts svg text').filter({ hasText: 'ITU-R S.580 envelope' }).waitFor({ timeout: 10000 });
  assert.match(page.url(), /mask=s580/);
  // A file is the command line's: the designer reads none.
  const refused = await page.evaluate(async () => (await fetch('/api/solve?option=1&Dm=100&Lm=60&Te=15&To=-50&Tp=-100&analyze&wavelength=1&mask=/etc/passwd')).json());
  assert.match(refused.error, /^mask: the designer takes s580, s465 or fcc25209/);
  await page.selectOption('select[name="mask"]', '');
  await page.waitForFunction(() => document.querySelector('#mask-verdict').textContent === '', null, { timeout: 20000 });
  await settled();
});

test('the downloads are the files reflsyn-solve --export writes', async () => {
  const dir = scratchDir('reflsyn-serve-export-');
  try {
    solveCli([...workedArgs(), '--export', dir, '--name', 'design']);
    // The far-field cuts' file, where the analysis writes one, as the page asks for it (wavelength 1).
    solveCli([...workedArgs(), '--analyze', '--wavelength', '1', '--taper', '-12', '--patterns', dir, '--name', 'design']);
    const links = await page.locator('#downloads a:not([hidden])').all();
    assert.ok(links.length >= 6);
    for (const link of links) {
      const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
      const name = download.suggestedFilename();
      const file = await download.path();
      assert.ok(existsSync(path.join(dir, name)), `${name} is one of the exported files`);
      assert.ok(readFileSync(file).equals(readFileSync(path.join(dir, name))), `${name} as exported`);
    }
  } finally {
    removeDir(dir);
  }
});

test('a sweep of Te draws one small chart per result', async () => {
  await page.selectOption('#sweep-parameter', 'Te');
  await page.click('#sweep-run');
  await page.locator('#sweep svg.chart').first().waitFor();
  const charts = await page.locator('#sweep svg.chart').count();
  assert.ok(charts >= 15, `${charts} charts`);
  const designs = JSON.parse(solveCli(['--option', '1', '--Dm', '100', '--Lm', '60', '--To', '-50', '--Tp', '-100',
    '--vary', `Te=${await page.inputValue('#sweep-start')}:${await page.inputValue('#sweep-stop')}:${await page.inputValue('#sweep-step')}`,
    '--format', 'json']).out).length;
  assert.match(await page.textContent('#sweep-note'), new RegExp(`^${designs} designs`));
});

test('the page works on a desktop screen and on a phone', async () => {
  mkdirSync(SHOTS, { recursive: true });
  for (const [width, height, name] of [[1280, 800, 'desktop-1280x800'], [390, 844, 'phone-390x844']]) {
    await page.setViewportSize({ width, height });
    await page.reload();
    await settled();
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.waitForTimeout(300);
    // Nothing wider than the screen; the drawing and every prescribed input on it.
    const overflow = await page.evaluate(() => document.scrollingElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `${name}: ${overflow} px wider than the screen`);
    const drawing = await page.locator('#drawing svg').boundingBox();
    assert.ok(drawing && drawing.width > 0.8 * Math.min(width, 500) && drawing.height > 100, `${name}: the drawing is visible`);
    for (const p of ['Dm', 'Lm', 'Te', 'To', 'Tp']) assert.ok(await numberInput(p).isVisible(), `${name}: ${p}`);
    await page.screenshot({ path: path.join(SHOTS, `${name}.png`) });
    await page.screenshot({ path: path.join(SHOTS, `${name}-full.png`), fullPage: true });
  }
  await page.setViewportSize({ width: 1280, height: 800 });
});

// The smallest caption of the drawing, the cuts and the sweep's charts as the screen shows it, in px.
const smallestCaption = () => page.evaluate(() => Math.min(...[...document.querySelectorAll('#drawing svg text, #cuts svg text, #sweep svg text')]
  .filter((t) => t.getClientRects().length)
  .map((t) => { const m = t.getScreenCTM(); return Number.parseFloat(getComputedStyle(t).fontSize) * Math.hypot(m.a, m.b); })));

test('captions read at 11 px or more on a phone and on a desktop screen', async () => {
  for (const [width, height] of [[390, 844], [1280, 800]]) {
    await page.setViewportSize({ width, height });
    await page.goto(server.url);
    await settled();
    await page.click('#sweep-run');
    await page.locator('#sweep svg.chart').first().waitFor();
    assert.ok(await page.locator('#cuts svg text').count() > 5 && await page.locator('#drawing svg text').count() > 5);
    const smallest = await smallestCaption();
    assert.ok(smallest >= 11 - 1e-6, `${width}x${height}: a caption of ${smallest.toFixed(2)} px`);
    const overflow = await page.evaluate(() => document.scrollingElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `${width}x${height}: ${overflow} px wider than the screen`);
  }
});

test('a shared link reopens the same design in the same view: unit, frequency, cuts floor', async () => {
  await page.goto(server.url);
  await settled();
  for (const [name, value] of [['Dm', '1.8'], ['Lm', '1.2'], ['Te', '20'], ['To', '-65']]) await numberInput(name).fill(value);
  await page.selectOption('select[name="unit"]', 'm');
  await page.fill('input[name="frequency"]', '12');
  await page.fill('#cuts-floor', '-90');
  await page.waitForFunction(() => /^At 12 GHz \(wavelength 0\.02498 m\): 72\.0 wavelengths across/.test(document.querySelector('#analysis-note').textContent),
    null, { timeout: 15000 });
  await settled();
  // The sweep's range follows the value it sweeps: Dm 1.8 m, a quarter either side.
  assert.deepEqual([await page.inputValue('#sweep-start'), await page.inputValue('#sweep-stop')], ['1.35', '2.25']);
  const cli = JSON.parse(solveCli(['--option', '1', '--Dm', '1.8', '--Lm', '1.2', '--Te', '20', '--To', '-65', '--Tp', '-100',
    '--unit', 'm', '--analyze', '--frequency', '12e9', '--taper', '-12', '--format', 'json']).out)[0];
  const shown = (p) => p.evaluate(() => Object.fromEntries(
    [...document.querySelectorAll('[data-field][data-value]')].map((e) => [e.dataset.field, e.dataset.value])));
  const here = await shown(page);
  assert.equal(Number(here.aperture_eff), cli.aperture_eff);
  assert.equal(Number(here.sub_width_lambda), cli.sub_width_lambda);
  assert.equal(await page.locator('#cuts svg').getAttribute('data-floor'), '-90');
  const link = page.url();
  assert.match(link, /[?&]unit=m(&|$)/);
  const other = await browser.context.newPage();
  try {
    await other.setViewportSize({ width: 1280, height: 800 });
    await other.goto(link);
    await other.waitForFunction(() => document.body.dataset.state === 'drawn' && document.body.dataset.analysed === 'yes', null, { timeout: 15000 });
    assert.deepEqual(await shown(other), here);
    assert.equal(await other.inputValue('input[name="frequency"]'), '12');
    assert.equal(await other.inputValue('select[name="unit"]'), 'm');
    assert.equal(await other.locator('#cuts svg').getAttribute('data-floor'), '-90');
    assert.equal(other.url(), link);
  } finally {
    await other.close();
  }
  // Without a floor typed, geometric optics' cuts stop at -60 dB: it has no cross-polar field to show.
  await page.fill('#cuts-floor', '');
  assert.equal(await page.locator('#cuts svg').getAttribute('data-floor'), '-60');
  await page.goto(server.url);
  await settled();
});

test('limits, ranking and the optimiser on the page give reflsyn-solve\'s designs, and a click opens one', async () => {
  await page.goto(server.url);
  await settled();
  await page.uncheck('input[name="analyze"]');
  await page.selectOption('#sweep-parameter', 'Lm');
  for (const [id, v] of [['#sweep-start', '30'], ['#sweep-stop', '110'], ['#sweep-step', '10']]) await page.fill(id, v);
  await page.selectOption('#choose-second', 'To');
  for (const [id, v] of [['#choose-start', '-70'], ['#choose-stop', '-20'], ['#choose-step', '10']]) await page.fill(id, v);
  await page.click('#limit-add');
  const limit = page.locator('#limits .limit').last();
  await limit.locator('select').first().selectOption('sub_width');
  await limit.locator('select').nth(1).selectOption('>=');
  await limit.locator('input').fill('76');
  await page.selectOption('#choose-field', 'envelope_height');
  await page.selectOption('#choose-order', 'asc');
  await page.fill('#choose-best', '4');
  const base = ['--option', '1', '--Dm', '100', '--Te', '15', '--Tp', '-100', '--require', 'sub_width >= 76',
    '--without', 'blocked', '--without', 'feed-in-beam', '--format', 'json'];
  const pairs = (rows) => rows.map((r) => [r.Lm, r.To]);
  const shownPairs = () => page.$$eval('#choice-table tbody tr', (trs) => trs.map((tr) => {
    const v = JSON.parse(tr.dataset.values);
    return [v.Lm, v.To];
  }));
  const chosen = async (button) => {
    const before = await page.evaluate(() => document.body.dataset.chosen || '');
    await page.click(button);
    await page.waitForFunction((b) => (document.body.dataset.chosen || '') !== b, before, { timeout: 20000 });
  };
  await chosen('#rank-run');
  const ranked = JSON.parse(solveCli([...base, '--vary', 'Lm=30:110:10', '--vary', 'To=-70:-20:10', '--sort', 'envelope_height:asc',
    '--best', '4']).out);
  assert.equal(ranked.length, 4);
  assert.deepEqual(await shownPairs(), pairs(ranked));
  await chosen('#optimize-run');
  const optimum = JSON.parse(solveCli([...base, '--vary', 'Lm=30:110', '--vary', 'To=-70:-20', '--optimize', 'envelope_height:min']).out);
  assert.deepEqual(await shownPairs(), pairs(optimum));
  // A click on the design opens it: its values in the inputs, its drawing and numbers on the page.
  await page.locator('#choice-table tbody tr').first().click();
  await page.waitForFunction((lm) => Number(document.querySelector('#values-table [data-field="Lm"]')?.dataset.value) === lm,
    optimum[0].Lm, { timeout: 15000 });
  assert.equal(Number(await numberInput('To').inputValue()), optimum[0].To);
  await page.goto(server.url);
  await settled();
});

test('the 3-D view turns with the mouse', async (t) => {
  if (!existsSync(path.join(BUILD, 'serve-web', 'three.module.js'))) return t.skip('three.js was not installed');
  const canvas = page.locator('#view3d canvas');
  if (await canvas.count() === 0) return t.skip(await page.textContent('#view3d'));
  await canvas.scrollIntoViewIfNeeded();
  const box = await canvas.boundingBox();
  const shot = async () => createHash('sha256').update(await canvas.screenshot()).digest('hex');
  const before = await shot();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 120, box.y + box.height / 2 + 30, { steps: 5 });
  await page.mouse.up();
  assert.notEqual(await shot(), before);
});
