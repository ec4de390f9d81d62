// The playground's Web Worker: owns the WebAssembly matcher and does all the
// matching, and deflates the state into the page's address, so that a long
// run never blocks the page. It answers run, explain, rows and dot messages;
// a newer run stops an older one at its next slice.
'use strict';
importScripts('bytes.js', 'state.js', 'vizad.js');

let moduleReady = createVizadModule();
let vizad = null;            // the module, once loaded
let newestRun = 0;           // id of the newest run asked for
let registered = null;       // {patterns, delimiter, comments} the matcher holds
let loaded = null;           // {lines, log} the module holds
let shownCalls = [];         // the callbacks of the newest finished run
const SLICE_MS = 40;         // aim of one slice's feeding time, between two yields

// Hands bytes to the module's input buffer.
function put(bytes) {
  const at = vizad._VizadInput(bytes.length);
  vizad.HEAPU8.set(bytes, at);
}

// An answer of the module: its NUL-terminated text, one character a byte.
function answer(pointer) {
  const heap = vizad.HEAPU8;
  return bytesTextOf(heap.subarray(pointer, heap.indexOf(0, pointer)));
}
const pause = () => new Promise((resolve) => setTimeout(resolve, 0));

// Callback objects, one JSON text a line, as vizad-match prints them.
function parseCalls(text, into) {
  let begin = 0;
  while (begin < text.length) {
    const end = text.indexOf('\n', begin);
    into.push(JSON.parse(text.slice(begin, end)));
    begin = end + 1;
  }
}

// The captures of `calls` as the tools show them quoted (tools/ShowText.h,
// through the module): for each call, its [name, value] pairs shown, so
// that the table escapes a control byte as the explanation does.
function shownCaptures(calls) {
  const texts = calls.flatMap((call) => call.captures.flat());
  if (texts.length === 0) return calls.map(() => []);
  put(bytesOfBytesText(texts.join('\0') + '\0'));  // no capture holds a NUL
  const shown = answer(vizad._VizadShown()).split('\n');
  let at = 0;
  return calls.map((call) => call.captures.map(() => [shown[at++], shown[at++]]));
}

async function run(job) {
  const started = performance.now();
  // Deflated between the slices below; the page gets the address before the
  // result, so that a shown result's link always holds its state.
  const fragment = encodeState(job);
  const patternsChanged = job.redrawPatterns || !registered || registered.patterns !== job.patterns ||
    registered.delimiter !== job.delimiter || registered.comments !== job.comments;
  if (patternsChanged) {
    put(bytesOfBox(job.patterns));
    const outcome = JSON.parse(answer(vizad._VizadRegister(job.delimiter.charCodeAt(0), job.comments ? 1 : 0)));
    registered = { patterns: job.patterns, delimiter: job.delimiter, comments: job.comments };
    postMessage({
      type: 'patterns', id: job.id, outcome, delimiter: job.delimiter,
      events: JSON.parse(answer(vizad._VizadEvents())),
      forest: JSON.parse(answer(vizad._VizadForestJson())),
    });
  }
  if (!loaded || loaded.lines !== job.lines || loaded.log !== job.log) {
    put(bytesOfBox(job.lines));
    loaded = { lines: job.lines, log: job.log, count: JSON.parse(answer(vizad._VizadLoadLines(job.log ? 1 : 0))).lines };
  }
  const total = loaded.count;
  const calls = [];
  let slice = 256;
  for (let first = 1; first <= total;) {
    const before = performance.now();
    parseCalls(answer(vizad._VizadFeed(first, slice)), calls);
    const took = performance.now() - before;
    first += slice;
    if (first <= total) {
      postMessage({ type: 'progress', id: job.id, done: first - 1, total });
      await pause();
      if (newestRun !== job.id) return;  // a newer run took over
    }
    // The next slice sized to take about SLICE_MS.
    slice = Math.max(64, Math.min(1 << 16, Math.round(slice * SLICE_MS / Math.max(took, 1))));
  }
  postMessage({ type: 'address', id: job.id, fragment: await fragment });
  if (newestRun !== job.id) return;
  // Only a page of rows and the fired lines cross to the page: copying a
  // few hundred thousand callbacks there would stall it.
  shownCalls = calls;
  const fired = new Uint32Array([...new Set(calls.map((call) => call.line))]);
  const rows = calls.slice(0, job.rows);
  postMessage({
    type: 'result', id: job.id, rows, shown: shownCaptures(rows), count: calls.length, fired,
    lines: total, ms: performance.now() - started,
  }, [fired.buffer]);
}

onmessage = async (event) => {
  const message = event.data;
  if (message.type === 'run') newestRun = message.id;
  vizad = vizad || await moduleReady;
  try {
    if (message.type === 'run') {
      if (newestRun === message.id) await run(message);
    } else if (message.type === 'explain') {
      const text = answer(vizad._VizadExplain(message.line, message.json ? 1 : 0, message.pattern || 0));
      postMessage({ type: 'explain', line: message.line, pattern: message.pattern || 0, text });
    } else if (message.type === 'rows') {
      const rows = shownCalls.slice(message.from, message.from + message.count);
      // Every row at once is for a test's comparison, which needs no shown texts.
      const shown = message.all ? null : shownCaptures(rows);
      postMessage({ type: 'rows', id: message.id, from: message.from, rows, shown, all: !!message.all });
    } else if (message.type === 'dot') {
      postMessage({ type: 'dot', text: answer(vizad._VizadForestDot()) });
    }
  } catch (error) {
    // The module aborts when its memory runs out; start afresh next time.
    vizad = null;
    moduleReady = createVizadModule();
    registered = null;
    loaded = null;
    postMessage({ type: 'failed', id: message.id, error: String(error) });
  }
};
