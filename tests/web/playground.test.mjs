// The playground in a real browser (the system's Chromium, driven by
// playwright-core): the page serves from a plain static server, the boxes are
// filled as a user would, and what the page shows is checked against
// vizad-match run on the same input: the callbacks table on a table of
// cases, the explanation view on the fixed explain cases, the forest's end
// nodes, the shared address, and a page that stays responsive during a long
// run in the worker.
//
//   PLAYGROUND_DIR=build/wasm/playground VIZAD_MATCH=build/native/bin/vizad-match \
//     node --test tests/web/
// CHROMIUM names the browser; else `chromium` (or chromium-browser) on PATH.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { delimiter as pathSeparator, dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..', '..');
const playgroundDir = resolve(process.env.PLAYGROUND_DIR || join(root, 'build/wasm/playground'));
const vizadMatch = resolve(process.env.VIZAD_MATCH || join(root, 'build/native/bin/vizad-match'));

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const folder of (process.env.PATH || '').split(pathSeparator)) {
    for (const name of ['chromium', 'chromium-browser']) {
      if (existsSync(join(folder, name))) return join(folder, name);
    }
  }
  return null;
}

let chromium = null;
try {
  ({ chromium } = await import('playwright-core'));
} catch (error) {
  chromium = null;
}
const browserPath = findChromium();
const skipReason = !chromium ? 'playwright-core is not installed (npm ci in tests/web)'
  : !browserPath ? 'no Chromium on PATH (scripts/install-deps.sh web installs it)' : null;

// Test options: skipped, with the reason printed, where the browser is missing.
const maybe = skipReason ? { skip: skipReason } : {};

const work = mkdtempSync(join(tmpdir(), 'playground-test-'));
let server;
let address;
let browser;
let page;

const MIME = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.txt': 'text/plain' };

before(async () => {
  if (skipReason) return;
  assert.ok(existsSync(join(playgroundDir, 'vizad.wasm')), `no playground in ${playgroundDir}`);
  assert.ok(existsSync(vizadMatch), `no vizad-match at ${vizadMatch}`);
  // Any static server will do: this one serves the folder as it is.
  server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = join(playgroundDir, path.endsWith('/') ? path + 'index.html' : path);
    if (!file.startsWith(playgroundDir) || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': MIME[extname(file)] || 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  address = `http://127.0.0.1:${server.address().port}/`;
  browser = await chromium.launch({
    executablePath: browserPath,
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--no-first-run', '--disable-quic'],
  });
  page = await openPage(address);
});

after(async () => {
  await browser?.close();
  server?.close();
  rmSync(work, { recursive: true, force: true });
});

async function openPage(url) {
  const opened = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  const errors = [];
  opened.on('pageerror', (error) => errors.push(error.message));
  opened.errors = errors;
  await opened.goto(url);
  await opened.evaluate(() => window.playground.settled());
  return opened;
}

const latin1 = (text) => Buffer.from(text, 'latin1');

// vizad-match on the same input: its exit status, callbacks and message.
function runTool(input, ...options) {
  const patterns = join(work, 'patterns.txt');
  const lines = join(work, 'lines.txt');
  writeFileSync(patterns, latin1(input.patterns));
  if (input.lines !== null) writeFileSync(lines, latin1(input.lines));
  const args = [...options];
  if (input.log) args.push('--log');
  const files = input.lines === null ? [patterns] : [patterns, lines];
  // The delimiter goes in as its one byte (Node would pass a Latin-1 letter
  // in UTF-8): the shell's printf makes it from its octal code.
  const octal = (input.delimiter || '#').charCodeAt(0).toString(8).padStart(3, '0');
  const run = spawnSync('/bin/sh', ['-c', `exec "$0" --delimiter "$(printf '\\${octal}')" "$@"`,
    vizadMatch, ...args, ...files], { maxBuffer: 1 << 30 });
  const calls = options.length > 0 ? null
    : run.stdout.toString('latin1').split('\n').filter(Boolean).map((line) => JSON.parse(line));
  return { status: run.status, calls, stdout: run.stdout.toString('latin1'), stderr: run.stderr.toString('latin1') };
}

// Puts a case into the boxes, as typing would (an input event each), and
// waits for the page to show the run.
async function setBoxes(input) {
  await page.evaluate((state) => {
    const set = (id, value) => {
      const element = document.getElementById(id);
      if (element.type === 'checkbox') element.checked = value; else element.value = value;
      element.dispatchEvent(new Event(element.type === 'checkbox' ? 'change' : 'input'));
    };
    set('delimiter', state.delimiter || '#');
    set('log', !!state.log);
    set('patterns', state.patterns);
    set('lines', state.lines);
  }, input);
  await page.evaluate(() => window.playground.settled());
}

// The callbacks table as vizad-match's objects, read off the page's cells.
async function readTable(on = page) {
  const more = on.locator('#show-all');
  while (await more.isVisible()) {
    const shown = await on.locator('#callbacks tbody tr').count();
    await more.click();
    await on.waitForFunction((before) => document.querySelectorAll('#callbacks tbody tr').length > before, shown);
  }

  return on.$$eval('#callbacks tbody tr', (rows) => rows.map((tr) => ({
    line: Number(tr.dataset.line),
    id: Number(tr.dataset.id),
    user: Number(tr.dataset.user),
    captures: [...tr.querySelectorAll('.cap')].map((cap) =>
      [JSON.parse(cap.querySelector('b').textContent), JSON.parse(cap.querySelector('.value').textContent)]),
    pattern: tr.querySelector('code').textContent,
  })));
}

async function assertTableIsTheTools(input, label) {
  const expected = runTool(input);
  const table = await readTable();
  const patternLines = input.patterns.split('\n').map((line) => line.replace(/\r$/, ''));
  assert.deepEqual(table.map(({ pattern, ...call }) => call), expected.calls, label);
  for (const row of table) assert.equal(row.pattern, patternLines[row.user - 1].split('\0')[0], label);
  const warnings = await page.$$eval('#warnings li.error', (items) => items.map((li) => li.textContent));
  if (expected.status === 2) {
    // The tool names the file and line of a pattern that yields no segment.
    const line = /:(\d+): pattern yields no segment/.exec(expected.stderr)[1];
    assert.deepEqual(warnings, [`line ${line}: pattern yields no segment`], label);
  } else {
    assert.deepEqual(warnings, [], label);
  }
  return expected;
}

const cases = skipReason ? null
  : JSON.parse(execFileSync('python3', [join(here, 'cases.py')], { maxBuffer: 1 << 28 }).toString());
const PLUGIN = {
  patterns: readFileSync(join(root, 'examples/plugin-patterns.txt'), 'latin1'),
  lines: readFileSync(join(root, 'examples/chat-log.txt'), 'latin1'),
};

test('the page opens with the plug-in patterns and the example log, as vizad-match --log fires them',
  maybe, async () => {
    assert.equal(await page.inputValue('#patterns'), PLUGIN.patterns.replace(/\n$/, ''));
    assert.equal(await page.isChecked('#log'), true);
    const expected = await assertTableIsTheTools({ ...PLUGIN, log: true }, 'example log');
    assert.ok(expected.calls.length >= 4);
    // Every line that fired is marked in the lines box when scrolled to, and
    // no other line in view.
    const firedLines = [...new Set(expected.calls.map((call) => call.line))];
    for (const line of firedLines) {
      await page.$eval('#lines', (box, at) => { box.scrollTop = (at - 3) * 16; }, line);
      await page.waitForSelector(`#lines-backdrop .fired[data-line="${line}"]`);
      const marked = await page.$$eval('#lines-backdrop .fired', (bands) => bands.map((band) => Number(band.dataset.line)));
      assert.ok(marked.every((other) => firedLines.includes(other)), `marked: ${marked}`);
    }
    assert.deepEqual(page.errors, []);
  });

test('typed patterns and lines fill the table as vizad-match prints them, Latin-1 captures included',
  maybe, async () => {
    await setBoxes({ patterns: '', lines: '' });
    await page.fill('#patterns', 'Time of Death is #2#.\n#who# tells you, \'#what#\'\n#n\xe4me# h\xe4s #\xfe#');
    await page.click('#lines');
    await page.keyboard.type('Time of Death is 10.30.\nFr\xe9y\xe4 tells you, \'caf\xe9 \xff\'\n');
    await page.keyboard.type('\xc9l h\xe4s \x80\xa0\nTime of Death is 5.');
    await page.evaluate(() => window.playground.settled());
    const expected = await assertTableIsTheTools({
      patterns: await page.inputValue('#patterns'), lines: await page.inputValue('#lines') }, 'typed');
    // Line 1 holds no callback: its "." first occurs before the line's end.
    assert.deepEqual(expected.calls.map((call) => call.line), [2, 3, 4]);
  });

test('the callbacks table equals vizad-match on the explain, random and 500-pattern cases',
  maybe, async () => {
    const table = [
      { name: 'another delimiter', patterns: '%a% says %b%\nsays', lines: 'x says y\nsays', delimiter: '%' },
      { name: 'a line cut at its NUL byte', patterns: 'ab\nab#x#', lines: 'ab\0cd\nab\0\nabcd' },
      { name: 'a pattern that yields no segment stops the registration', patterns: 'abc\n##\nabd', lines: 'abc\nabd' },
      { name: 'a stamped log line and one without a stamp', log: true, patterns: 'You #x#',
        lines: '[Tue Dec 22 14:58:03 2026] You win\nYou lose\n[Tue Dec 22 14:58:03 2026]You glue' },
      ...cases.explain.map((c) => ({ ...c, lines: c.line })),
      ...cases.random,
      ...cases.triggers,
    ];
    let fired = 0;
    for (const input of table) {
      await setBoxes(input);
      fired += (await assertTableIsTheTools(input, input.name)).calls.length;
    }
    assert.ok(fired > 200, `only ${fired} callbacks in all the cases`);
  });

test('the explanation of a chosen line is vizad-match --explain on the fixed explain cases',
  maybe, async () => {
    for (const input of cases.explain) {
      await setBoxes({ ...input, lines: `${input.line}\nanother line` });
      await page.click('#lines', { position: { x: 12, y: 8 } });  // on the first line
      await page.waitForFunction(() => document.getElementById('explain-line').textContent === 'line 1');
      await page.waitForFunction((want) => document.getElementById('explanation').textContent === want,
        input.text, { timeout: 5000 }).catch(() => {});
      assert.equal(await page.textContent('#explanation'), input.text, input.name);
    }
    // A line chosen from the table: line 2 of the stamped log explained as fed.
    await setBoxes({ patterns: 'You #x#', lines: 'nothing\n[Tue Dec 22 14:58:03 2026] You win', log: true });
    await page.click('#callbacks tbody tr');
    const want = runTool({ patterns: 'You #x#', lines: 'nothing\n[Tue Dec 22 14:58:03 2026] You win', log: true },
      '--explain', '--line', '2').stdout;
    await page.waitForFunction((text) => document.getElementById('explanation').textContent === text, want);
  });

test('each end node of the forest picture selects its pattern', maybe, async () => {
  await setBoxes({ ...PLUGIN, log: true });
  const drawn = await page.$$eval('#forest .node', (nodes) => nodes.length);
  const dumped = JSON.parse(runTool({ patterns: PLUGIN.patterns, lines: null }, '--dump').stdout);
  const count = (nodes) => nodes.reduce((sum, node) => sum + 1 + count(node.children), 0);
  assert.equal(drawn, dumped.slots.reduce((sum, slot) => sum + count(slot.nodes), 0));
  const ends = page.locator('#forest .node.ends');
  assert.equal(await ends.count(), 3);
  const patternLines = PLUGIN.patterns.split('\n');
  for (let i = 0; i < 3; i++) {
    const line = Number(await ends.nth(i).getAttribute('data-pattern-lines'));
    await ends.nth(i).click();
    const selected = await page.evaluate(() => {
      const box = document.getElementById('patterns');
      return box.value.slice(box.selectionStart, box.selectionEnd);
    });
    assert.equal(selected, patternLines[line - 1]);
  }
});

test('a shared address opens the same boxes and the same callbacks', maybe, async () => {
  const input = { ...cases.triggers[0], delimiter: '#', log: false };
  input.lines += '\n[Tue Dec 22 14:58:03 2026] you tells \xe9';
  await setBoxes(input);
  const url = page.url();
  assert.match(url, /#v1=[\w-]+$/);
  const table = await readTable();
  const other = await openPage(url);
  assert.equal(await other.inputValue('#patterns'), input.patterns);
  assert.equal(await other.inputValue('#lines'), input.lines);
  assert.deepEqual(await readTable(other), table);
  await other.close();
});

test('1,000 patterns over 10,000 lines run in the worker while the page keeps ticking',
  maybe, async () => {
    const words = ['tells', 'you', 'the', 'group', 'Death', 'of', 'is', 'has', 'slain', 'by', 'a',
      'gnoll', 'Kelrin', 'Aswyn', 'loot', 'corpse', 'bank', 'guild', 'camp', 'check'];
    let seed = 1804;
    const next = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
    const pick = () => words[next(words.length)];
    const patterns = Array.from({ length: 1000 }, () => {
      const parts = Array.from({ length: 1 + next(4) }, pick);
      if (next(2)) parts.splice(next(parts.length + 1), 0, `#${'abc'[next(3)]}#`);
      return parts.join(' ');
    }).join('\n');
    const lines = Array.from({ length: 10000 }, () => Array.from({ length: 1 + next(9) }, pick).join(' ')).join('\n');
    const input = { patterns, lines };
    const native = runTool(input);
    // The boxes filled as by a paste; once the run is under way, a
    // main-thread timer records the longest gap between its ticks.
    const progressSeen = page.waitForFunction(() => !document.getElementById('progress').hidden);
    await page.evaluate((state) => {
      for (const id of ['patterns', 'lines']) {
        const box = document.getElementById(id);
        box.value = state[id];
        box.dispatchEvent(new Event('input'));
      }
    }, input);
    await progressSeen;
    await page.evaluate(() => {
      window.ticks = { count: 0, longest: 0, last: performance.now() };
      window.ticker = setInterval(() => {
        const now = performance.now();
        window.ticks.longest = Math.max(window.ticks.longest, now - window.ticks.last);
        window.ticks.last = now;
        window.ticks.count += 1;
      }, 10);
    });
    await page.evaluate(() => window.playground.settled());
    const ticks = await page.evaluate(() => { clearInterval(window.ticker); return window.ticks; });
    const run = await page.evaluate(() => window.playground.lastRun);
    assert.equal(run.lines, 10000);
    assert.equal(run.calls, native.calls.length);
    assert.deepEqual(await page.evaluate(() => window.playground.allCalls()), native.calls);
    console.log(`# 1,000 patterns x 10,000 lines: ${Math.round(run.ms)} ms in the worker, ` +
      `${native.calls.length} callbacks; main thread: ${ticks.count} ticks, longest gap ${Math.round(ticks.longest)} ms`);
    assert.ok(ticks.count > 5, `the timer ticked ${ticks.count} times`);
    assert.ok(ticks.longest < 250, `the page froze for ${Math.round(ticks.longest)} ms`);
  });
