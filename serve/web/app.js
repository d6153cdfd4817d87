// The designer's page: every change asks the server for the design and its drawing at once, and for the
// analysis, the cuts and the 3-D surfaces a moment later; the newest answer always wins.

const PARAMETERS = [
  // name, label, default, slider min, max, step
  ['Dm', 'Dm  main reflector diameter', 100, 1, 1000, 0.5],
  ['F', 'F  main reflector focal length', 311.9553, 1, 1500, 0.5],
  ['Lm', 'Lm  subreflector point Po to Qo', 60, -300, 600, 0.5],
  ['Ls', 'Ls  feed to Po', 159.8939, 1, 800, 0.5],
  ['Te', 'Te  feed half subtended angle (deg)', 15, 0.5, 60, 0.1],
  ['To', 'To  main reflector offset angle (deg)', -50, -120, 0, 0.1],
  ['Tp', 'Tp  feed rotation from Z (deg)', -100, -180, 180, 0.1],
];
const PRESCRIBED = {
  1: ['Dm', 'Lm', 'Te', 'To', 'Tp'],
  2: ['Dm', 'F', 'Lm', 'Te', 'Tp'],
  3: ['Dm', 'F', 'Ls', 'Te', 'Tp'],
  4: ['Dm', 'Ls', 'Te', 'To', 'Tp'],
  5: ['Dm', 'Lm', 'Ls', 'To', 'Tp'],
};
// The report's values, each with its traced value beside it where the model traces one.
const REPORT = [
  ['F', 'focal length F'], ['Ls', 'feed to subreflector Ls'], ['Lm', 'Po to Qo Lm'],
  ['H', 'main reflector centre offset H'], ['Tu', 'top edge offset angle Tu (deg)'],
  ['Tl', 'bottom edge offset angle Tl (deg)'], ['e', 'subreflector eccentricity e'],
  ['a', 'subreflector parameter a'], ['C', 'half interfocal distance C'],
  ['Csr_x', 'subreflector rim centre x'], ['Csr_z', 'subreflector rim centre z'],
  ['DSX', 'subreflector major axis DSX'], ['DSY', 'subreflector minor axis DSY'],
  ['Beta', 'tilt between the reflectors Beta (deg)'], ['Df_mr', 'Df-mr  Fo to the upper beam edge'],
  ['Dsr_mr', 'Dsr-mr  Fo to the lower point'], ['aperture', 'traced aperture diameter'],
  ['blocked_fraction', 'blocked fraction of the aperture'],
];
const GEOMETRY_DELAY_MS = 0;
const ANALYSIS_DELAY_MS = 250;

const $ = (selector, root = document) => root.querySelector(selector);
const $$ = (selector, root = document) => [...root.querySelectorAll(selector)];
const form = $('#design');

// ---------------------------------------------------------------------------------------------------------
// The inputs: a number box and a slider for each value, kept together.
function buildInputs() {
  const box = $('#values');
  for (const [name, label, value, min, max, step] of PARAMETERS) {
    const row = document.createElement('div');
    row.className = 'parameter';
    row.dataset.parameter = name;
    row.innerHTML = `<label><span>${label}</span>
      <input type="number" name="${name}" value="${value}" step="any" inputmode="decimal"></label>
      <input type="range" name="${name}" min="${min}" max="${max}" step="${step}" value="${value}"
        aria-label="${label}">
      <p class="error" data-error-for="${name}"></p>`;
    box.append(row);
    const [number, slider] = $$('input', row);
    number.addEventListener('input', () => {
      if (number.value !== '' && Number.isFinite(Number(number.value))) slider.value = number.value;
      changed();
    });
    slider.addEventListener('input', () => {
      number.value = slider.value;
      changed();
    });
  }
  const sweep = $('#sweep-parameter');
  for (const [name] of PARAMETERS) sweep.append(new Option(name, name));
}

function showPrescribed() {
  const option = form.option.value;
  for (const row of $$('.parameter')) row.hidden = !PRESCRIBED[option].includes(row.dataset.parameter);
  const sweep = $('#sweep-parameter');
  for (const o of sweep.options) o.hidden = !PRESCRIBED[option].includes(o.value);
  if (!PRESCRIBED[option].includes(sweep.value)) sweep.value = PRESCRIBED[option][0];
  const exact = form.exact.checked;
  for (const e of $$('.exact-only')) e.hidden = !exact;
  for (const e of $$('.formula-only')) e.hidden = exact;
}

function numberInput(name) { return $(`input[type=number][name="${name}"]`); }

// The query of the design as the inputs hold it, values as typed (the server reads them as the command
// line does and names what is wrong).
function designQuery() {
  const q = new URLSearchParams();
  const option = form.option.value;
  q.set('option', option);
  for (const name of PRESCRIBED[option]) q.set(name, numberInput(name).value.trim());
  if (form.exact.checked) {
    q.set('exact', '1');
    if (form.kind.value !== 'any') q.set('kind', form.kind.value);
  } else if (form.arithmetic.value !== 'reference') {
    q.set('arithmetic', form.arithmetic.value);
  }
  // The designs' unit: named in the drawing and the exported files.
  if (form.unit.value) q.set('unit', form.unit.value);
  return q;
}

// The frequency typed in GHz as hertz for the server (a text that is no number goes as typed, to be named).
function frequencyHz() {
  const ghz = form.frequency.value.trim();
  return Number.isFinite(Number(ghz)) ? String(Number(ghz) * 1e9) : ghz;
}
const METRES = { m: 1, cm: 0.01, mm: 0.001, in: 0.0254, ft: 0.3048 };
// The wavelength in the designs' unit: typed, or from the frequency and the unit.
function wavelength() {
  if (form.frequency.value.trim() === '') return Number(form.wavelength.value);
  return 299792458 / Number(frequencyHz()) / (METRES[form.unit.value] ?? NaN);
}

function analysisQuery() {
  const q = designQuery();
  q.set('analyze', '1');
  // A frequency, with the unit, in place of the wavelength.
  if (form.frequency.value.trim() !== '') q.set('frequency', frequencyHz());
  else q.set('wavelength', form.wavelength.value.trim());
  if (form.feed.value !== 'cosq') q.set('feed', form.feed.value);
  q.set('taper', form.taper.value.trim());
  if (form.polarisation.value !== 'x') q.set('polarisation', form.polarisation.value);
  if (form.method.value !== 'go') q.set('method', form.method.value);
  // The feed's disc: empty for the horn of the taper, 0 for none. The sampling is physical optics' own.
  const disc = form['feed-diameter'].value.trim();
  if (disc !== '') q.set('feed-diameter', disc);
  const sampling = form['po-sampling'].value.trim();
  if (form.method.value === 'po' && sampling !== '1') q.set('po-sampling', sampling);
  if (form.mask.value) q.set('mask', form.mask.value);
  return q;
}

function solution() { return Number($('#solution').value || 1); }

// ---------------------------------------------------------------------------------------------------------
// Asking the server: one request of each kind in flight, an older one dropped when a newer one starts.
const inFlight = {};
async function ask(kind, url, as = 'json') {
  inFlight[kind]?.abort();
  const controller = new AbortController();
  inFlight[kind] = controller;
  try {
    const response = await fetch(url, { signal: controller.signal });
    const body = as === 'json' || !response.ok ? await response.json() : await response.text();
    if (inFlight[kind] !== controller) return null;
    return { ok: response.ok, body };
  } catch (e) {
    if (e.name === 'AbortError') return null;
    return { ok: false, body: { error: 'the designer does not answer: ' + e.message } };
  }
}

// A refusal's sentence beside the input it names (--Lm ..., --vary Te ...), else above the drawing.
function showError(sentence, fallback = '#general-error') {
  const m = /^--(?:vary )?([A-Za-z-]+)/.exec(sentence) || /"--([A-Za-z-]+)"/.exec(sentence) ||
    /^"?([A-Za-z-]+)"?[:= ]/.exec(sentence);
  let name = m ? m[1] : '';
  if (name === 'analyze') name = form.frequency.value.trim() === '' ? 'wavelength' : 'frequency';
  if (name === 'kind' || name === 'arithmetic') name = 'exact';
  const place = $(`[data-error-for="${name}"]`);
  if (place && !place.closest('[hidden]')) place.textContent = sentence;
  else $(fallback).textContent = sentence;
  for (const input of $$(`input[name="${name}"]`)) input.setAttribute('aria-invalid', 'true');
}

function clearErrors(names) {
  for (const name of names) {
    const place = $(`[data-error-for="${name}"]`);
    if (place) place.textContent = '';
    for (const input of $$(`input[name="${name}"]`)) input.removeAttribute('aria-invalid');
  }
}
const DESIGN_NAMES = ['Dm', 'F', 'Lm', 'Ls', 'Te', 'To', 'Tp', 'exact', 'option'];
const ANALYSIS_NAMES = ['wavelength', 'frequency', 'unit', 'taper', 'method', 'feed-diameter', 'po-sampling', 'mask'];

// ---------------------------------------------------------------------------------------------------------
// The numbers.
function formatted(field, value) {
  if (value === null || value === undefined) return '–';
  if (typeof value !== 'number') return String(value);
  if (!Number.isFinite(value)) return String(value);
  if (/_eff$|fraction|^e$/.test(field)) return value.toFixed(4);
  if (/^(T[uleop]|Beta)$|_deg$|dB/.test(field)) return value.toFixed(2);
  return value.toFixed(3);
}

function setField(cell, field, value) {
  cell.dataset.field = field;
  if (value === null || value === undefined) delete cell.dataset.value;
  else cell.dataset.value = String(value);
  cell.textContent = formatted(field, value);
}

function showResult(result) {
  const body = $('#values-table tbody');
  body.replaceChildren();
  const head = document.createElement('tr');
  head.innerHTML = '<th>design</th><td colspan="2"></td>';
  head.lastElementChild.textContent = result.kind
    ? `exact, ${result.kind}${result.solution ? ` (design ${result.solution})` : ''}`
    : `option ${result.option}, ${form.arithmetic.value} arithmetic`;
  body.append(head);
  for (const [field, label] of REPORT) {
    const traced = 'traced_' + field;
    if (!(field in result) && !(traced in result)) continue;
    const row = document.createElement('tr');
    row.innerHTML = '<th></th><td></td><td></td>';
    row.firstElementChild.textContent = label;
    const [design, trace] = $$('td', row);
    if (field === 'blocked_fraction') setField(trace, field, result[field]);  // traced only
    else if (field in result) setField(design, field, result[field]);
    if (traced in result) setField(trace, traced, result[traced]);
    body.append(row);
  }
  const list = $('#findings');
  list.replaceChildren();
  for (const f of result.findings || []) {
    const item = document.createElement('li');
    item.dataset.code = f.code;
    item.textContent = f.message.charAt(0).toUpperCase() + f.message.slice(1) + '.';
    list.append(item);
  }
  if (!result.findings?.length) {
    const item = document.createElement('li');
    item.className = 'clear';
    item.textContent = 'Nothing to warn about: the rays clear both reflectors and the feed.';
    list.append(item);
  }
}

function showSolutions(results) {
  const select = $('#solution');
  const previous = select.value;
  select.replaceChildren();
  results.forEach((r, k) => select.append(new Option(`${k + 1}: ${r.kind || ''}`, String(k + 1))));
  const wanted = previous || wantedSolution;
  wantedSolution = '';
  if (wanted && Number(wanted) <= results.length) select.value = wanted;
  $('#solution-row').hidden = results.length < 2;
}

function showAnalysis(result) {
  for (const cell of $$('#analysis-table [data-field]')) setField(cell, cell.dataset.field, result?.[cell.dataset.field]);
}

// ---------------------------------------------------------------------------------------------------------
// The drawing: the server's SVG, scaled to its box.
function showDrawing(svgText) {
  const doc = new DOMParser().parseFromString(svgText, 'image/svg+xml');
  const svg = doc.documentElement;
  if (svg.nodeName !== 'svg') return;
  svg.removeAttribute('width');
  svg.removeAttribute('height');
  svg.setAttribute('preserveAspectRatio', 'xMidYMid meet');
  // Never drawn so small that its smallest caption reads under 11 px: a narrow screen scrolls it instead.
  const box = (svg.getAttribute('viewBox') || '').split(/[\s,]+/).map(Number);
  const sizes = [...svg.querySelectorAll('text')].map((t) => Number.parseFloat(t.getAttribute('font-size') || '16'));
  if (box.length === 4 && box[2] > 0 && sizes.length) {
    svg.style.minWidth = `${Math.ceil((box[2] * 11) / Math.min(...sizes))}px`;
    svg.style.maxHeight = 'none';
  }
  $('#drawing').replaceChildren(document.importNode(svg, true));
}

function updateDownloads() {
  for (const a of $$('#downloads a')) {
    const q = 'analysis' in a.dataset ? analysisQuery() : designQuery();
    q.set('format', a.dataset.format);
    if (a.dataset.part) q.set('part', a.dataset.part);
    if (solution() > 1) q.set('solution', String(solution()));
    a.href = '/api/export?' + q;
  }
}

// ---------------------------------------------------------------------------------------------------------
// A small line chart as inline SVG: series of {x, y, dash, colour, label}.
const SVG_NS = 'http://www.w3.org/2000/svg';
function svgElement(name, attributes = {}, text) {
  const e = document.createElementNS(SVG_NS, name);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

function niceTicks(lo, hi, count) {
  const span = hi - lo || 1;
  const raw = span / count;
  const p = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 5, 10].map((m) => m * p).find((s) => s >= raw);
  const ticks = [];
  for (let t = Math.ceil(lo / step) * step; t <= hi + step * 1e-9; t += step) ticks.push(Math.abs(t) < step * 1e-9 ? 0 : t);
  return ticks;
}

function chart({ width, height, title, xLabel, series, yRange, zeroLine }) {
  const m = { left: 46, right: 10, top: 22, bottom: 32 };
  const svg = svgElement('svg', { viewBox: `0 0 ${width} ${height}`, class: 'chart', role: 'img' });
  svg.append(svgElement('title', {}, title));
  const points = series.flatMap((s) => s.x.map((x, i) => [x, s.y[i]])).filter(([x, y]) => Number.isFinite(x) && Number.isFinite(y));
  if (!points.length) {
    svg.append(svgElement('text', { x: width / 2, y: height / 2, 'text-anchor': 'middle' }, `${title}: no finite values`));
    return svg;
  }
  let [x0, x1] = [Math.min(...points.map((p) => p[0])), Math.max(...points.map((p) => p[0]))];
  let [y0, y1] = yRange || [Math.min(...points.map((p) => p[1])), Math.max(...points.map((p) => p[1]))];
  if (zeroLine) [y0, y1] = [Math.min(y0, 0), Math.max(y1, 0)];
  // A value that only wobbles in its last digits is drawn flat.
  if (y1 - y0 <= 1e-6 * Math.max(Math.abs(y0), Math.abs(y1), 1e-30)) [y0, y1] = [y0 - 1, y1 + 1];
  if (x1 === x0) [x0, x1] = [x0 - 1, x1 + 1];
  const X = (x) => m.left + ((x - x0) / (x1 - x0)) * (width - m.left - m.right);
  const Y = (y) => height - m.bottom - ((Math.min(Math.max(y, y0), y1) - y0) / (y1 - y0)) * (height - m.top - m.bottom);
  svg.append(svgElement('text', { x: m.left, y: 14, class: 'chart-title' }, title));
  for (const t of niceTicks(y0, y1, 4)) {
    svg.append(svgElement('line', { x1: m.left, x2: width - m.right, y1: Y(t), y2: Y(t), class: t === 0 && zeroLine ? 'zero' : 'grid' }));
    svg.append(svgElement('text', { x: m.left - 4, y: Y(t) + 4, 'text-anchor': 'end', class: 'tick' }, +t.toPrecision(6)));
  }
  for (const t of niceTicks(x0, x1, 5)) {
    svg.append(svgElement('line', { x1: X(t), x2: X(t), y1: m.top, y2: height - m.bottom, class: 'grid' }));
    svg.append(svgElement('text', { x: X(t), y: height - m.bottom + 14, 'text-anchor': 'middle', class: 'tick' }, +t.toPrecision(6)));
  }
  svg.append(svgElement('text', { x: width - m.right, y: height - 4, 'text-anchor': 'end', class: 'tick' }, xLabel));
  let legendX = m.left + 4;
  for (const s of series) {
    let d = '';
    let pen = false;
    s.x.forEach((x, i) => {
      const y = s.y[i];
      if (!Number.isFinite(x) || !Number.isFinite(y)) { pen = false; return; }
      d += `${pen ? 'L' : 'M'}${X(x).toFixed(1)},${Y(y).toFixed(1)}`;
      pen = true;
    });
    svg.append(svgElement('path', { d, fill: 'none', stroke: s.colour, 'stroke-width': 1.5, 'stroke-dasharray': s.dash || '' }));
    if (s.label) {
      svg.append(svgElement('text', { x: legendX, y: m.top + 12, fill: s.colour, class: 'tick' }, s.label));
      legendX += 8 + 6 * s.label.length;
    }
  }
  return svg;
}

const COLOURS = ['#1f77b4', '#d62728', '#2ca02c'];
let lastCuts = null;
// The cuts' lowest level: as typed, else 10 dB under the cross-polar peak (and no higher than -60 dB).
function cutsFloor(cuts) {
  const typed = Number($('#cuts-floor').value);
  if ($('#cuts-floor').value.trim() !== '' && Number.isFinite(typed) && typed < 0) return typed;
  const cross = Math.max(...cuts.flatMap((c) => c.cross_dB.filter(Number.isFinite)));
  // Geometric optics' cross-polar field of a linear feed is round-off, 180 dB down: not drawn.
  return cross > -120 ? Math.min(-60, 10 * Math.floor((cross - 10) / 10)) : -60;
}
// The envelope chosen (its pieces from the server) and the analysed design's directivity, to draw it on the
// cuts below the peak; the verdict in words.
let lastEnvelope = null;
function envelopeAt(line, theta) {
  let level = NaN;
  for (const p of line) {
    if (theta < p.from || theta > p.to) continue;
    const g = p.log ? p.a - p.b * Math.log10(theta) : p.g_from + ((p.g_to - p.g_from) * (theta - p.from)) / (p.to - p.from);
    level = Number.isNaN(level) ? g : Math.min(level, g);
  }
  return level;
}
const MASK_NAMES = { s580: 'ITU-R S.580', s465: 'ITU-R S.465', fcc25209: '47 CFR 25.209' };
function showVerdict(result) {
  const verdict = $('#mask-verdict');
  const margin = result?.mask_margin_dB;
  if (!form.mask.value || !result) { verdict.textContent = ''; delete verdict.dataset.pass; return; }
  const name = MASK_NAMES[form.mask.value];
  if (typeof margin !== 'number' || !Number.isFinite(margin)) {
    verdict.textContent = `${name}: no margin (see the findings)`;
    delete verdict.dataset.pass;
    return;
  }
  const where = `at ${(+result.mask_worst_deg).toFixed(2)}° from the beam, azimuth ${(+result.mask_worst_phi_deg).toFixed(1)}°`;
  verdict.dataset.pass = margin >= 0 ? 'yes' : 'no';
  verdict.textContent = margin >= 0 ? `Passes ${name} by ${margin.toFixed(2)} dB (closest ${where}).`
    : `Fails ${name} by ${(-margin).toFixed(2)} dB ${where}.`;
}
function showCuts(cuts) {
  lastCuts = cuts;
  const box = $('#cuts');
  box.replaceChildren();
  if (!cuts) return;
  const series = [];
  cuts.forEach((c, k) => {
    series.push({ x: c.theta, y: c.co_dB, colour: COLOURS[k % 3], label: `co φ=${c.phi}°` });
    series.push({ x: c.theta, y: c.cross_dB, colour: COLOURS[k % 3], dash: '4 3', label: k ? '' : 'cross dashed' });
  });
  // Drawn at the box's width, so that its captions keep their size.
  const width = Math.floor(Math.max(300, Math.min(640, box.clientWidth - 2 || 640)));  // inside its border
  const title = `Far field by ${form.method.value === 'po' ? 'physical optics' : 'geometric optics'}, dB below the peak`;
  const floor = cutsFloor(cuts);
  if (lastEnvelope && Number.isFinite(lastEnvelope.directivity) && cuts.length) {
    const theta = cuts[0].theta;
    series.push({ x: theta, y: theta.map((t) => envelopeAt(lastEnvelope.co, Math.abs(t)) - lastEnvelope.directivity),
      colour: '#222', dash: '2 2', label: `${MASK_NAMES[lastEnvelope.name] || lastEnvelope.name} envelope` });
  }
  const drawn = chart({ width, height: Math.round(width * 0.47), title, xLabel: 'θ (deg)', series, yRange: [floor, 0] });
  drawn.dataset.floor = String(floor);
  box.append(drawn);
}

// ---------------------------------------------------------------------------------------------------------
// The sweep: one design per value of one prescribed value, one small chart per result.
async function runSweep() {
  const name = $('#sweep-parameter').value;
  const [start, stop, step] = ['#sweep-start', '#sweep-stop', '#sweep-step'].map((s) => $(s).value.trim());
  const q = designQuery();
  q.delete(name);
  q.append('vary', `${name}=${start}:${stop}:${step}`);
  $('#sweep-error').textContent = '';
  $('#sweep-note').textContent = 'Sweeping…';
  const answer = await ask('sweep', '/api/solve?' + q);
  if (!answer) return;
  const box = $('#sweep');
  box.replaceChildren();
  if (!answer.ok) {
    $('#sweep-error').textContent = answer.body.error;
    $('#sweep-note').textContent = '';
    return;
  }
  const rows = answer.body;
  $('#sweep-note').textContent = `${rows.length} designs, ${name} from ${start} to ${stop}; solid: the design's value, dashed: traced.`;
  const x = rows.map((r) => r[name]);
  for (const [field, label] of REPORT) {
    if (field === name) continue;
    // The blocked fraction is the model's alone: drawn as a traced value.
    const traceOnly = field === 'blocked_fraction';
    const y = rows.map((r) => (!traceOnly && typeof r[field] === 'number' ? r[field] : NaN));
    const t = rows.map((r) => {
      const v = traceOnly ? r[field] : r['traced_' + field];
      return typeof v === 'number' ? v : NaN;
    });
    const series = [];
    if (y.some(Number.isFinite)) series.push({ x, y, colour: COLOURS[0] });
    if (t.some(Number.isFinite)) series.push({ x, y: t, colour: COLOURS[1], dash: '4 3' });
    if (!series.length) continue;
    box.append(chart({ width: 300, height: 170, title: label, xLabel: name, series, zeroLine: /^(Df_mr|Dsr_mr)$/.test(field) }));
  }
}

// ---------------------------------------------------------------------------------------------------------
// Choosing: the sweep's range and a second one, limits as rows of field, comparison and value, ranked by
// reflsyn-solve's --sort and --best or searched by its --optimize; the designs in a table that opens one.
const CHOICE_FIELDS = ['aperture_eff', 'directivity_dBi', 'xpol_peak_dB', 'sidelobe_dB', 'spillover_main_eff',
  'envelope_height', 'envelope_depth', 'sub_size', 'sub_length', 'sub_width', 'sub_width_lambda', 'F_over_D',
  'traced_Df_mr', 'traced_Dsr_mr', 'traced_Df_mr_lambda', 'traced_Dsr_mr_lambda', 'blocked_fraction'];
const COMPARISONS = ['>=', '>', '<=', '<', '==', '!='];

function addLimit(field = 'sub_width', compare = '>=', value = '') {
  const row = document.createElement('div');
  row.className = 'limit';
  const f = document.createElement('select');
  for (const name of CHOICE_FIELDS) f.append(new Option(name, name));
  f.value = field;
  const c = document.createElement('select');
  for (const op of COMPARISONS) c.append(new Option(op, op));
  c.value = compare;
  const v = document.createElement('input');
  v.type = 'text';
  v.placeholder = 'number, 15lambda';
  v.value = value;
  const remove = document.createElement('button');
  remove.type = 'button';
  remove.textContent = '×';
  remove.setAttribute('aria-label', 'remove this limit');
  remove.addEventListener('click', () => row.remove());
  row.append(f, c, v, remove);
  $('#limits').append(row);
  return row;
}

// The request of the chooser: the design's or the analysis's query, the ranges, the limits.
function choiceQuery(stepless) {
  const q = form.analyze.checked ? analysisQuery() : designQuery();
  const ranges = [[$('#sweep-parameter').value, '#sweep-start', '#sweep-stop', '#sweep-step']];
  if ($('#choose-second').value) ranges.push([$('#choose-second').value, '#choose-start', '#choose-stop', '#choose-step']);
  for (const [name, start, stop, step] of ranges) {
    q.delete(name);
    const range = `${name}=${$(start).value.trim()}:${$(stop).value.trim()}`;
    q.append('vary', stepless ? range : `${range}:${$(step).value.trim()}`);
  }
  for (const row of $$('#limits .limit')) {
    const [field, compare] = $$('select', row).map((e) => e.value);
    const value = $('input', row).value.trim();
    if (value !== '') q.append('require', `${field} ${compare} ${value}`);
  }
  if ($('#without-blocked').checked) q.append('without', 'blocked');
  if ($('#without-feed').checked) q.append('without', 'feed-in-beam');
  return q;
}

function showChoice(rows, varied, field) {
  const head = $('#choice-table thead');
  const body = $('#choice-table tbody');
  const columns = [...varied, field, 'findings'];
  head.innerHTML = '<tr><th>rank</th></tr>';
  for (const c of columns) head.firstElementChild.append(Object.assign(document.createElement('th'), { textContent: c }));
  body.replaceChildren();
  rows.forEach((r, k) => {
    const tr = document.createElement('tr');
    tr.append(Object.assign(document.createElement('td'), { textContent: String(k + 1) }));
    for (const c of columns) {
      const td = document.createElement('td');
      if (c === 'findings') td.textContent = (r.findings || []).map((f) => f.code).join(', ');
      else setField(td, c, r[c]);
      tr.append(td);
    }
    tr.dataset.values = JSON.stringify(Object.fromEntries(PRESCRIBED[form.option.value].map((n) => [n, r[n]])));
    tr.addEventListener('click', () => openDesign(JSON.parse(tr.dataset.values)));
    body.append(tr);
  });
}

function openDesign(values) {
  for (const [name, value] of Object.entries(values)) {
    if (typeof value !== 'number') continue;
    numberInput(name).value = String(value);
    $(`input[type=range][name="${name}"]`).value = String(value);
  }
  changed();
  window.scrollTo({ top: 0 });
}

async function choose(optimise) {
  const field = $('#choose-field').value;
  const order = $('#choose-order').value;
  const q = choiceQuery(optimise);
  if (optimise) q.set('optimize', `${field}:${order === 'desc' ? 'max' : 'min'}`);
  else {
    q.set('sort', `${field}:${order}`);
    q.set('best', $('#choose-best').value.trim());
  }
  $('#choose-error').textContent = '';
  $('#choice-note').textContent = optimise ? 'Optimising…' : 'Ranking…';
  const answer = await ask('choose', '/api/solve?' + q);
  if (!answer) return;
  if (!answer.ok) {
    $('#choose-error').textContent = answer.body.error;
    $('#choice-note').textContent = '';
    return;
  }
  const varied = q.getAll('vary').map((v) => v.split('=')[0]);
  showChoice(answer.body, varied, field);
  $('#choice-note').textContent = optimise
    ? `The optimum of ${field} (${order === 'desc' ? 'max' : 'min'}) over ${varied.join(' and ')}; click it to open it.`
    : `${answer.body.length} designs, best by ${field} first; click one to open it.`;
  document.body.dataset.chosen = String(Date.now());
}

function buildChooser() {
  for (const [name] of PARAMETERS) $('#choose-second').append(new Option(name, name));
  for (const name of CHOICE_FIELDS) $('#choose-field').append(new Option(name, name));
  $('#choose-field').value = form.analyze.checked ? 'aperture_eff' : 'envelope_height';
  if (!form.analyze.checked) $('#choose-order').value = 'asc';
  $('#limit-add').addEventListener('click', () => addLimit());
  $('#rank-run').addEventListener('click', () => choose(false));
  $('#optimize-run').addEventListener('click', () => choose(true));
  $('#choose-second').addEventListener('change', () => {
    const name = $('#choose-second').value;
    if (!name) return;
    const v = Number(numberInput(name).value) || 0;
    const half = ['Te', 'To', 'Tp'].includes(name) ? 5 : Math.abs(v) * 0.25 || 1;
    $('#choose-start').value = +(v - half).toPrecision(6);
    $('#choose-stop').value = +(v + half).toPrecision(6);
    $('#choose-step').value = +((2 * half) / 10).toPrecision(3);
  });
}

// ---------------------------------------------------------------------------------------------------------
// The 3-D view: the OBJ the server exports, turned with the mouse.
const view = { three: null, renderer: null, scene: null, camera: null, group: null, yaw: 0.6, pitch: -0.3, distance: 1 };

async function startView() {
  const note = $('#view3d-note');
  try {
    view.three = await import('/three.module.js');
  } catch {
    note.textContent = 'The 3-D view needs three.js, installed with npm when the designer is built.';
    return;
  }
  const THREE = view.three;
  try {
    view.renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  } catch {
    note.textContent = 'The 3-D view needs WebGL, which this browser does not offer.';
    view.three = null;
    return;
  }
  note.remove();
  const box = $('#view3d');
  box.append(view.renderer.domElement);
  view.scene = new THREE.Scene();
  view.scene.background = new THREE.Color(0xf7f7f4);
  view.camera = new THREE.PerspectiveCamera(40, 1, 0.01, 1e6);
  // Soft light from everywhere and a lamp beside the eye, so the side turned to the viewer is lit.
  view.scene.add(new THREE.HemisphereLight(0xffffff, 0x889099, 1.4));
  const lamp = new THREE.DirectionalLight(0xffffff, 1.6);
  lamp.position.set(0.4, 0.6, 1);
  view.camera.add(lamp);
  view.scene.add(view.camera);
  let drag = null;
  const canvas = view.renderer.domElement;
  canvas.addEventListener('pointerdown', (e) => { drag = [e.clientX, e.clientY]; canvas.setPointerCapture(e.pointerId); });
  canvas.addEventListener('pointerup', () => { drag = null; });
  canvas.addEventListener('pointermove', (e) => {
    if (!drag) return;
    view.yaw += (e.clientX - drag[0]) * 0.01;
    view.pitch = Math.max(-1.5, Math.min(1.5, view.pitch + (e.clientY - drag[1]) * 0.01));
    drag = [e.clientX, e.clientY];
    render();
  });
  canvas.addEventListener('wheel', (e) => {
    e.preventDefault();
    view.distance *= Math.exp(e.deltaY * 0.001);
    render();
  }, { passive: false });
  new ResizeObserver(render).observe(box);
}

function render() {
  if (!view.renderer) return;
  const box = $('#view3d');
  const width = box.clientWidth || 300;
  const height = Math.min(Math.round(width * 0.66), 480);
  view.renderer.setSize(width, height, false);
  view.camera.aspect = width / height;
  view.camera.updateProjectionMatrix();
  if (view.group) {
    const r = view.radius * 2.6 * view.distance;
    view.camera.position.set(
      view.centre.x + r * Math.cos(view.pitch) * Math.sin(view.yaw),
      view.centre.y + r * Math.sin(view.pitch),
      view.centre.z + r * Math.cos(view.pitch) * Math.cos(view.yaw));
    view.camera.lookAt(view.centre);
  }
  view.renderer.render(view.scene, view.camera);
}

// OBJ groups main_reflector, subreflector (faces) and feed (a line from the feed along its axis).
function showObj(text) {
  if (!view.three) return;
  const THREE = view.three;
  const vertices = [];
  const faces = {};
  const lines = [];
  let group = '';
  for (const line of text.split('\n')) {
    const w = line.trim().split(/\s+/);
    if (w[0] === 'v') vertices.push(w.slice(1, 4).map(Number));
    else if (w[0] === 'g') group = w[1];
    else if (w[0] === 'f') (faces[group] ||= []).push(...w.slice(1, 4).map((i) => parseInt(i, 10) - 1));
    else if (w[0] === 'l') lines.push(w.slice(1).map((i) => parseInt(i, 10) - 1));
  }
  // The beam axis (+z) drawn upwards: (x, y, z) -> (x, z, -y).
  const positions = new Float32Array(vertices.flatMap(([x, y, z]) => [x, z, -y]));
  if (view.group) view.scene.remove(view.group);
  view.group = new THREE.Group();
  const colours = { main_reflector: 0x8fa8c8, subreflector: 0xd08a5a };
  for (const [name, index] of Object.entries(faces)) {
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.BufferAttribute(positions, 3));
    geometry.setIndex(index);
    geometry.computeVertexNormals();
    const material = new THREE.MeshPhongMaterial({ color: colours[name] ?? 0x999999, side: THREE.DoubleSide, shininess: 40 });
    view.group.add(new THREE.Mesh(geometry, material));
  }
  const size = new THREE.Box3().setFromObject(view.group).getBoundingSphere(new THREE.Sphere()).radius || 1;
  for (const [a, b] of lines) {
    // The feed: a small horn at the conic's focus, opening along the feed's axis.
    const p = (i) => new THREE.Vector3(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]);
    const from = p(a);
    const direction = p(b).sub(from).normalize();
    const length = 0.12 * size;
    const horn = new THREE.Mesh(new THREE.ConeGeometry(length * 0.25, length, 24, 1, true),
      new THREE.MeshStandardMaterial({ color: 0x444444, side: THREE.DoubleSide }));
    horn.position.copy(from).addScaledVector(direction, -0.5 * length);
    horn.quaternion.setFromUnitVectors(new THREE.Vector3(0, -1, 0), direction);
    view.group.add(horn);
  }
  view.scene.add(view.group);
  const sphere = new THREE.Box3().setFromObject(view.group).getBoundingSphere(new THREE.Sphere());
  view.centre = sphere.center;
  view.radius = sphere.radius || 1;
  view.camera.near = view.radius * 0.01;
  view.camera.far = view.radius * 100;
  render();
}

// ---------------------------------------------------------------------------------------------------------
// The updates.
let geometryTimer = 0;
let analysisTimer = 0;
let lastResults = [];
let changedAt = 0;  // when the last change was made (performance.now())

async function updateGeometry() {
  const q = designQuery();
  const query = q.toString();
  const drawQuery = new URLSearchParams(q);
  if (solution() > 1) drawQuery.set('solution', String(solution()));
  // Both asked at once; the numbers go on the screen as soon as they come, the drawing when it comes.
  const drawn = ask('drawing', '/api/drawing?' + drawQuery, 'text');
  const answer = await ask('solve', '/api/solve?' + query);
  if (!answer) return;
  clearErrors(DESIGN_NAMES);
  $('#general-error').textContent = '';
  if (!answer.ok) {
    showError(answer.body.error);
    return;
  }
  lastResults = answer.body;
  showSolutions(lastResults);
  const result = lastResults[Math.min(solution(), lastResults.length) - 1];
  showResult(result);
  const drawing = await drawn;
  if (!drawing) return;
  if (drawing.ok) showDrawing(drawing.body);
  else {
    $('#drawing').replaceChildren();
    $('#general-error').textContent = drawing.body.error;
  }
  updateDownloads();
  document.body.dataset.state = 'drawn';
  document.body.dataset.geometryMs = (performance.now() - changedAt).toFixed(1);
}

async function updateAnalysis() {
  const objQuery = designQuery();
  objQuery.set('format', 'obj');
  objQuery.set('mesh', '48');
  if (solution() > 1) objQuery.set('solution', String(solution()));
  const mesh = view.three ? ask('obj', '/api/export?' + objQuery, 'text') : Promise.resolve(null);
  clearErrors(ANALYSIS_NAMES);
  if (!form.analyze.checked) {
    showAnalysis(null);
    showVerdict(null);
    lastEnvelope = null;
    showCuts(null);
    $('#analysis-note').textContent = 'Tick the analysis to see efficiencies, directivity and the cuts.';
  } else {
    const q = analysisQuery();
    const cutQuery = new URLSearchParams(q);
    if (solution() > 1) cutQuery.set('solution', String(solution()));
    const [answer, cuts] = await Promise.all([ask('analysis', '/api/solve?' + q), ask('cuts', '/api/cuts?' + cutQuery)]);
    if (answer) {
      if (!answer.ok) {
        showError(answer.body.error, '#analysis-note');
        showAnalysis(null);
        showVerdict(null);
        lastEnvelope = null;
      } else {
        const result = answer.body[Math.min(solution(), answer.body.length) - 1];
        showAnalysis(result);
        showVerdict(result);
        lastEnvelope = null;
        if (form.mask.value && Number.isFinite(result.directivity_dBi)) {
          const e = await ask('envelope', `/api/envelope?mask=${form.mask.value}&size=${Dm() / wavelength()}`);
          if (e?.ok) lastEnvelope = { ...e.body, directivity: result.directivity_dBi };
        }
        const why = (result.findings || []).find((f) => f.code === 'not-analysed');
        const lambda = wavelength();
        const unit = form.unit.value ? ` ${form.unit.value}` : '';
        const at = form.frequency.value.trim() === '' ? `At wavelength ${form.wavelength.value}${unit}`
          : `At ${form.frequency.value.trim()} GHz (wavelength ${+lambda.toPrecision(4)}${unit})`;
        $('#analysis-note').textContent = why ? why.message : `${at}: ${(Dm() / lambda).toFixed(1)} wavelengths across.`;
      }
    }
    if (cuts) {
      showCuts(cuts.ok ? cuts.body : null);
      // The cuts' own refusal (physical optics' bound counts their directions too) where they would be.
      if (!cuts.ok && answer?.ok) $('#cuts').append(Object.assign(document.createElement('p'), { className: 'error', textContent: cuts.body.error }));
    }
  }
  updateDownloads();
  const obj = await mesh;
  if (obj?.ok) showObj(obj.body);
  document.body.dataset.analysed = 'yes';
}

function Dm() { return Number(numberInput('Dm').value); }

function changed() {
  changedAt = performance.now();
  saveState();
  if (!sweepEdited) sweepDefaults();
  document.body.dataset.state = 'changing';
  document.body.dataset.analysed = 'no';
  clearTimeout(geometryTimer);
  clearTimeout(analysisTimer);
  geometryTimer = setTimeout(updateGeometry, GEOMETRY_DELAY_MS);
  analysisTimer = setTimeout(updateAnalysis, ANALYSIS_DELAY_MS);
}

function sweepDefaults() {
  const name = $('#sweep-parameter').value;
  const v = Number(numberInput(name).value) || 0;
  const angle = ['Te', 'To', 'Tp'].includes(name);
  const half = angle ? 5 : Math.abs(v) * 0.25 || 1;
  $('#sweep-start').value = +(v - half).toPrecision(6);
  $('#sweep-stop').value = +(v + half).toPrecision(6);
  $('#sweep-step').value = +((2 * half) / 40).toPrecision(3);
}

// ---------------------------------------------------------------------------------------------------------
// The whole state in the page's address, in the server's own names: a link reopens the same design and view.
const SETTINGS = ['kind', 'arithmetic', 'unit', 'frequency', 'wavelength', 'feed', 'taper', 'polarisation', 'method',
  'feed-diameter', 'po-sampling', 'mask'];
let wantedSolution = '';
let sweepEdited = false;
const defaults = {};

function stateQuery() {
  const q = new URLSearchParams();
  const option = form.option.value;
  q.set('option', option);
  for (const name of PRESCRIBED[option]) q.set(name, numberInput(name).value.trim());
  if (form.exact.checked) q.set('exact', '1');
  if (!form.analyze.checked) q.set('analyze', '0');
  for (const name of SETTINGS) if (form[name].value !== defaults[name]) q.set(name, form[name].value.trim());
  if (solution() > 1) q.set('solution', String(solution()));
  if ($('#cuts-floor').value.trim() !== '') q.set('floor', $('#cuts-floor').value.trim());
  return q;
}

function saveState() {
  history.replaceState(null, '', `${location.pathname}?${stateQuery()}`);
}

function loadState() {
  const q = new URLSearchParams(location.search);
  if (q.has('option') && PRESCRIBED[q.get('option')]) form.option.value = q.get('option');
  for (const [name] of PARAMETERS) {
    if (!q.has(name)) continue;
    numberInput(name).value = q.get(name);
    const slider = $(`input[type=range][name="${name}"]`);
    if (Number.isFinite(Number(q.get(name)))) slider.value = q.get(name);
  }
  form.exact.checked = q.get('exact') === '1';
  if (q.has('analyze')) form.analyze.checked = q.get('analyze') !== '0';
  for (const name of SETTINGS) if (q.has(name)) form[name].value = q.get(name);
  wantedSolution = q.get('solution') || '';
  if (q.has('floor')) $('#cuts-floor').value = q.get('floor');
}

buildInputs();
buildChooser();
for (const name of SETTINGS) defaults[name] = form[name].value;
loadState();
showPrescribed();
sweepDefaults();
form.addEventListener('submit', (e) => e.preventDefault());
for (const s of ['#sweep-start', '#sweep-stop', '#sweep-step']) $(s).addEventListener('input', () => { sweepEdited = true; });
$('#cuts-floor').addEventListener('input', () => { saveState(); if (lastCuts) showCuts(lastCuts); });
for (const name of ['option', 'exact', 'kind', 'arithmetic', 'unit']) form[name].addEventListener('change', () => { showPrescribed(); changed(); });
for (const name of ['analyze', 'wavelength', 'frequency', 'feed', 'taper', 'polarisation', 'method', 'feed-diameter', 'po-sampling', 'mask']) {
  form[name].addEventListener(form[name].type === 'number' ? 'input' : 'change', () => {
    saveState();
    clearTimeout(analysisTimer);
    analysisTimer = setTimeout(updateAnalysis, ANALYSIS_DELAY_MS);
  });
}
$('#solution').addEventListener('change', changed);
$('#sweep-parameter').addEventListener('change', () => { sweepEdited = false; sweepDefaults(); });
$('#sweep-run').addEventListener('click', runSweep);
startView().then(changed);
