// What the playground's browser test and its measurements share: the
// system's Chromium driven by puppeteer-core, a plain static server for the
// playground folder, a page opened and settled, vizad-match run on the same
// input, the boxes filled as by typing, and the 1,000 × 10,000 workload.
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { delimiter as pathSeparator, dirname, extname, join, resolve, sep } from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const root = resolve(here, '..', '..');
export const playgroundDir = resolve(process.env.PLAYGROUND_DIR || join(root, 'build/wasm/playground'));
export const vizadMatch = resolve(process.env.VIZAD_MATCH || join(root, 'build/native/bin/vizad-match'));

// The browser: CHROMIUM, else `chromium` (or chromium-browser) on PATH; null
// when there is none.
export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const folder of (process.env.PATH || '').split(pathSeparator)) {
    for (const name of ['chromium', 'chromium-browser']) {
      if (existsSync(join(folder, name))) return join(folder, name);
    }
  }
  return null;
}

let puppeteer = null;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch (error) {
  puppeteer = null;
}

// Why the browser cannot be driven here, or null when it can.
export const skipReason = !puppeteer ? 'puppeteer-core is not installed (npm ci in tests/web)'
  : !findChromium() ? 'no Chromium on PATH (scripts/install-deps.sh web installs it)' : null;

const MIME = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.txt': 'text/plain', '.json': 'application/json' };

// Serves `folder` as it is on a free port of 127.0.0.1 (any static server
// would do), and each of `extra`'s paths ("/name.js") from the file named.
// Resolves to {server, address}; the caller closes the server.
export async function serveFolder(folder, extra = {}) {
  const base = resolve(folder) + sep;
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = extra[path] || join(base, path.endsWith('/') ? path + 'index.html' : path);
    if (!(extra[path] || file.startsWith(base)) || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': MIME[extname(file)] || 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { server, address: `http://127.0.0.1:${server.address().port}/` };
}

// Headless Chromium; the caller closes it. Without the sandbox only as
// root, where Chromium refuses to start with one.
export function launchBrowser() {
  return puppeteer.launch({
    executablePath: findChromium(),
    headless: true,
    args: [...(process.getuid?.() === 0 ? ['--no-sandbox'] : []), '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic'],
  });
}

// A new tab of `browser` on `url`, once its first run is shown; its script
// errors collect in `.errors`.
export async function openPage(browser, url) {
  const opened = await browser.newPage();
  await opened.setViewport({ width: 1400, height: 1000 });
  const errors = [];
  opened.on('pageerror', (error) => errors.push(error.message));
  opened.errors = errors;
  await opened.goto(url);
  await opened.evaluate(() => window.playground.settled());
  return opened;
}

// What a test file drives: the playground served, the browser and a first
// tab on it; `close()` ends them. Fails where the playground or vizad-match
// was not built.
export async function startPlayground() {
  if (!existsSync(join(playgroundDir, 'vizad.wasm'))) throw new Error(`no playground in ${playgroundDir}`);
  if (!existsSync(vizadMatch)) throw new Error(`no vizad-match at ${vizadMatch}`);
  const { server, address } = await serveFolder(playgroundDir);
  const browser = await launchBrowser();
  const page = await openPage(browser, address);
  return { server, address, browser, page, close: async () => { await browser.close(); server.close(); } };
}

// Puts a case ({patterns, lines, delimiter, log, comments}) into the boxes, as typing
// would (an input event each), and waits for the page to show the run.
export async function setBoxes(page, input) {
  await page.evaluate((state) => {
    const set = (id, value) => {
      const element = document.getElementById(id);
      if (element.type === 'checkbox') element.checked = value; else element.value = value;
      element.dispatchEvent(new Event(element.type === 'checkbox' ? 'change' : 'input'));
    };
    set('delimiter', state.delimiter || '#');
    set('log', !!state.log);
    set('comments', !!state.comments);
    set('patterns', state.patterns);
    set('lines', state.lines);
  }, input);
  await page.evaluate(() => window.playground.settled());
}

// A text the page shows quoted, as the tools show it (tools/ShowText.h),
// read back into its bytes: "\\", "\"", "\t" and "\xHH" are the escapes.
export function unshown(text) {
  if (!/^".*"$/s.test(text)) throw new Error(`not a quoted text: ${text}`);
  return text.slice(1, -1).replace(/\\(x[0-9a-fA-F]{2}|t|\\|")|\\/g, (escape, body) => {
    if (body === undefined) throw new Error(`a lone backslash in ${text}`);
    if (body === 't') return '\t';
    return body[0] === 'x' ? String.fromCharCode(parseInt(body.slice(1), 16)) : body;
  });
}

// The callbacks table as vizad-match's objects, read off the page's cells.
export async function readTable(on) {
  const rowCount = () => on.$$eval('#callbacks tbody tr', (rows) => rows.length);
  while (await on.$eval('#show-all', (button) => !button.hidden)) {
    const shown = await rowCount();
    await on.click('#show-all');
    await on.waitForFunction((before) => document.querySelectorAll('#callbacks tbody tr').length > before,
      {}, shown);
  }

  return on.$$eval('#callbacks tbody tr', (rows) => rows.map((tr) => ({
    line: Number(tr.dataset.line),
    id: Number(tr.dataset.id),
    user: Number(tr.dataset.user),
    captures: [...tr.querySelectorAll('.cap')].map((cap) =>
      [cap.querySelector('b').textContent, cap.querySelector('.value').textContent]),
    pattern: tr.querySelector('code').textContent,
  }))).then((rows) => rows.map((row) => ({
    ...row, captures: row.captures.map(([name, value]) => [unshown(name), unshown(value)]),
  })));
}

const latin1 = (text) => Buffer.from(text, 'latin1');
const work = mkdtempSync(join(tmpdir(), 'playground-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

// A file of the scratch folder holding `text`'s characters as Latin-1
// bytes, as the boxes hold them; returns its path.
export function latin1File(name, text) {
  const path = join(work, name);
  writeFileSync(path, latin1(text));
  return path;
}

// vizad-match on `input` (lines: null for none) with `options`: its exit
// status, its output and, without options, its callbacks parsed.
export function runTool(input, ...options) {
  const patterns = join(work, 'patterns.txt');
  const lines = join(work, 'lines.txt');
  writeFileSync(patterns, latin1(input.patterns));
  if (input.lines !== null) writeFileSync(lines, latin1(input.lines));
  const args = [...options];
  if (input.log) args.push('--log');
  if (input.comments) args.push('--comments');
  const files = input.lines === null ? [patterns] : [patterns, lines];
  // The delimiter goes in as its one byte (Node would pass a Latin-1 letter
  // in UTF-8): the shell's printf makes it from its octal code.
  const octal = (input.delimiter || '#').charCodeAt(0).toString(8).padStart(3, '0');
  const started = process.hrtime.bigint();
  const run = spawnSync('/bin/sh', ['-c', `exec "$0" --delimiter "$(printf '\\${octal}')" "$@"`,
    vizadMatch, ...args, ...files], { maxBuffer: 1 << 30 });
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  const stdout = run.stdout.toString('latin1');
  const calls = options.length > 0 ? null
    : stdout.split('\n').filter(Boolean).map((line) => JSON.parse(line));
  return { status: run.status, calls, stdout, stderr: run.stderr.toString('latin1'), ms };
}

// `patternCount` distinct chat-like trigger patterns, most with a capture,
// and `lineCount` lines over the same 20 words, so that many lines fire; the
// same every time.
export function triggerWorkload(patternCount, lineCount) {
  const words = ['tells', 'you', 'the', 'group', 'Death', 'of', 'is', 'has', 'slain', 'by', 'a',
    'gnoll', 'Kelrin', 'Aswyn', 'loot', 'corpse', 'bank', 'guild', 'camp', 'check'];
  let state = 1804;
  // mulberry32: the low bits of a plain LCG repeat too soon for this.
  const next = (n) => {
    state = (state + 0x6d2b79f5) | 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) % n;
  };
  const pick = () => words[next(words.length)];
  const patterns = new Set();
  while (patterns.size < patternCount) {
    const parts = Array.from({ length: 1 + next(3) }, pick);
    if (next(4) > 0) parts.splice(next(2) * parts.length, 0, `#${'abc'[next(3)]}#`);
    patterns.add(parts.join(' '));
  }
  const lines = Array.from({ length: lineCount }, () => Array.from({ length: 1 + next(6) }, pick).join(' '));
  return { patterns: [...patterns].join('\n'), lines: lines.join('\n'), delimiter: '#', log: false };
}

// The 1,000 x 10,000 workload of the test and the measurements.
export const thousandPatternsTenThousandLines = () => triggerWorkload(1000, 10000);
