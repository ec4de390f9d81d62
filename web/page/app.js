// The playground page: sends the boxes to the worker as the user types,
// shows the callbacks table, marks the lines that fired, asks for the
// explanation of a chosen line and draws the forest. No matching here: all of
// it is the WebAssembly matcher in worker.js, which also deflates the state
// into the address.
'use strict';

const $ = (id) => document.getElementById(id);
const els = {
  patterns: $('patterns'), lines: $('lines'), backdrop: $('lines-backdrop'), delimiter: $('delimiter'),
  log: $('log'), comments: $('comments'), status: $('status'), progress: $('progress'),
  warnings: $('warnings'), linesNote: $('lines-note'),
  table: document.querySelector('#callbacks tbody'), count: $('callback-count'), showAll: $('show-all'),
  explanation: $('explanation'), explainLine: $('explain-line'), explainPattern: $('explain-pattern'),
  forest: $('forest'), saveState: $('save-state'),
};
// The panels a run's results are shown in: dimmed while a newer run is on.
const resultPanels = [$('callbacks-panel'), $('explain-panel')];
const showStale = (stale) => { for (const panel of resultPanels) panel.classList.toggle('stale', stale); };
const ROWS_A_PAGE = 200;     // rows drawn at first and added by "show more": the
                             // page lays out 1,000 rows in about 100 ms
const TYPING_PAUSE_MS = 120; // quiet time after a key before a run starts
// The most text the lines box is given to edit. A text box lays out all of
// its text on the page's own thread, about a second for every 3 MB; a longer
// text is matched whole but only its first lines are shown, read-only.
const BOX_LIMIT = 256 << 10;

const worker = new Worker('worker.js');
let runId = 0;               // id of the newest run sent
let shownRun = 0;            // id of the run whose result is shown
let addressRun = 0;          // id of the run whose state the address holds
let stateFragment = '';      // the address's fragment for that state, without the explained line
let events = new Map();      // event ID -> [pattern line, pattern]
let patternErrors = [];      // the registration's errors: [{line, error}]
let rows = [];               // the shown run's callbacks drawn so far (or sent)
let callCount = 0;           // how many callbacks the shown run has
let fired = new Set();       // the lines of the shown run that fired
let chosenLine = 0;          // the line explained, 0: none
let chosenPattern = 0;       // the pattern line the explanation is narrowed to, 0: every pattern
let heldLines = null;        // the lines, when over BOX_LIMIT: the box shows only their start
let notice = null;           // a message about how the page was opened, shown until an edit
let typingTimer = 0;
let runScheduled = false;    // a run waits for the typing to pause
let patternsCleared = false; // the warnings and forest were cleared: the next run redraws them
const settledWaiters = [];
const rowWaiters = [];

// For tests and the curious: what the page did.
window.playground = {
  firstResultMs: null,     // from the start of the page's loading to the first table drawn
  started: 0,              // how many runs were sent to the worker
  lastRun: null,           // {lines, calls, ms} of the newest shown run
  // Every callback of the shown run, fetched from the worker.
  allCalls: () => new Promise((resolve) => {
    rowWaiters.push(resolve);
    worker.postMessage({ type: 'rows', id: shownRun, from: 0, count: callCount, all: true });
  }),
  // Resolves once the newest run asked for so far is shown and its state is
  // in the address.
  settled: () => new Promise((resolve) => {
    if (isSettled()) resolve(); else settledWaiters.push(resolve);
  }),
};

const isSettled = () => !runScheduled && runId > 0 && shownRun === runId && addressRun === runId;

function wakeSettled() {
  while (settledWaiters.length && isSettled()) settledWaiters.shift()();
}

const currentState = () => ({
  patterns: els.patterns.value, lines: heldLines ?? els.lines.value,
  delimiter: els.delimiter.value, log: els.log.checked, comments: els.comments.checked,
});

function setStatus(text, error) {
  els.status.textContent = text;
  els.status.classList.toggle('error', !!error);
}

// The status after a run: its figures, then what went wrong, if anything.
function showOutcome(message) {
  const parts = [`${message.lines} lines matched in ${Math.round(message.ms)} ms`];
  if (patternErrors.length > 0) {
    const lines = patternErrors.map((error) => error.line).filter((line) => line > 0);
    parts.push(`${patternErrors.length} pattern${patternErrors.length > 1 ? 's' : ''} left out` +
      (lines.length ? ` (line ${lines.join(', ')})` : '') + ', every other one registered');
  }
  if (notice) parts.push(notice);
  setStatus(parts.join('; '), patternErrors.length > 0 || !!notice);
}

// Typing in a box: the page's notice about how it was opened no longer holds.
function edited() {
  notice = null;
  scheduleRun();
}

function scheduleRun() {
  clearTimeout(typingTimer);
  runScheduled = true;
  typingTimer = setTimeout(startRun, TYPING_PAUSE_MS);
}

// Clears what a run showed: a refused run must not leave the last one's
// results in view as if they were its own.
function clearResults() {
  els.table.replaceChildren();
  rows = [];
  callCount = 0;
  fired = new Set();
  els.showAll.hidden = true;
  els.count.textContent = '';
  els.explanation.replaceChildren();
  els.warnings.replaceChildren();
  els.forest.replaceChildren();
  patternsCleared = true;
  drawBackdrop();
}

function startRun() {
  clearTimeout(typingTimer);
  runScheduled = false;
  const state = currentState();
  if (state.delimiter.length !== 1 || state.delimiter.charCodeAt(0) > 0xff || state.delimiter === '\n') {
    clearResults();
    showStale(false);
    setStatus('the capture delimiter is one Latin-1 character', true);
    return;
  }
  runId += 1;
  window.playground.started = runId;
  // At once, before the worker answers: a run has started and what is
  // shown is the last run's.
  showStale(true);
  els.progress.hidden = false;
  els.progress.removeAttribute('value');
  setStatus('matching…');
  worker.postMessage({ type: 'run', id: runId, rows: ROWS_A_PAGE, redrawPatterns: patternsCleared, ...state });
  patternsCleared = false;
}

// The address for the shown state and explained line; a link that would be
// too long to open is not put there (a reload then opens the examples).
function writeAddress() {
  const fragment = stateFragment + explainedSuffix(chosenLine, chosenPattern);
  const base = location.href.split('#')[0];
  history.replaceState(null, '', base.length + fragment.length > LONGEST_LINK ? base : base + fragment);
}

// A message about pattern line `line` (0: about them all); clicking it, or
// Enter on it, selects that line in the patterns box.
function warningItem(line, text, className) {
  const li = document.createElement('li');
  li.textContent = line ? `line ${line}: ${text}` : text;
  if (className) li.className = className;
  if (line) {
    li.dataset.line = line;
    li.tabIndex = 0;
    li.title = 'click to select the pattern';
    li.addEventListener('click', () => selectPatternLines([line]));
    li.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        selectPatternLines([line]);
      }
    });
  }
  els.warnings.appendChild(li);
}

function showPatterns(message) {
  events = new Map(message.events.map(([id, line, pattern]) => [id, [line, pattern]]));
  els.warnings.replaceChildren();
  patternErrors = message.outcome.findings.filter((finding) => finding.error !== undefined);
  for (const finding of message.outcome.findings) {
    const text = finding.line ? `column ${finding.column}: ` : '';
    if (finding.error !== undefined) warningItem(finding.line, text + finding.error, 'error');
    else warningItem(finding.line, text + finding.warning);
  }
  listExplainPatterns();
  els.forest.replaceChildren(...drawForest(message.forest, message.events, message.delimiter, selectPatternLines));
}

// Selects pattern line(s) in the patterns box: the first one, scrolled to.
function selectPatternLines(numbers) {
  const text = els.patterns.value;
  const starts = [0];
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) starts.push(i + 1);
  const first = Math.min(...numbers);
  const begin = starts[first - 1] ?? 0;
  const end = first < starts.length ? starts[first] - 1 : text.length;
  els.patterns.focus();
  els.patterns.setSelectionRange(begin, end);
  els.patterns.scrollTop = Math.max(0, (first - 3) * 16);
  setStatus(`pattern line ${numbers.join(', ')}`);
}

// `shown`: each capture's [name, value] as the tools show them quoted.
function captureCell(captures, shown) {
  const td = document.createElement('td');
  captures.forEach(([name], i) => {
    const span = document.createElement('span');
    // A "*" capture is a skip: shown dimmed.
    span.className = name === '*' ? 'cap skip' : 'cap';
    // Quoted and escaped as the explanation shows them, so that blanks and
    // control bytes show.
    const b = document.createElement('b');
    b.textContent = shown[i][0];
    const v = document.createElement('span');
    v.className = 'value';
    v.textContent = shown[i][1];
    span.append(b, v);
    td.appendChild(span);
  });
  return td;
}

function tableRow(call, shown) {
  const tr = document.createElement('tr');
  tr.dataset.line = call.line;
  tr.dataset.id = call.id;
  tr.dataset.user = call.user;
  tr.tabIndex = 0;  // Enter on a focused row explains it, as a click does
  const line = document.createElement('td');
  line.textContent = call.line;
  const pattern = document.createElement('td');
  const code = document.createElement('code');
  code.textContent = (events.get(call.id) || [0, ''])[1];
  pattern.append(`${call.user}: `, code);
  tr.append(line, pattern, captureCell(call.captures, shown));
  if (call.line === chosenLine) tr.classList.add('chosen');
  return tr;
}

// Adds rows to the table, with their captures as shown; `fresh`: in place of
// those shown.
function addRows(more, shown, fresh) {
  const fragment = document.createDocumentFragment();
  more.forEach((call, i) => fragment.appendChild(tableRow(call, shown[i])));
  if (fresh) els.table.replaceChildren(fragment); else els.table.appendChild(fragment);
  rows = fresh ? more : rows.concat(more);
  const left = callCount - rows.length;
  els.showAll.hidden = left <= 0;
  els.showAll.textContent = `Show ${Math.min(left, ROWS_A_PAGE)} more of ${left} callbacks`;
}

const LINE_H = 16;            // the lines box's line height (style.css)
const BOX_PAD = 4;           // its padding above the first line (the backdrop lies inside its border)

// The bands behind the lines box that mark the fired lines and the chosen
// one: only those in view are drawn (again on each scroll), so that a long
// log costs no more than a short one.
function drawBackdrop() {
  const top = els.lines.scrollTop;
  const first = Math.max(1, Math.floor(top / LINE_H));
  const last = first + Math.ceil(els.lines.clientHeight / LINE_H) + 1;
  const bands = [];
  for (let number = first; number <= last; number++) {
    const isFired = fired.has(number);
    if (!isFired && number !== chosenLine) continue;
    const classes = `band${isFired ? ' fired' : ''}${number === chosenLine ? ' chosen' : ''}`;
    bands.push(`<div class="${classes}" data-line="${number}" style="top:${BOX_PAD + (number - 1) * LINE_H - top}px"></div>`);
  }
  els.backdrop.innerHTML = bands.join('');
}

function showResult(message) {
  shownRun = message.id;
  callCount = message.count;
  fired = new Set(message.fired);
  els.count.textContent = `${callCount} from ${fired.size} of ${message.lines} lines`;
  addRows(message.rows, message.shown, true);
  drawBackdrop();
  els.progress.hidden = true;
  showStale(false);
  showOutcome(message);
  window.playground.lastRun = { lines: message.lines, calls: callCount, ms: message.ms };
  if (window.playground.firstResultMs === null) window.playground.firstResultMs = performance.now();
  if (chosenLine) explain(chosenLine);
  wakeSettled();
}

function explain(line) {
  chosenLine = line;
  if (addressRun === runId) writeAddress();
  worker.postMessage({ type: 'explain', line, pattern: chosenPattern });
}

// The explanation as vizad-match --explain prints it, with each "*" capture
// and its value dimmed: a "*" capture is a skip. The text is read as the
// tool quotes: a quoted text runs to the next '"' not escaped by '\'.
function showExplanation(text) {
  const parts = [];
  const skip = /"\*" = "/y;
  let plain = 0;
  for (let i = 0; i < text.length; i++) {
    if (text[i] !== '"') continue;
    skip.lastIndex = i;
    const isSkip = skip.test(text);
    let end = (isSkip ? skip.lastIndex : i + 1);
    while (end < text.length && text[end] !== '"' && text[end] !== '\n') end += text[end] === '\\' ? 2 : 1;
    if (isSkip) {
      parts.push(text.slice(plain, i));
      const span = document.createElement('span');
      span.className = 'skip';
      span.textContent = text.slice(i, end + 1);
      parts.push(span);
      plain = end + 1;
    }
    i = end;
  }
  parts.push(text.slice(plain));
  els.explanation.replaceChildren(...parts);
}

// The patterns the explanation can be narrowed to: every registered one, by
// line; a chosen pattern that is no longer there falls back to every pattern.
function listExplainPatterns() {
  const options = [new Option('every pattern', '0')];
  const lines = [...events.values()].sort(([a], [b]) => a - b);
  for (const [line, pattern] of lines) options.push(new Option(`${line}: ${pattern}`, String(line)));
  els.explainPattern.replaceChildren(...options);
  if (!lines.some(([line]) => line === chosenPattern)) chosenPattern = 0;
  els.explainPattern.value = String(chosenPattern);
}

function choosePattern(line) {
  chosenPattern = line;
  els.explainPattern.value = String(line);
}

worker.onmessage = (event) => {
  const message = event.data;
  // The worker registers patterns only when they change: the newest such
  // message is the matcher's, whichever run sent it.
  if (message.type === 'patterns') return showPatterns(message);
  if (message.id !== undefined && message.id !== runId) return;
  if (message.type === 'progress') {
    els.progress.max = message.total;
    els.progress.value = message.done;
    setStatus(`matching… ${message.done} of ${message.total} lines`);
  } else if (message.type === 'address') {
    addressRun = message.id;
    stateFragment = message.fragment;
    writeAddress();
    wakeSettled();
  } else if (message.type === 'result') showResult(message);
  else if (message.type === 'explain') {
    if (message.line !== chosenLine || message.pattern !== chosenPattern) return;
    els.explainLine.textContent = `line ${message.line}` + (message.pattern ? `, pattern line ${message.pattern}` : '');
    showExplanation(message.text || 'no such line');
  } else if (message.type === 'rows') {
    if (message.all) rowWaiters.shift()(message.rows);
    else if (message.from === rows.length) addRows(message.rows, message.shown, false);
  } else if (message.type === 'dot') {
    saveFile('forest.dot', message.text, 'text/vnd.graphviz');
  } else if (message.type === 'failed') {
    els.progress.hidden = true;
    showStale(false);
    setStatus(`the matcher stopped: ${message.error}`, true);
  }
};
worker.onerror = (event) => setStatus(`the matcher could not start: ${event.message}`, true);

function saveFile(name, text, type) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], { type }));
  link.download = name;
  link.click();
  URL.revokeObjectURL(link.href);
}

// The line under the caret of the lines box.
function caretLine() {
  const upTo = els.lines.value.slice(0, els.lines.selectionStart);
  let count = 1;
  for (let i = upTo.indexOf('\n'); i >= 0; i = upTo.indexOf('\n', i + 1)) count += 1;
  return count;
}

function chooseLine(line, scroll) {
  explain(line);
  if (scroll) els.lines.scrollTop = Math.max(0, (line - 4) * LINE_H);
  for (const tr of els.table.children) tr.classList.toggle('chosen', Number(tr.dataset.line) === line);
  drawBackdrop();
}

function chooseRow(tr) {
  choosePattern(Number(tr.dataset.user));
  chooseLine(Number(tr.dataset.line), true);
}

// Puts lines into the lines box: whole when they fit its limit, else their
// first lines, read-only, with the whole held for the matcher.
function setLines(text) {
  if (text.length <= BOX_LIMIT) {
    heldLines = null;
    els.lines.readOnly = false;
    els.lines.value = text;
    els.linesNote.hidden = true;
    return;
  }
  heldLines = text;
  const cut = text.lastIndexOf('\n', BOX_LIMIT);
  const shown = text.slice(0, cut > 0 ? cut : BOX_LIMIT);
  let count = 1;
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) count += 1;
  let shownCount = 1;
  for (let i = shown.indexOf('\n'); i >= 0; i = shown.indexOf('\n', i + 1)) shownCount += 1;
  els.lines.readOnly = true;
  els.lines.value = shown;
  els.linesNote.hidden = false;
  const keep = document.createElement('button');
  keep.type = 'button';
  keep.textContent = `Edit these ${shownCount} lines only`;
  keep.addEventListener('click', () => {
    setLines(els.lines.value);
    edited();
  });
  els.linesNote.replaceChildren(`All ${count} lines are matched; the box shows the first ${shownCount}, ` +
    `read-only: it holds up to ${BOX_LIMIT >> 10} KB of text to edit, as a larger one would stop the page ` +
    'while it is laid out. ', keep);
}

// Puts a text of bytes into a box as the tool reads its lines (bytes.js).
function fillBox(box, bytesText) {
  const text = boxTextOf(bytesText);
  if (box === els.lines) setLines(text); else box.value = text;
}

// A file's bytes into a box, one character a byte (Latin-1).
async function readFileInto(input, box) {
  const file = input.files[0];
  if (!file) return;
  const text = bytesTextOf(new Uint8Array(await file.arrayBuffer()));
  fillBox(box, text);
  if (box === els.lines && /^\[\w{3} \w{3} +\d{1,2} \d\d:\d\d:\d\d \d{4}\]/.test(text)) els.log.checked = true;
  input.value = '';
  notice = null;
  startRun();
}

// A paste keeps its CRs as the tool reads them (a text box would turn each
// into a line break), and a paste too long to edit goes in as a file would.
function pasteInto(event) {
  const box = event.target;
  if (box.readOnly) return;
  const pasted = event.clipboardData?.getData('text/plain');
  if (pasted === undefined || pasted === null) return;
  if (!pasted.includes('\r') && (box !== els.lines || box.value.length + pasted.length <= BOX_LIMIT)) return;
  event.preventDefault();
  const text = boxTextOf(pasted);
  if (box === els.lines) {
    setLines(box.value.slice(0, box.selectionStart) + text + box.value.slice(box.selectionEnd));
  } else {
    box.setRangeText(text, box.selectionStart, box.selectionEnd, 'end');
  }
  edited();
}

// Fills the page from a state ({patterns, lines, delimiter, log, comments,
// line, pattern}).
function applyState(state) {
  els.patterns.value = state.patterns;
  setLines(state.lines);
  els.delimiter.value = state.delimiter;
  els.log.checked = state.log;
  els.comments.checked = state.comments;
  chosenLine = state.line;
  chosenPattern = state.pattern;
}

els.patterns.addEventListener('input', edited);
els.lines.addEventListener('input', () => {
  // Typed into (or set by a script): the box holds all of the lines again.
  if (heldLines !== null) setLines(els.lines.value);
  edited();
});
els.patterns.addEventListener('paste', pasteInto);
els.lines.addEventListener('paste', pasteInto);
els.delimiter.addEventListener('input', edited);
els.log.addEventListener('change', startRun);
els.comments.addEventListener('change', startRun);
els.lines.addEventListener('scroll', drawBackdrop);
els.explainPattern.addEventListener('change', () => {
  chosenPattern = Number(els.explainPattern.value);
  if (chosenLine) explain(chosenLine);
});
els.lines.addEventListener('click', () => chooseLine(caretLine()));
els.lines.addEventListener('keyup', (event) => {
  if (event.key.startsWith('Arrow') || event.key === 'Home' || event.key === 'End') chooseLine(caretLine());
});
els.table.addEventListener('click', (event) => {
  const tr = event.target.closest('tr');
  if (tr) chooseRow(tr);
});
els.table.addEventListener('keydown', (event) => {
  const tr = event.target.closest('tr');
  if (!tr || (event.key !== 'Enter' && event.key !== ' ')) return;
  event.preventDefault();
  chooseRow(tr);
});
els.showAll.addEventListener('click', () =>
  worker.postMessage({ type: 'rows', id: shownRun, from: rows.length, count: ROWS_A_PAGE }));
$('open-patterns').addEventListener('change', (event) => readFileInto(event.target, els.patterns));
$('open-lines').addEventListener('change', (event) => readFileInto(event.target, els.lines));
$('dot').addEventListener('click', () => worker.postMessage({ type: 'dot' }));
$('share').addEventListener('click', async () => {
  const link = location.href.split('#')[0] + stateFragment + explainedSuffix(chosenLine, chosenPattern);
  if (link.length > LONGEST_LINK) {
    const size = (link.length / (1 << 20)).toFixed(1);
    setStatus(`no link copied: this one would be ${size} MB, and a browser opens links of up to ` +
      `${LONGEST_LINK >> 20} MB. Save the state as a file instead and open it here with "Open a saved state".`, true);
    els.saveState.focus();
    return;
  }
  writeAddress();
  try {
    await navigator.clipboard.writeText(link);
    setStatus('link copied');
  } catch (error) {
    setStatus('the address bar holds the link');
  }
});
els.saveState.addEventListener('click', () => {
  const state = { ...currentState(), line: chosenLine, pattern: chosenPattern };
  saveFile('playground.json', JSON.stringify(state), 'application/json');
});
$('open-state').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  if (!file) return;
  event.target.value = '';
  try {
    applyState(checkedState(JSON.parse(await file.text())));
    notice = null;
  } catch (error) {
    notice = `${file.name} is not a saved playground state (${error.message}); nothing was changed`;
  }
  startRun();
});
window.addEventListener('hashchange', restore);

// Fills the boxes from the address, or with the plug-in's patterns and the
// example chat log, then runs. A link that cannot be read says so.
async function restore() {
  const address = await decodeState(location.hash);
  if (address?.state) {
    applyState(address.state);
    notice = null;
  } else if (!els.patterns.value && !els.lines.value) {
    if (address?.damaged) notice = `the link cannot be opened: ${address.damaged}; the example is shown instead`;
    const fetchText = async (name) => {
      const response = await fetch(name);
      if (!response.ok) throw new Error(response.statusText);
      return bytesTextOf(new Uint8Array(await response.arrayBuffer())).replace(/\n$/, '');
    };
    try {
      fillBox(els.patterns, await fetchText('examples/plugin-patterns.txt'));
      fillBox(els.lines, await fetchText('examples/chat-log.txt'));
      els.log.checked = true;
    } catch (error) {
      // Served without the examples: start empty.
    }
  } else if (address?.damaged) {
    notice = `the link cannot be opened: ${address.damaged}; the boxes are left as they were`;
  }
  startRun();
}
restore();
