// The playground page: sends the boxes to the worker as the user types,
// shows the callbacks table, marks the lines that fired, asks for the
// explanation of a chosen line and draws the forest. No matching here: all of
// it is the WebAssembly matcher in worker.js.
'use strict';

const $ = (id) => document.getElementById(id);
const els = {
  patterns: $('patterns'), lines: $('lines'), backdrop: $('lines-backdrop'), delimiter: $('delimiter'),
  log: $('log'), status: $('status'), progress: $('progress'), warnings: $('warnings'),
  table: document.querySelector('#callbacks tbody'), count: $('callback-count'), showAll: $('show-all'),
  explanation: $('explanation'), explainLine: $('explain-line'), explainPattern: $('explain-pattern'),
  forest: $('forest'),
};
const ROWS_A_PAGE = 200;     // rows drawn at first and added by "show more": the
                             // page lays out 1,000 rows in about 100 ms
const TYPING_PAUSE_MS = 120; // quiet time after a key before a run starts

const worker = new Worker('worker.js');
let runId = 0;               // id of the newest run sent
let shownRun = 0;            // id of the run whose result is shown
let events = new Map();      // event ID -> [pattern line, pattern]
let rows = [];               // the shown run's callbacks drawn so far (or sent)
let callCount = 0;           // how many callbacks the shown run has
let fired = new Set();       // the lines of the shown run that fired
let chosenLine = 0;          // the line explained, 0: none
let chosenPattern = 0;       // the pattern line the explanation is narrowed to, 0: every pattern
let typingTimer = 0;
let typingPending = false;   // the typing timer is set
let runScheduled = false;    // a run waits for the typing to pause or its address
let startTicket = 0;         // counts the starts: only the newest one runs
const settledWaiters = [];
const rowWaiters = [];

// For tests and the curious: what the page did.
window.playground = {
  firstResultMs: null,     // from the start of the page's loading to the first table drawn
  lastRun: null,           // {lines, calls, ms} of the newest shown run
  // Every callback of the shown run, fetched from the worker.
  allCalls: () => new Promise((resolve) => {
    rowWaiters.push(resolve);
    worker.postMessage({ type: 'rows', id: shownRun, from: 0, count: callCount, all: true });
  }),
  // Resolves once the newest run asked for so far is shown.
  settled: () => new Promise((resolve) => {
    if (isSettled()) resolve(); else settledWaiters.push(resolve);
  }),
};

const isSettled = () => !runScheduled && runId > 0 && shownRun === runId;

const currentState = () => ({
  patterns: els.patterns.value, lines: els.lines.value,
  delimiter: els.delimiter.value, log: els.log.checked,
});

function setStatus(text, error) {
  els.status.textContent = text;
  els.status.classList.toggle('error', !!error);
}

function scheduleRun() {
  clearTimeout(typingTimer);
  runScheduled = true;
  typingPending = true;
  typingTimer = setTimeout(startRun, TYPING_PAUSE_MS);
}

async function startRun() {
  clearTimeout(typingTimer);
  typingPending = false;  // this start reads all that was typed
  runScheduled = true;
  const ticket = ++startTicket;
  const state = currentState();
  if (state.delimiter.length !== 1 || state.delimiter.charCodeAt(0) > 0xff || state.delimiter === '\n') {
    runScheduled = typingPending;
    setStatus('the capture delimiter is one Latin-1 character', true);
    return;
  }
  // The address first, so that a shown result's link always holds its state.
  const fragment = await encodeState(state);
  if (ticket !== startTicket) return;  // a newer start is on its way
  history.replaceState(null, '', fragment);
  runId += 1;
  runScheduled = typingPending;  // typed on while the address was made
  worker.postMessage({ type: 'run', id: runId, rows: ROWS_A_PAGE, ...state });
}

function showPatterns(message) {
  events = new Map(message.events.map(([id, line, pattern]) => [id, [line, pattern]]));
  els.warnings.replaceChildren();
  // A message about pattern line `line` (0: about them all); clicking it
  // selects that line in the patterns box.
  const item = (line, text, className) => {
    const li = document.createElement('li');
    li.textContent = line ? `line ${line}: ${text}` : text;
    if (className) li.className = className;
    if (line) {
      li.dataset.line = line;
      li.title = 'click to select the pattern';
      li.addEventListener('click', () => selectPatternLines([line]));
    }
    els.warnings.appendChild(li);
  };
  if (!message.outcome.ok) item(message.outcome.line, message.outcome.error, 'error');
  // Errors are the registration's outcome above; the check adds the warnings.
  for (const warning of message.warnings) {
    if (warning.warning) item(warning.line, `column ${warning.column}: ${warning.warning}`);
  }
  listExplainPatterns();
  els.forest.replaceChildren(...drawForest(message.forest, message.events, selectPatternLines));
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

function captureCell(captures) {
  const td = document.createElement('td');
  for (const [name, value] of captures) {
    const span = document.createElement('span');
    span.className = 'cap';
    // Quoted as the tool's JSON quotes them, so that blanks show.
    const b = document.createElement('b');
    b.textContent = JSON.stringify(name);
    const v = document.createElement('span');
    v.className = 'value';
    v.textContent = JSON.stringify(value);
    span.append(b, v);
    td.appendChild(span);
  }
  return td;
}

function tableRow(call) {
  const tr = document.createElement('tr');
  tr.dataset.line = call.line;
  tr.dataset.id = call.id;
  tr.dataset.user = call.user;
  const line = document.createElement('td');
  line.textContent = call.line;
  const pattern = document.createElement('td');
  const code = document.createElement('code');
  code.textContent = (events.get(call.id) || [0, ''])[1];
  pattern.append(`${call.user}: `, code);
  tr.append(line, pattern, captureCell(call.captures));
  if (call.line === chosenLine) tr.classList.add('chosen');
  return tr;
}

// Adds rows to the table; `fresh`: in place of those shown.
function addRows(more, fresh) {
  const fragment = document.createDocumentFragment();
  for (const call of more) fragment.appendChild(tableRow(call));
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
  addRows(message.rows, true);
  drawBackdrop();
  els.progress.hidden = true;
  setStatus(`${message.lines} lines matched in ${Math.round(message.ms)} ms`);
  window.playground.lastRun = { lines: message.lines, calls: callCount, ms: message.ms };
  if (window.playground.firstResultMs === null) window.playground.firstResultMs = performance.now();
  if (chosenLine) explain(chosenLine);
  while (settledWaiters.length && isSettled()) settledWaiters.shift()();
}

function explain(line) {
  chosenLine = line;
  worker.postMessage({ type: 'explain', line, pattern: chosenPattern });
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
    els.progress.hidden = false;
    els.progress.max = message.total;
    els.progress.value = message.done;
    setStatus(`matching… ${message.done} of ${message.total} lines`);
  } else if (message.type === 'result') showResult(message);
  else if (message.type === 'explain') {
    if (message.line !== chosenLine || message.pattern !== chosenPattern) return;
    els.explainLine.textContent = `line ${message.line}` + (message.pattern ? `, pattern line ${message.pattern}` : '');
    els.explanation.textContent = message.text || 'no such line';
  } else if (message.type === 'rows') {
    if (message.all) rowWaiters.shift()(message.rows);
    else if (message.from === rows.length) addRows(message.rows, false);
  } else if (message.type === 'dot') {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([message.text], { type: 'text/vnd.graphviz' }));
    link.download = 'forest.dot';
    link.click();
    URL.revokeObjectURL(link.href);
  } else if (message.type === 'failed') {
    els.progress.hidden = true;
    setStatus(`the matcher stopped: ${message.error}`, true);
  }
};
worker.onerror = (event) => setStatus(`the matcher could not start: ${event.message}`, true);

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

// A file's bytes as the boxes hold them: one character a byte (Latin-1).
async function readFileInto(input, box) {
  const file = input.files[0];
  if (!file) return;
  const bytes = new Uint8Array(await file.arrayBuffer());
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  box.value = text;
  if (box === els.lines && /^\[\w{3} \w{3} +\d{1,2} \d\d:\d\d:\d\d \d{4}\]/.test(text)) els.log.checked = true;
  input.value = '';
  startRun();
}

els.patterns.addEventListener('input', scheduleRun);
els.lines.addEventListener('input', scheduleRun);
els.delimiter.addEventListener('input', scheduleRun);
els.log.addEventListener('change', startRun);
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
  if (!tr) return;
  choosePattern(Number(tr.dataset.user));
  chooseLine(Number(tr.dataset.line), true);
});
els.showAll.addEventListener('click', () =>
  worker.postMessage({ type: 'rows', id: shownRun, from: rows.length, count: ROWS_A_PAGE }));
$('open-patterns').addEventListener('change', (event) => readFileInto(event.target, els.patterns));
$('open-lines').addEventListener('change', (event) => readFileInto(event.target, els.lines));
$('dot').addEventListener('click', () => worker.postMessage({ type: 'dot' }));
$('share').addEventListener('click', async () => {
  history.replaceState(null, '', await encodeState(currentState()));
  try {
    await navigator.clipboard.writeText(location.href);
    setStatus('link copied');
  } catch (error) {
    setStatus('the address bar holds the link');
  }
});
window.addEventListener('hashchange', restore);

// Fills the boxes from the address, or with the plug-in's patterns and the
// example chat log, then runs.
async function restore() {
  const state = await decodeState(location.hash);
  if (state) {
    els.patterns.value = state.patterns;
    els.lines.value = state.lines;
    els.delimiter.value = state.delimiter || '#';
    els.log.checked = !!state.log;
  } else if (!els.patterns.value && !els.lines.value) {
    const fetchText = async (name) => {
      const response = await fetch(name);
      const bytes = new Uint8Array(await response.arrayBuffer());
      let text = '';
      for (const byte of bytes) text += String.fromCharCode(byte);
      return text.replace(/\n$/, '');
    };
    try {
      els.patterns.value = await fetchText('examples/plugin-patterns.txt');
      els.lines.value = await fetchText('examples/chat-log.txt');
      els.log.checked = true;
    } catch (error) {
      // Served without the examples: start empty.
    }
  }
  startRun();
}
restore();
