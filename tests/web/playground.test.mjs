// The playground in a real browser (the system's Chromium, driven by
// puppeteer-core): the page serves from a plain static server, the boxes are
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
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  latin1File, openPage as openTab, readTable as readTableOf, root, runTool, setBoxes as fillBoxes, skipReason,
  startPlayground, thousandPatternsTenThousandLines,
} from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));

// Test options: skipped, with the reason printed, where the browser is missing.
const maybe = skipReason ? { skip: skipReason } : {};

let playground;
let browser;
let page;

before(async () => {
  if (skipReason) return;
  playground = await startPlayground();
  ({ browser, page } = playground);
});

after(() => playground?.close());

const openPage = (url) => openTab(browser, url);
const setBoxes = (input) => fillBoxes(page, input);
const valueOf = (on, selector) => on.$eval(selector, (element) => element.value);
const textOf = (on, selector) => on.$eval(selector, (element) => element.textContent);

const readTable = (on = page) => readTableOf(on);

async function assertTableIsTheTools(input, label) {
  const expected = runTool(input);
  const table = await readTable();
  const patternLines = input.patterns.split('\n').map((line) => line.replace(/\r$/, ''));
  assert.deepEqual(table.map(({ pattern, ...call }) => call), expected.calls, label);
  for (const row of table) assert.equal(row.pattern, patternLines[row.user - 1].split('\0')[0], label);
  // The tool's errors (FILE:LINE:COL: error: ...), each a pattern it left
  // out, are the page's error items, and make its status an error.
  const errors = await page.$$eval('#warnings li.error', (items) => items.map((li) => li.textContent));
  const toolErrors = [...expected.stderr.matchAll(/:(\d+):(\d+): error: (.*)/g)]
    .map(([, line, column, message]) => `line ${line}: column ${column}: ${message}`);
  assert.deepEqual(errors, toolErrors, label);
  assert.equal(expected.status === 2, toolErrors.length > 0, label);
  assert.equal(await page.$eval('#status', (status) => status.classList.contains('error')), toolErrors.length > 0,
    label);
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
    assert.equal(await valueOf(page, '#patterns'), PLUGIN.patterns.replace(/\n$/, ''));
    assert.equal(await page.$eval('#log', (box) => box.checked), true);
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
    await page.click('#patterns');
    await page.keyboard.type('Time of Death is #2#.\n#who# tells you, \'#what#\'\n#n\xe4me# h\xe4s #\xfe#');
    await page.click('#lines');
    await page.keyboard.type('Time of Death is 10.30.\nFr\xe9y\xe4 tells you, \'caf\xe9 \xff\'\n');
    await page.keyboard.type('\xc9l h\xe4s \x80\xa0\nTime of Death is 5.');
    await page.evaluate(() => window.playground.settled());
    const expected = await assertTableIsTheTools({
      patterns: await valueOf(page, '#patterns'), lines: await valueOf(page, '#lines') }, 'typed');
    // Line 1 holds no callback: its "." first occurs before the line's end.
    assert.deepEqual(expected.calls.map((call) => call.line), [2, 3, 4]);
  });

test('the callbacks table equals vizad-match on the explain, random and 500-pattern cases',
  maybe, async () => {
    const table = [
      { name: 'another delimiter', patterns: '%a% says %b%\nsays', lines: 'x says y\nsays', delimiter: '%' },
      { name: 'a line cut at its NUL byte', patterns: 'ab\nab#x#', lines: 'ab\0cd\nab\0\nabcd' },
      { name: 'a pattern that yields no segment is left out, the others registered', patterns: 'abc\n#\nabd\n##\n#*#x',
        lines: 'abc\nabd\nyx' },
      { name: 'a doubled delimiter is a literal one', patterns: 'abc\n##\na##d', lines: 'abc\n#\na#d' },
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

// Waits for the explanation view to show `want`, and reads it.
async function explanationShown(want) {
  await page.waitForFunction((text) => document.getElementById('explanation').textContent === text,
    { timeout: 5000 }, want).catch(() => {});
  return textOf(page, '#explanation');
}

test('the explanation of a chosen line is vizad-match --explain on the fixed explain cases, also per pattern',
  maybe, async () => {
    let narrowedDiffers = 0;
    for (const input of cases.explain) {
      const shown = { ...input, lines: `${input.line}\nanother line` };
      const whole = runTool(shown, '--explain', '--line', '1').stdout;
      await setBoxes(shown);
      await page.select('#explain-pattern', '0');
      await page.click('#lines', { offset: { x: 12, y: 8 } });  // on the first line
      await page.waitForFunction(() => document.getElementById('explain-line').textContent === 'line 1');
      assert.equal(await explanationShown(whole), whole, input.name);
      // Narrowed to each pattern in turn, as --pattern K narrows it.
      const patternLines = await page.$$eval('#explain-pattern option',
        (options) => options.map((option) => Number(option.value)).filter((line) => line > 0));
      assert.ok(patternLines.length > 0, input.name);
      for (const line of patternLines) {
        await page.select('#explain-pattern', String(line));
        const want = runTool(shown, '--explain', '--line', '1', '--pattern', String(line)).stdout;
        assert.equal(await explanationShown(want), want, `${input.name}, pattern line ${line}`);
        if (want !== whole) narrowedDiffers += 1;
      }
      await page.select('#explain-pattern', '0');
    }
    assert.ok(narrowedDiffers > 0, 'no case shows a narrowed explanation that differs from the whole one');
    // A callback chosen from the table: its line (line 2 of the stamped log,
    // explained as fed) narrowed to its pattern.
    const log = { patterns: 'You #x#\nnothing', lines: 'nothing\n[Tue Dec 22 14:58:03 2026] You win', log: true };
    await setBoxes(log);
    await page.click('#callbacks tbody tr[data-line="2"]');
    assert.equal(await page.$eval('#explain-pattern', (select) => select.value), '1');
    const want = runTool(log, '--explain', '--line', '2', '--pattern', '1').stdout;
    assert.equal(await explanationShown(want), want);
    await page.select('#explain-pattern', '0');
  });

test('the page lists the warnings of vizad-match --check beside the patterns', maybe, async () => {
  for (const patterns of ['abc#\nABC\n#a##b# x', '# combat\n#name tells you', 'Time of Death is #2#.']) {
    const input = { patterns, lines: 'abc' };
    await setBoxes(input);
    const checked = runTool({ ...input, lines: null }, '--check').stdout;
    const want = checked.split('\n').filter(Boolean).map((line) => {
      const [, number, column, message] = /:(\d+):(\d+): warning: (.*)$/.exec(line);
      return `line ${number}: column ${column}: ${message}`;
    });
    const shown = await page.$$eval('#warnings li:not(.error)', (items) => items.map((li) => li.textContent));
    assert.deepEqual(shown, want, patterns);
  }
});

test('each end node of the forest picture selects its pattern', maybe, async () => {
  await setBoxes({ ...PLUGIN, log: true });
  const drawn = await page.$$eval('#forest .node', (nodes) => nodes.length);
  const dumped = JSON.parse(runTool({ patterns: PLUGIN.patterns, lines: null }, '--dump').stdout);
  const count = (nodes) => nodes.reduce((sum, node) => sum + 1 + count(node.children), 0);
  assert.equal(drawn, dumped.slots.reduce((sum, slot) => sum + count(slot.nodes), 0));
  const ends = await page.$$('#forest .node.ends');
  assert.equal(ends.length, 3);
  const patternLines = PLUGIN.patterns.split('\n');
  for (const end of ends) {
    const line = Number(await end.evaluate((node) => node.dataset.patternLines));
    await end.click();
    const selected = await page.evaluate(() => {
      const box = document.getElementById('patterns');
      return box.value.slice(box.selectionStart, box.selectionEnd);
    });
    assert.equal(selected, patternLines[line - 1]);
  }
});

test('a shared address opens the same boxes, options and callbacks', maybe, async () => {
  const big = { ...cases.triggers[0], delimiter: '#', log: false };
  big.lines += '\n[Tue Dec 22 14:58:03 2026] you tells \xe9';
  const options = { patterns: '%a% w\xe9n\n%a%', lines: '[Tue Dec 22 14:58:03 2026] x w\xe9n\nTime', delimiter: '%', log: true };
  for (const input of [big, options]) {
    await setBoxes(input);
    const url = page.url();
    assert.match(url, /#v1=[\w-]+(&line=\d+(&pattern=\d+)?)?$/);
    const table = await readTable();
    assert.deepEqual(table.map(({ pattern, ...call }) => call), runTool(input).calls);
    const other = await openPage(url);
    assert.equal(await valueOf(other, '#patterns'), input.patterns);
    assert.equal(await valueOf(other, '#lines'), input.lines);
    assert.equal(await valueOf(other, '#delimiter'), input.delimiter);
    assert.equal(await other.$eval('#log', (box) => box.checked), input.log);
    assert.deepEqual(await readTable(other), table);
    assert.deepEqual(other.errors, []);
    await other.close();
  }
});

test('a damaged address opens the examples instead and says so in an error status, without a script error',
  maybe, async () => {
    const good = page.url().split('#')[1];
    const cases = {
      '#v1=not-deflate': 'it is cut short or altered', '#v1=': 'it is cut short or altered',
      '#v1=%%%': 'it is cut short or altered', '#other': 'it is not a playground link',
      [`#${good.slice(0, good.length / 2)}`]: 'it is cut short or altered',
    };
    for (const [fragment, why] of Object.entries(cases)) {
      const other = await openPage(new URL(fragment, page.url()).href);
      assert.equal(await valueOf(other, '#patterns'), PLUGIN.patterns.replace(/\n$/, ''), fragment);
      assert.equal(await other.$eval('#status', (status) => status.classList.contains('error')), true, fragment);
      assert.match(await textOf(other, '#status'), new RegExp(`the link cannot be opened: ${why}; the example is shown instead`),
        fragment);
      assert.deepEqual(other.errors, [], fragment);
      await other.close();
    }
  });

test('opened files reach the matcher byte for byte, and a stamped log ticks the stamp cut',
  maybe, async () => {
    const input = { patterns: 'caf\xe9 #x#\n#\xfe# tells you, \'#y#\'', log: true,
      lines: '[Tue Dec 22 14:58:03 2026] caf\xe9 \xff\x80\n[Tue Dec 22 14:58:04 2026] \xc9l tells you, \'\xa0\'\nno stamp' };
    await setBoxes({ patterns: '', lines: '', log: false });
    const patternsInput = await page.$('#open-patterns');
    await patternsInput.uploadFile(latin1File('opened-patterns.txt', input.patterns));
    const linesInput = await page.$('#open-lines');
    await linesInput.uploadFile(latin1File('opened-log.txt', input.lines));
    await page.waitForFunction((want) => document.getElementById('lines').value === want, {}, input.lines);
    await page.evaluate(() => window.playground.settled());
    assert.equal(await valueOf(page, '#patterns'), input.patterns);
    assert.equal(await page.$eval('#log', (box) => box.checked), true);
    const expected = await assertTableIsTheTools(input, 'opened files');
    assert.deepEqual(expected.calls.map((call) => call.line), [1, 2]);
  });

test('"Save as DOT" saves what vizad-match --dump --format=dot prints', maybe, async () => {
  for (const input of [PLUGIN, { patterns: cases.triggers[1].patterns, lines: '' }]) {
    await setBoxes(input);
    // The saved file's text, taken from the link the page makes for it.
    const saved = await page.evaluate(() => new Promise((resolve) => {
      const make = URL.createObjectURL;
      URL.createObjectURL = (blob) => {
        URL.createObjectURL = make;
        blob.text().then(resolve);
        return make(blob);
      };
      document.getElementById('dot').click();
    }));
    assert.equal(saved, runTool({ patterns: input.patterns, lines: null }, '--dump', '--format=dot').stdout);
  }
});

test('the message about a pattern that yields no segment selects that pattern when clicked',
  maybe, async () => {
    const input = { patterns: 'abc\n\n#\nabd', lines: 'abc' };
    await setBoxes(input);
    assert.equal(runTool(input).status, 2);
    await page.click('#warnings li.error');
    const selected = await page.evaluate(() => {
      const box = document.getElementById('patterns');
      return [box.value.slice(0, box.selectionStart).split('\n').length, box.value.slice(box.selectionStart, box.selectionEnd)];
    });
    assert.deepEqual(selected, [3, '#']);
  });

test('a delimiter that is not one Latin-1 character is refused with a message, not run',
  maybe, async () => {
    await setBoxes({ patterns: 'You #x#', lines: 'You win' });
    for (const delimiter of ['', '\u0101', '\u20ac']) {
      const before = await page.evaluate(() => window.playground.lastRun);
      await page.$eval('#delimiter', (box, value) => {
        box.value = value;
        box.dispatchEvent(new Event('input'));
      }, delimiter);
      await page.waitForFunction(() => document.getElementById('status').classList.contains('error'));
      assert.equal(await textOf(page, '#status'), 'the capture delimiter is one Latin-1 character');
      assert.deepEqual(await page.evaluate(() => window.playground.lastRun), before);
    }
    await setBoxes({ patterns: 'You #x#', lines: 'You win' });
    assert.equal(await page.$eval('#status', (status) => status.classList.contains('error')), false);
  });

test('1,000 patterns over 10,000 lines give in the page the callbacks vizad-match gives',
  maybe, async () => {
    const input = thousandPatternsTenThousandLines();
    const native = runTool(input);
    await setBoxes(input);
    const run = await page.evaluate(() => window.playground.lastRun);
    assert.equal(run.lines, 10000);
    assert.equal(run.calls, native.calls.length);
    assert.deepEqual(await page.evaluate(() => window.playground.allCalls()), native.calls);
    console.log(`# 1,000 patterns x 10,000 lines: ${Math.round(run.ms)} ms in the worker, ` +
      `${native.calls.length} callbacks`);
  });

test('a long run in the worker shows its progress while a timer on the main thread keeps ticking',
  maybe, async () => {
    // The same 1,000 patterns over ten times the lines: a run of a second or
    // so, long enough that a page doing the matching itself would stop the
    // timer for about as long.
    const input = thousandPatternsTenThousandLines();
    await setBoxes(input);
    const lines = Array(10).fill(input.lines).join('\n');
    const progressSeen = page.waitForFunction(() => !document.getElementById('progress').hidden);
    await page.evaluate((text) => {
      const box = document.getElementById('lines');
      box.value = text;
      box.dispatchEvent(new Event('input'));
    }, lines);
    await progressSeen;
    // From the first progress report to the result, the timer records its
    // ticks and the longest gap between two of them.
    await page.evaluate(() => {
      window.ticks = { count: 0, longest: 0, last: performance.now(), from: performance.now() };
      window.ticker = setInterval(() => {
        const now = performance.now();
        window.ticks.longest = Math.max(window.ticks.longest, now - window.ticks.last);
        window.ticks.last = now;
        window.ticks.count += 1;
      }, 10);
    });
    await page.evaluate(() => window.playground.settled());
    const ticks = await page.evaluate(() => {
      clearInterval(window.ticker);
      return { ...window.ticks, span: performance.now() - window.ticks.from };
    });
    const run = await page.evaluate(() => window.playground.lastRun);
    assert.equal(run.lines, 100000);
    console.log(`# 1,000 patterns x 100,000 lines: ${Math.round(run.ms)} ms in the worker; main thread: ` +
      `${ticks.count} ticks in ${Math.round(ticks.span)} ms, longest gap ${Math.round(ticks.longest)} ms`);
    // A page matching on its own thread would hold the timer for the whole
    // run: one tick at most, however fast or loaded the machine. A free main
    // thread ticks again and again. How often depends on the machine's speed
    // and load, so only that it ticked more than once is checked; a run too
    // short for two 10 ms ticks tells nothing either way.
    if (ticks.span < 50) {
      console.log(`# the run was over in ${Math.round(ticks.span)} ms: too short to tell`);
      return;
    }
    assert.ok(ticks.count >= 2, `the timer ticked ${ticks.count} times in ${Math.round(ticks.span)} ms`);
  });
