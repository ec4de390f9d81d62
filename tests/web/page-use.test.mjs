// The playground as a user meets it, in a real browser (the system's
// Chromium, driven by puppeteer-core): files with CRs, logs too long to edit,
// links too long to open, a phone-wide screen, the keyboard, the --comments
// option, another delimiter, Latin-1 text and long lines in the "Why" panel,
// "*" captures, a bad pattern among good ones, a refused delimiter and links
// that are damaged or carry the explained line. Wherever the page shows
// results they are checked against vizad-match run on the same bytes.
//
//   PLAYGROUND_DIR=build/wasm/playground VIZAD_MATCH=build/native/bin/vizad-match \
//     node --test tests/web/
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import {
  latin1File, openPage as openTab, readTable, runTool, setBoxes as fillBoxes, skipReason, startPlayground,
  thousandPatternsTenThousandLines, unshown,
} from './harness.mjs';

const maybe = skipReason ? { skip: skipReason } : {};

let playground;
let browser;
let page;
let address;

before(async () => {
  if (skipReason) return;
  playground = await startPlayground();
  ({ browser, page, address } = playground);
});

after(() => playground?.close());

const setBoxes = (input) => fillBoxes(page, input);
const valueOf = (on, selector) => on.$eval(selector, (element) => element.value);
const textOf = (on, selector) => on.$eval(selector, (element) => element.textContent);
const settled = (on = page) => on.evaluate(() => window.playground.settled());
const statusIsError = (on = page) => on.$eval('#status', (status) => status.classList.contains('error'));
const withoutPatterns = (table) => table.map(({ pattern, ...call }) => call);

// Opens `text` (Latin-1 bytes) through the page's file input `selector`
// and waits for its run.
async function openFile(on, selector, name, text) {
  const input = await on.$(selector);
  const before = await on.evaluate(() => window.playground.started);
  await input.uploadFile(latin1File(name, text));
  await on.waitForFunction((count) => window.playground.started > count, {}, before);
  await settled(on);
}

// The text of the file the page saves when `selector` is clicked, taken
// from the link it makes for it.
function savedText(on, selector) {
  return on.evaluate((id) => new Promise((resolve) => {
    const make = URL.createObjectURL;
    URL.createObjectURL = (blob) => {
      URL.createObjectURL = make;
      blob.text().then(resolve);
      return make(blob);
    };
    document.querySelector(id).click();
  }), selector);
}

// Chooses line `line` of the lines box by clicking it.
async function clickLine(on, line) {
  await on.$eval('#lines', (box, at) => { box.scrollTop = Math.max(0, (at - 3) * 16); }, line);
  const top = await on.$eval('#lines', (box, at) => 4 + (at - 1) * 16 - box.scrollTop + 8, line);
  await on.click('#lines', { offset: { x: 12, y: top } });
  await on.waitForFunction((want) => document.getElementById('explain-line').textContent.startsWith(want),
    {}, `line ${line}`);
}

// Waits for the explanation to read `want`, and reads it.
async function explanationShown(on, want) {
  await on.waitForFunction((text) => document.getElementById('explanation').textContent === text,
    { timeout: 5000 }, want).catch(() => {});
  return textOf(on, '#explanation');
}

test('a CR inside a line or before a CR LF keeps every line where vizad-match reads it, opened or pasted',
  maybe, async () => {
    const input = {
      patterns: 'x\ry #v#\r\nc\r\n#w# end\r\r\nplain',
      lines: 'x\ry 1\nc\r\r\nx\ry 2\r\nplain\r\nlast end\r\r\nc\n',
    };
    const expected = runTool(input);
    assert.deepEqual(expected.calls.map((call) => call.line), [1, 3, 4, 5, 6]);
    await setBoxes({ patterns: '', lines: '' });
    await openFile(page, '#open-patterns', 'cr-patterns.txt', input.patterns);
    await openFile(page, '#open-lines', 'cr-lines.txt', input.lines);
    // A CR of a line shows as ↵; the one before "\n" is dropped, as the tool drops it.
    assert.equal(await valueOf(page, '#lines'), 'x\u21b5y 1\nc\u21b5\nx\u21b5y 2\nplain\nlast end\u21b5\nc\n');
    assert.deepEqual(withoutPatterns(await readTable(page)), expected.calls);
    for (const line of [1, 3, 6]) {
      await page.$eval('#lines', (box) => { box.scrollTop = 0; });
      await page.waitForSelector(`#lines-backdrop .fired[data-line="${line}"]`);
    }
    // Line 5 is "last end\r": the CR is part of it, as the explanation quotes it.
    await clickLine(page, 5);
    const want = runTool(input, '--explain', '--line', '5').stdout;
    assert.match(want, /"last end\\x0d"/);
    assert.equal(await explanationShown(page, want), want);
    // Pasted text keeps its CRs as well.
    await setBoxes({ patterns: input.patterns.replace(/\r\n/g, '\n').replace(/\r/g, '\u21b5'), lines: '' });
    await page.$eval('#lines', (box, text) => {
      box.focus();
      const data = new DataTransfer();
      data.setData('text/plain', text);
      box.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, input.lines);
    await settled();
    assert.deepEqual(withoutPatterns(await readTable(page)), expected.calls);
  });

test('a run shows at once that it started, and a log too long to edit is matched whole while the box shows its start',
  maybe, async () => {
    const workload = thousandPatternsTenThousandLines();
    await setBoxes({ patterns: workload.patterns, lines: '' });
    // What the status and the page's class went through, from the edit on.
    await page.evaluate(() => {
      window.seen = [];
      const note = () => window.seen.push([document.getElementById('status').textContent,
        document.getElementById('callbacks-panel').classList.contains('stale')]);
      window.watch = new MutationObserver(note);
      window.watch.observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
      window.watch.observe(document.getElementById('callbacks-panel'), { attributes: true, attributeFilter: ['class'] });
    });
    const lines = Array(10).fill(workload.lines).join('\n');
    await openFile(page, '#open-lines', 'long.log', lines);
    const seen = await page.evaluate(() => {
      window.watch.disconnect();
      return window.seen;
    });
    const started = seen.findIndex(([status, stale]) => status === 'matching…' && stale);
    const shown = seen.findIndex(([status]) => /^100000 lines matched/.test(status));
    assert.ok(started >= 0 && started < shown, JSON.stringify(seen));
    assert.equal(seen[seen.length - 1][1], false, 'the results are dimmed after the run');
    // The box holds the first lines only, read-only, and says so.
    const box = await page.$eval('#lines', (element) => ({ length: element.value.length, readOnly: element.readOnly }));
    assert.ok(box.length > 0 && box.length <= 256 << 10, `the box holds ${box.length} characters`);
    assert.equal(box.readOnly, true);
    const shownLines = (await valueOf(page, '#lines')).split('\n').length;
    assert.equal(lines.startsWith(await valueOf(page, '#lines')), true);
    assert.match(await textOf(page, '#lines-note'),
      new RegExp(`^All 100000 lines are matched; the box shows the first ${shownLines}, read-only: it holds up to 256 KB`));
    // All of the lines were matched, as vizad-match matches the file.
    const native = runTool({ patterns: workload.patterns, lines });
    assert.equal(await page.evaluate(() => window.playground.lastRun.lines), 100000);
    assert.deepEqual(await page.evaluate(() => window.playground.allCalls()), native.calls);
    // "Edit these lines only" drops the rest: the box holds all of its lines again.
    await page.click('#lines-note button');
    await settled();
    assert.equal(await page.$eval('#lines', (element) => element.readOnly), false);
    assert.equal(await page.$eval('#lines-note', (note) => note.hidden), true);
    assert.equal(await page.evaluate(() => window.playground.lastRun.lines), shownLines);
  });

test('a link over 2 MB is not copied: the page says so and saves a file that opens the same state',
  maybe, async () => {
    // Random letters deflate to about three quarters: a 3 MB log makes a
    // link of about 3 MB.
    let seed = 2610;
    const letter = () => {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      return 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,'[(seed >>> 16) % 64];
    };
    const lines = Array.from({ length: 50000 }, (_, i) => (i % 7 === 0 ? 'Kelrin ' : '') +
      Array.from({ length: 60 }, letter).join('')).join('\n');
    await setBoxes({ patterns: 'Kelrin #rest#', lines: '' });
    await openFile(page, '#open-lines', 'random.log', lines);
    assert.equal(page.url().includes('#'), false, 'a link too long to open is kept out of the address');
    await page.click('#share');
    assert.equal(await statusIsError(), true);
    assert.match(await textOf(page, '#status'),
      /^no link copied: this one would be [\d.]+ MB, and a browser opens links of up to 2 MB\. Save the state as a file/);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'save-state');
    await page.$eval('#callbacks tbody tr[data-line="8"]', (tr) => tr.click());
    const saved = await savedText(page, '#save-state');
    const state = JSON.parse(saved);
    assert.equal(state.lines, lines);
    assert.equal(state.line, 8);
    const table = withoutPatterns(await readTable(page));
    assert.deepEqual(table, runTool({ patterns: 'Kelrin #rest#', lines }).calls);
    // A fresh page opens the file: the same boxes, table and explained line.
    const other = await openTab(browser, address);
    const file = latin1File('playground.json', '');
    writeFileSync(file, saved);
    await (await other.$('#open-state')).uploadFile(file);
    await other.waitForFunction(() => document.getElementById('patterns').value === 'Kelrin #rest#');
    await settled(other);
    assert.equal(await other.evaluate(() => window.playground.lastRun.lines), 50000);
    assert.deepEqual(withoutPatterns(await readTable(other)), table);
    await other.waitForFunction(() => document.getElementById('explain-line').textContent === 'line 8, pattern line 1');
    // A file that is no saved state changes nothing and says so.
    writeFileSync(file, '{"patterns": 3}');
    await (await other.$('#open-state')).uploadFile(file);
    await other.waitForFunction(() => document.getElementById('status').textContent.includes('not a saved playground state'));
    assert.equal(await statusIsError(other), true);
    assert.equal(await valueOf(other, '#patterns'), 'Kelrin #rest#');
    assert.deepEqual(other.errors, []);
    await other.close();
  });

test('at 390 px wide the panels stack in one column and nothing is wider than the screen', maybe, async () => {
  const narrow = await openTab(browser, address);
  await narrow.setViewport({ width: 390, height: 844 });
  await narrow.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  const layout = await narrow.evaluate(() => ({
    width: document.documentElement.scrollWidth,
    panels: [...document.querySelectorAll('main > section')].map((section) => {
      const box = section.getBoundingClientRect();
      return { left: Math.round(box.left), right: Math.round(box.right), top: Math.round(box.top) };
    }),
  }));
  assert.ok(layout.width <= 390, `the page is ${layout.width} px wide`);
  assert.equal(layout.panels.length, 5);
  for (const [i, panel] of layout.panels.entries()) {
    assert.equal(panel.left, layout.panels[0].left, `panel ${i}`);
    assert.ok(panel.right <= 390, `panel ${i} ends at ${panel.right} px`);
    if (i > 0) assert.ok(panel.top > layout.panels[i - 1].top, `panel ${i} is beside the one before`);
  }
  await narrow.close();
});

// Each caret line of the explanation: the character it stands under, where
// it and that character are drawn, and whether the line above it wraps.
function carets(on) {
  return on.$eval('#explanation', (pre) => {
    const texts = [];
    let at = 0;
    const walker = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      texts.push([node, at]);
      at += node.length;
    }
    const rectOf = (offset) => {
      const [node, start] = texts.findLast(([, begin]) => begin <= offset);
      const range = document.createRange();
      range.setStart(node, offset - start);
      range.setEnd(node, offset - start + 1);
      return range.getBoundingClientRect();
    };
    const lines = pre.textContent.split('\n');
    const starts = [];
    let offset = 0;
    for (const line of lines) {
      starts.push(offset);
      offset += line.length + 1;
    }
    const found = [];
    for (let i = 1; i < lines.length; i++) {
      const caret = /^( *)\^ column (\d+)/.exec(lines[i]);
      if (!caret) continue;
      const index = caret[1].length;
      const above = lines[i - 1];
      found.push({
        column: Number(caret[2]), under: above.slice(index, index + 1), above,
        caretX: rectOf(starts[i] + index).left, underX: rectOf(starts[i - 1] + index).left,
        firstTop: rectOf(starts[i - 1]).top, lastTop: rectOf(starts[i - 1] + above.length - 1).top,
      });
    }
    return found;
  });
}

test('the Why panel keeps a long line on one line, with the caret under the text it names, Latin-1 text included',
  maybe, async () => {
    const long = 'A long line of chat with plenty of words that goes on past the eighty-fifth column, first of all, ';
    for (const line of [`${long}Kelrin tells you, 'x`, `${long}D\xfbran tells the group, '\xe9t\xe9'`]) {
      const input = { patterns: "#who# tells you, '#msg#'\n#*# slain by #who#", lines: line };
      await setBoxes(input);
      await page.select('#explain-pattern', '0');
      await clickLine(page, 1);
      const want = runTool(input, '--explain', '--line', '1').stdout;
      // vizad-match shows a Latin-1 byte as \xHH; the page, whose box holds
      // it as one character, shows that character in one column.
      let shown;
      if (want.includes('\\x')) {
        await page.waitForFunction((quoted) => document.getElementById('explanation').textContent.includes(quoted),
          {}, `"${line}"`);
        shown = await textOf(page, '#explanation');
      } else {
        shown = await explanationShown(page, want);
        assert.equal(shown, want);
      }
      const found = await carets(page);
      assert.ok(found.length >= 2, shown);
      for (const caret of found) {
        assert.equal(caret.firstTop, caret.lastTop, `the line wraps: ${caret.above}`);
        assert.ok(Math.abs(caret.caretX - caret.underX) < 1, `the caret of column ${caret.column} is off`);
        // The quoted line opens with 4 blanks and its quote: column C is at index 4 + C.
        assert.equal(caret.under, caret.above[4 + caret.column], `column ${caret.column}`);
        assert.equal(caret.above.slice(5, -1), line);
      }
    }
  });

test('"*" captures are dimmed in the table and in the explanation, as skips', maybe, async () => {
  const input = { patterns: '#*# slain by #who#', lines: 'the gnoll was slain by D\xfbran' };
  await setBoxes(input);
  const cells = await page.$$eval('#callbacks .cap', (caps) => caps.map((cap) =>
    [cap.querySelector('b').textContent, cap.classList.contains('skip'), Number(getComputedStyle(cap).opacity)]));
  assert.deepEqual(cells, [['"*"', true, 0.5], ['"who"', false, 1]]);
  await page.click('#callbacks tbody tr');
  const want = runTool(input, '--explain', '--line', '1', '--pattern', '1').stdout.replace(/\\xfb/g, '\xfb');
  assert.equal(await explanationShown(page, want), want);
  const dimmed = await page.$$eval('#explanation .skip', (spans) => spans.map((span) =>
    [span.textContent, Number(getComputedStyle(span).opacity)]));
  assert.deepEqual(dimmed, [['"*" = "the gnoll was"', 0.5]]);
  // The Latin-1 capture reads as the table shows it.
  assert.match(want, /"who" = "D\xfbran"/);
  assert.equal(await page.$eval('#callbacks .cap:not(.skip) .value', (value) => value.textContent), '"D\xfbran"');
});

test('a control byte in a capture reads the same in the table as in the "Why" panel', maybe, async () => {
  const input = { patterns: '#who# says #what#', lines: 'Kelrin says a\x01b\x7f \x1b[2J' };
  await setBoxes(input);
  const cells = await page.$$eval('#callbacks .cap', (caps) => caps.map((cap) =>
    [cap.querySelector('b').textContent, cap.querySelector('.value').textContent]));
  assert.deepEqual(cells, [['"who"', '"Kelrin"'], ['"what"', '"a\\x01b\\x7f \\x1b[2J"']]);
  assert.equal(unshown(cells[1][1]), 'a\x01b\x7f \x1b[2J');
  await page.click('#callbacks tbody tr');
  const want = runTool(input, '--explain', '--line', '1', '--pattern', '1').stdout;
  assert.equal(await explanationShown(page, want), want);
  assert.ok(want.includes(`"what" = ${cells[1][1]}`), want);
});

// Presses Tab until the focus is on `selector`; false if it never gets there.
async function tabTo(on, selector) {
  for (let i = 0; i < 300; i++) {
    await on.keyboard.press('Tab');
    if (await on.evaluate((wanted) => document.activeElement?.matches(wanted) ?? false, selector)) return true;
  }
  return false;
}

test('warnings, callback rows and forest end nodes are reached with Tab and act on Enter', maybe, async () => {
  const input = { patterns: 'You #x#\nabc#\nTime of Death is #t#.', lines: 'You win\nTime of Death is 10.' };
  await setBoxes(input);
  const selectedPattern = () => page.evaluate(() => {
    const box = document.getElementById('patterns');
    return box.value.slice(box.selectionStart, box.selectionEnd);
  });
  await page.focus('#share');
  assert.ok(await tabTo(page, '#warnings li[data-line="2"]'), 'no warning takes the focus');
  await page.keyboard.press('Enter');
  assert.equal(await selectedPattern(), 'abc#');
  assert.ok(await tabTo(page, '#callbacks tbody tr[data-line="2"]'), 'no callback row takes the focus');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('explain-line').textContent === 'line 2, pattern line 3');
  assert.ok(await tabTo(page, '#forest .node.ends'), 'no forest node takes the focus');
  const line = await page.evaluate(() => Number(document.activeElement.dataset.patternLines));
  await page.keyboard.press('Enter');
  assert.equal(await selectedPattern(), input.patterns.split('\n')[line - 1]);
});

test('the --comments option the warnings advise skips comment lines as vizad-match --comments does', maybe, async () => {
  const input = { patterns: '# combat\n#name# tells you\n# loot: #item#', lines: '# combat\nKelrin tells you\n# loot: a sword' };
  await setBoxes(input);
  const warnings = await page.$$eval('#warnings li', (items) => items.map((li) => li.textContent));
  assert.ok(warnings.some((text) => text.includes('(--comments skips such lines)')), warnings.join('\n'));
  assert.match(await page.$eval('#comments', (box) => box.parentElement.textContent), /--comments/);
  assert.deepEqual(withoutPatterns(await readTable(page)), runTool(input).calls);
  await setBoxes({ ...input, comments: true });
  const expected = runTool({ ...input, comments: true });
  assert.deepEqual(expected.calls.map((call) => call.line), [2]);
  assert.deepEqual(withoutPatterns(await readTable(page)), expected.calls);
  const check = runTool({ ...input, comments: true, lines: null }, '--check').stdout;
  assert.equal(check, '');
  assert.deepEqual(await page.$$eval('#warnings li', (items) => items.length), 0);
});

test('the forest draws captures between the patterns\' own delimiter', maybe, async () => {
  for (const [delimiter, patterns, want] of [['%', '%who% says %what%\n50%%', ['%who%', '%what%']],
    ['#', '#who# says #what#', ['#who#', '#what#']], ['\xa7', '\xa7a\xa7 x', ['\xa7a\xa7']]]) {
    await setBoxes({ patterns, lines: '', delimiter });
    const labels = await page.$$eval('#forest .node.capture text', (texts) => texts.map((text) => text.textContent));
    assert.deepEqual(labels.sort(), [...want].sort(), delimiter);
  }
});

test('a bad pattern is shown as an error, in an error status, while every other pattern fires', maybe, async () => {
  const input = { patterns: 'You #x#\n#\nTime of Death is #t#.', lines: 'You win\nTime of Death is 10.' };
  await setBoxes(input);
  const expected = runTool(input);
  assert.equal(expected.status, 2);
  assert.deepEqual(withoutPatterns(await readTable(page)), expected.calls);
  assert.equal(expected.calls.length, 2);
  assert.equal(await statusIsError(), true);
  assert.match(await textOf(page, '#status'), /^2 lines matched in \d+ ms; 1 pattern left out \(line 2\), every other one registered$/);
  const [, column, message] = /:2:(\d+): error: (.*)/.exec(expected.stderr);
  assert.deepEqual(await page.$$eval('#warnings li.error', (items) => items.map((li) => li.textContent)),
    [`line 2: column ${column}: ${message}`]);
  await setBoxes({ ...input, patterns: 'You #x#' });
  assert.equal(await statusIsError(), false);
});

test('an emptied or wrong delimiter clears the table, the marks and the explanation', maybe, async () => {
  for (const delimiter of ['', '\u20ac']) {
    await setBoxes({ patterns: 'You #x#', lines: 'You win' });
    await clickLine(page, 1);
    await page.waitForSelector('#lines-backdrop .fired');
    await page.$eval('#delimiter', (box, value) => {
      box.value = value;
      box.dispatchEvent(new Event('input'));
    }, delimiter);
    await page.waitForFunction(() => document.getElementById('status').classList.contains('error'));
    assert.equal(await page.$$eval('#callbacks tbody tr', (trs) => trs.length), 0);
    assert.equal(await page.$$eval('#lines-backdrop .fired', (bands) => bands.length), 0);
    assert.equal(await textOf(page, '#explanation'), '');
    assert.equal(await textOf(page, '#callback-count'), '');
    assert.equal(await page.$$eval('#forest svg', (svgs) => svgs.length), 0);
  }
  // A good delimiter again: the table, warnings and forest come back.
  await setBoxes({ patterns: 'You #x#\nabc#', lines: 'You win' });
  assert.equal(await page.$$eval('#callbacks tbody tr', (trs) => trs.length), 1);
  assert.ok(await page.$$eval('#forest svg', (svgs) => svgs.length) > 0);
  assert.ok(await page.$$eval('#warnings li', (items) => items.length) > 0);
});

test('a link keeps the explained line and the pattern it is narrowed to', maybe, async () => {
  const input = { patterns: 'You #x#\nnothing\n#a# win', lines: 'nothing\n[Tue Dec 22 14:58:03 2026] You win', log: true };
  await setBoxes(input);
  await page.click('#callbacks tbody tr[data-line="2"][data-user="3"]');
  await page.waitForFunction(() => /&line=2&pattern=3$/.test(location.hash));
  const want = runTool(input, '--explain', '--line', '2', '--pattern', '3').stdout;
  assert.equal(await explanationShown(page, want), want);
  const other = await openTab(browser, page.url());
  await other.waitForFunction(() => document.getElementById('explain-line').textContent === 'line 2, pattern line 3');
  assert.equal(await other.$eval('#explain-pattern', (select) => select.value), '3');
  assert.equal(await explanationShown(other, want), want);
  assert.equal(await other.$eval('#lines-backdrop .chosen', (band) => band.dataset.line), '2');
  // Every pattern again: the link loses the pattern, keeps the line.
  await other.select('#explain-pattern', '0');
  await other.waitForFunction(() => /&line=2$/.test(location.hash));
  assert.deepEqual(other.errors, []);
  await other.close();
});
