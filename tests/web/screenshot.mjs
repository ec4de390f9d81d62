// Takes the README's picture of the playground: the page as it opens (the
// plug-in's patterns and the example chat log), with the first callback's
// line chosen so that its explanation shows, written to docs/playground.png.
// `make playground-screenshot` builds the page and runs it.
import { join } from 'node:path';
import { launchBrowser, openPage, playgroundDir, root, serveFolder, skipReason } from './harness.mjs';

if (skipReason) {
  console.error(`no screenshot: ${skipReason}`);
  process.exit(1);
}
const out = process.argv[2] || join(root, 'docs/playground.png');
const { server, address } = await serveFolder(playgroundDir);
const browser = await launchBrowser();
try {
  const page = await openPage(browser, address);
  await page.setViewport({ width: 1400, height: 900 });
  await page.click('#callbacks tbody tr');
  await page.waitForFunction(() => document.getElementById('explanation').textContent !== '');
  await page.screenshot({ path: out, fullPage: true });
  console.log(`== ${out}`);
} finally {
  await browser.close();
  server.close();
}
