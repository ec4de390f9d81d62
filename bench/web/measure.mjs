// Measures the playground in the system's Chromium and prints one table:
// the gzip sizes of the module and the page, the time from opening the page
// to its first result, 1,000 patterns x 10,000 lines in the page against
// vizad-match natively on the same input, and the forest drawn by the page's
// own SVG layout against Graphviz compiled to WebAssembly (@viz-js/viz, from
// the DOT that vizad-match --dump --format=dot gives), and a 500,000-line log
// opened as a file: how soon the page shows the run and how long its main
// thread is held. The figures also go to
// build/wasm/playground-bench.json. `make bench-playground` runs it after
// building the wasm preset and the native vizad-match.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import {
  latin1File, launchBrowser, openPage, playgroundDir, root, runTool, serveFolder, setBoxes, skipReason,
  thousandPatternsTenThousandLines, triggerWorkload,
} from '../../tests/web/harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const vizFile = join(here, 'node_modules/@viz-js/viz/dist/viz-global.js');
const REPEATS = Number(process.env.REPEATS || 5);

if (skipReason) {
  console.log(`== Playground figures skipped: ${skipReason}`);
  process.exit(0);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;
const gzipped = (file) => gzipSync(readFileSync(file), { level: 9 }).length;
const figures = {};

// Sizes: the module, the page's own files (examples not counted) and the
// Graphviz module the page would need to draw with it.
const sizes = {};
for (const name of readdirSync(playgroundDir)) {
  const file = join(playgroundDir, name);
  if (statSync(file).isFile()) sizes[name] = { bytes: statSync(file).size, gzip: gzipped(file) };
}
const sum = (names, key) => names.reduce((total, name) => total + sizes[name][key], 0);
const moduleFiles = ['vizad.wasm', 'vizad.js'];
const pageFiles = Object.keys(sizes).filter((name) => !moduleFiles.includes(name));
figures.sizes = {
  files: sizes,
  module: { bytes: sum(moduleFiles, 'bytes'), gzip: sum(moduleFiles, 'gzip') },
  page: { bytes: sum(pageFiles, 'bytes'), gzip: sum(pageFiles, 'gzip') },
  graphviz: { bytes: statSync(vizFile).size, gzip: gzipped(vizFile) },
};

const { server, address } = await serveFolder(playgroundDir, { '/viz-global.js': vizFile });
const browser = await launchBrowser();
try {
  // From navigation to the first table, a fresh tab (and so a fresh module
  // compile) each time; the files come from the browser's cache after the
  // first load, as on a return visit.
  const firsts = [];
  for (let i = 0; i < REPEATS; i++) {
    const page = await openPage(browser, address);
    firsts.push(await page.evaluate(() => window.playground.firstResultMs));
    await page.close();
  }
  figures.firstResultMs = { median: median(firsts), all: firsts };

  // 1,000 x 10,000: the worker's time (registration, loading, feeding and
  // reading the callbacks) and the page's whole time from the boxes filled to
  // the table drawn; natively, vizad-match's process with its output.
  const input = thousandPatternsTenThousandLines();
  const page = await openPage(browser, address);
  const worker = [];
  const wall = [];
  let calls = 0;
  for (let i = 0; i < REPEATS; i++) {
    await setBoxes(page, { patterns: '', lines: '' });
    const started = Date.now();
    await setBoxes(page, input);
    wall.push(Date.now() - started);
    const run = await page.evaluate(() => window.playground.lastRun);
    worker.push(run.ms);
    calls = run.calls;
  }
  const native = [];
  let nativeCalls = 0;
  for (let i = 0; i < REPEATS; i++) {
    const run = runTool(input);
    native.push(run.ms);
    nativeCalls = run.calls.length;
  }
  if (calls !== nativeCalls) throw new Error(`the page found ${calls} callbacks, vizad-match ${nativeCalls}`);
  figures.thousandByTenThousand = {
    callbacks: calls, workerMs: median(worker), pageMs: median(wall), nativeMs: median(native),
  };

  // The forest drawn: the page's layout (forest.js, from the JSON) and
  // Graphviz (from the DOT), each to an SVG element, on three pattern sets.
  await page.addScriptTag({ url: '/viz-global.js' });
  const vizStart = await page.evaluate(async () => {
    const started = performance.now();
    window.graphviz = await Viz.instance();
    return performance.now() - started;
  });
  const cases = JSON.parse(execFileSync('python3', [join(root, 'tests/web/cases.py')], { maxBuffer: 1 << 28 }));
  const sets = [
    ['the plug-in patterns', readFileSync(join(root, 'examples/plugin-patterns.txt'), 'latin1')],
    ['500 trigger patterns', cases.triggers[0].patterns],
    ['1,000 trigger patterns', input.patterns],
  ];
  figures.forest = { graphvizStartMs: vizStart, sets: [] };
  for (const [name, patterns] of sets) {
    const forest = JSON.parse(runTool({ patterns, lines: null }, '--dump').stdout);
    const dot = runTool({ patterns, lines: null }, '--dump', '--format=dot').stdout;
    const drawn = await page.evaluate((json, text, repeats) => {
      const own = [];
      const graphviz = [];
      let ownBytes = 0;
      let graphvizBytes = 0;
      for (let i = 0; i < repeats; i++) {
        let started = performance.now();
        const pictures = drawForest(JSON.parse(json), [], '#', () => {});
        own.push(performance.now() - started);
        ownBytes = pictures.reduce((total, picture) => total + picture.outerHTML.length, 0);
        started = performance.now();
        const picture = window.graphviz.renderSVGElement(text);
        graphviz.push(performance.now() - started);
        graphvizBytes = picture.outerHTML.length;
      }
      const middle = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
      return { ownMs: middle(own), graphvizMs: middle(graphviz), ownBytes, graphvizBytes };
    }, JSON.stringify(forest), dot, REPEATS);
    figures.forest.sets.push({ name, ...drawn });
  }
  await page.close();

  // A large log opened as a file, 5,000 patterns x 500,000 lines: from the
  // file chosen to the first sign of the run and to the result, and the
  // main thread's longest frame meanwhile (long-animation-frame entries);
  // then the same lines put whole into the lines box, as the page once took
  // every file, and that frame.
  const large = triggerWorkload(5000, 500000);
  const tab = await openPage(browser, address);
  await setBoxes(tab, { patterns: large.patterns, lines: '' });
  const logFile = latin1File('large.log', large.lines);
  await tab.evaluate(() => {
    window.longFrames = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.longFrames.push(entry.duration);
    }).observe({ type: 'long-animation-frame' });
    window.marks = {};
    document.getElementById('open-lines').addEventListener('change', () => {
      window.marks.chosen = performance.now();
    }, { capture: true });
    new MutationObserver(() => {
      const text = document.getElementById('status').textContent;
      if (text === 'matching…' && !window.marks.sign) window.marks.sign = performance.now();
      if (/lines matched/.test(text) && window.marks.sign && !window.marks.result) window.marks.result = performance.now();
    }).observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
  });
  const startedRuns = await tab.evaluate(() => window.playground.started);
  await (await tab.$('#open-lines')).uploadFile(logFile);
  await tab.waitForFunction((count) => window.playground.started > count, { timeout: 600000 }, startedRuns);
  await tab.evaluate(() => window.playground.settled());
  await tab.evaluate(() => new Promise((resolve) => setTimeout(resolve, 500)));
  const opened = await tab.evaluate(() => ({
    signMs: window.marks.sign - window.marks.chosen, resultMs: window.marks.result - window.marks.chosen,
    longestFrameMs: Math.max(0, ...window.longFrames), lines: window.playground.lastRun.lines,
  }));
  const whole = await tab.evaluate(async (text) => {
    const frames = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) frames.push(entry.duration);
    }).observe({ type: 'long-animation-frame' });
    document.getElementById('lines').value = text;
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    await new Promise((resolve) => setTimeout(resolve, 500));
    return Math.max(0, ...frames);
  }, large.lines);
  figures.largeLog = { patterns: 5000, ...opened, wholeInBoxFrameMs: whole };
  await tab.close();
} finally {
  await browser.close();
  server.close();
}

const s = figures.sizes;
const t = figures.thousandByTenThousand;
const ms = (value) => `${Math.round(value)} ms`;
console.log(`Playground figures (median of ${REPEATS}; system Chromium, headless)`);
console.log(`  module (vizad.wasm + vizad.js)   ${kb(s.module.bytes)}, gzip ${kb(s.module.gzip)}`);
console.log(`  page (html, css, js)             ${kb(s.page.bytes)}, gzip ${kb(s.page.gzip)}`);
console.log(`  Graphviz module (@viz-js/viz)    ${kb(s.graphviz.bytes)}, gzip ${kb(s.graphviz.gzip)}`);
console.log(`  first result on load             ${ms(figures.firstResultMs.median)}`);
console.log(`  1,000 patterns x 10,000 lines    ${t.callbacks} callbacks: worker ${ms(t.workerMs)}, ` +
  `page ${ms(t.pageMs)}, native vizad-match ${ms(t.nativeMs)}`);
console.log(`  own forest drawing (forest.js)   ${kb(s.files['forest.js'].bytes)}, gzip ${kb(s.files['forest.js'].gzip)}`);
console.log(`  Graphviz start (wasm compile)    ${ms(figures.forest.graphvizStartMs)}`);
for (const set of figures.forest.sets) {
  console.log(`  forest of ${set.name}: own ${set.ownMs.toFixed(1)} ms, ${kb(set.ownBytes)} SVG; ` +
    `Graphviz ${set.graphvizMs.toFixed(1)} ms, ${kb(set.graphvizBytes)} SVG`);
}
const l = figures.largeLog;
console.log(`  5,000 patterns x ${l.lines} lines opened as a file: first sign of the run ${ms(l.signMs)}, ` +
  `result ${ms(l.resultMs)}, longest main-thread frame ${ms(l.longestFrameMs)} ` +
  `(the whole log in the box: a ${ms(l.wholeInBoxFrameMs)} frame)`);
const out = join(playgroundDir, '..', 'playground-bench.json');
writeFileSync(out, JSON.stringify(figures, null, 2) + '\n');
console.log(`  (all figures: ${out})`);
