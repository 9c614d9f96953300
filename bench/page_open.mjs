#!/usr/bin/env node
// Opening the web page on a large workspace: a generated Cargo workspace of about
// 5,000 blocks is scanned into a page by the executable; the page is opened from
// file:// in headless chromium and timed until its first graph is laid out.
//
//   node bench/page_open.mjs [--crates N] [--modules M] [--depth D] [--keep]
//
// QM_EXE names the executable (default build/apps/cli/quillmesh). Prints the block
// count, the page size and the times; --depth also times a relayout at that depth.
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';
import { launchBrowser, waitForRun } from '../tests/browser/browser.mjs';
import { scanPage, tempDir, writeFiles } from '../tests/browser/fixtures.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i < 0 ? fallback : Number(process.argv[i + 1]);
};
const crates = arg('crates', 100);
const modules = arg('modules', 48);
const depth = arg('depth', null);

function generate(root) {
  const files = { 'Cargo.toml': `[workspace]\nmembers = [${Array.from({ length: crates }, (_, c) => `"c${c}"`).join(', ')}]\n` };
  for (let c = 0; c < crates; c++) {
    files[`c${c}/Cargo.toml`] = `[package]\nname = "c${c}"\nversion = "0.1.0"\n`;
    files[`c${c}/src/lib.rs`] = Array.from({ length: modules }, (_, m) => `pub mod m${m};\n`).join('');
    // Crates form five tiers, as layered code does: each depends on three crates of
    // lower tiers. Every tenth crate also reaches one crate of its own tier, so a few
    // tangles exist.
    const tierSize = Math.max(1, Math.ceil(crates / 5));
    const tier = Math.floor(c / tierSize);
    const deps = [];
    for (let k = 0; k < 3 && tier > 0; k++) {
      const lowerTier = (c + k) % tier;
      deps.push(Math.min(lowerTier * tierSize + ((c * 7 + k * 3) % tierSize), crates - 1));
    }
    if (c % 10 === 5 && (c + 1) % tierSize !== 0 && c + 1 < crates) deps.push(c + 1);
    if (c % 10 === 6) deps.push(c - 1);
    for (let m = 0; m < modules; m++) {
      const uses = [`use crate::m${(m + 1) % modules}::f;`];
      if (deps.length) uses.push(`use c${deps[m % deps.length]}::m${(m * 3) % modules}::f;`);
      files[`c${c}/src/m${m}.rs`] = `${uses.join('\n')}\npub fn f() {}\n`;
    }
  }
  writeFiles(root, files);
}

const tmp = tempDir('qm-page-bench-');
try {
  const ws = join(tmp.dir, 'ws');
  generate(ws);
  const blocks = crates * (modules + 2);
  const t0 = performance.now();
  const file = scanPage(ws, join(tmp.dir, 'scan.html'));
  const scanMs = performance.now() - t0;
  const size = statSync(file).size;

  const browser = await launchBrowser();
  try {
    const page = await browser.context.newPage();
    page.on('console', (m) => m.type() === 'error' && console.error(`console error: ${m.text()}`));
    const start = performance.now();
    await page.goto(pathToFileURL(file).href);
    await waitForRun(page, 1, 600000);
    const openMs = performance.now() - start;
    const shown = await page.evaluate(() => [window.__qm_cy.nodes().length, window.__qm_cy.edges().length]);
    console.log(`blocks: ${blocks} (${crates} crates x ${modules + 2})`);
    console.log(`scan --html: ${scanMs.toFixed(0)} ms; page file: ${(size / 1024 / 1024).toFixed(2)} MB (${size} bytes)`);
    console.log(`open to first layout: ${openMs.toFixed(0)} ms (${shown[0]} nodes, ${shown[1]} edges shown)`);
    if (depth !== null) {
      const before = await page.evaluate(() => window.__qm_app.runs);
      const t = performance.now();
      await page.evaluate((d) => window.__qm_app.setDepth(d), depth);
      await waitForRun(page, before + 1, 600000);
      const relayout = await page.evaluate(() => [window.__qm_cy.nodes().length, window.__qm_cy.edges().length]);
      console.log(`depth ${depth} relayout: ${(performance.now() - t).toFixed(0)} ms (${relayout[0]} nodes, ${relayout[1]} edges)`);
    }
  } finally {
    await browser.close();
  }
} finally {
  if (!process.argv.includes('--keep')) tmp.remove();
  else console.log(`kept ${tmp.dir}`);
}
