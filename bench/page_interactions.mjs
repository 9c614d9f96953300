#!/usr/bin/env node
// How long the web page holds its main thread while it is used, on a large workspace:
// the generated Cargo workspace of bench/page_open.mjs (90 crates of 15 modules by
// default) is written into a scan page and, after a commit and a change to the uses of
// every eighteenth crate, into a review page (which opens on the changed blocks and
// their neighbours, about 200 blocks, within what the page draws); each page is opened
// from file:// in headless chromium and used as a reader would, one interaction after
// the other:
//
//   open, depth 1, depth 0, expanding a package, the Tangles, Metrics, Dependencies,
//   Summary and Connections panels, two templates of the rules panel; on the review
//   page opening it and clicking three of its entries, each timed from the click until
//   the frame that shows the entry zoomed to (and whether the click ran the analysis
//   and layout again, which it should not: every changed block is drawn at opening).
//
//   node bench/page_interactions.mjs [--crates N] [--modules M] [--changed-every K] [--keep]
//
// The page is held to no task over 200 ms; on a shared machine a task's length is
// mostly waiting for a processor, so each interaction is traced (the DevTools Tracing
// domain) and its longest tasks are given with their thread CPU time as well as their
// wall time: "cpu/wall ms at the moment since the interaction began". QM_EXE names the
// executable (default build/apps/cli/quillmesh).
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchBrowser, waitForRun } from '../tests/browser/browser.mjs';
import { changesPage, git, scanPage, tempDir, writeFiles } from '../tests/browser/fixtures.mjs';
import { longestTasks, traced } from './page_tools.mjs';
import { cargoWorkspaceFiles } from './page_workspace.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i < 0 ? fallback : Number(process.argv[i + 1]);
};
const crates = arg('crates', 90);
const modules = arg('modules', 15);
const every = arg('changed-every', 18);

function generate(root, changed) {
  writeFiles(root, cargoWorkspaceFiles(crates, modules, changed));
}

const settled = async (page) => {
  await page.waitForFunction(() => !window.__qm_app.busy && !window.__qm_app.progress, null, { timeout: 600000 });
  // The drawing that follows, and a moment for work left to later tasks.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 300)))));
};
const run = (page, change) => async () => {
  const before = await page.evaluate(() => window.__qm_app.runs);
  await change();
  await waitForRun(page, before + 1, 600000);
  await settled(page);
};
const rail = (page, title) => page.locator(`[role="tablist"][aria-label="Panels"] button[title="${title}"]`);
const panel = (page, title, testid, done = null) => async () => {
  await rail(page, title).click();
  await page.getByTestId(testid).waitFor();
  if (done) await page.waitForFunction(done, null, { timeout: 600000 });
  await settled(page);
};
const opened = (page, file) => async () => {
  await page.goto(pathToFileURL(file).href);
  await waitForRun(page, 1, 600000);
  await settled(page);
};

const scanSteps = (page, file) => [
  ['open', opened(page, file)],
  ['depth 1', run(page, () => page.evaluate(() => window.__qm_app.setDepth(1)))],
  ['depth 0', run(page, () => page.evaluate(() => window.__qm_app.setDepth(0)))],
  [`expand c${Math.floor(crates / 2)}`, run(page, () => page.evaluate((c) => window.__qm_app.expand([c]), `c${Math.floor(crates / 2)}`))],
  ['Tangles', panel(page, 'Tangles', 'tangles-panel')],
  ['Metrics', panel(page, 'Metrics', 'metrics-panel', () => !document.querySelector('[data-testid=metrics-panel] .loading'))],
  ['Dependencies', panel(page, 'Dependencies', 'dependencies-panel')],
  ['Summary', panel(page, 'Summary', 'summary-panel')],
  [
    'Connections',
    async () => {
      await page.evaluate((c) => window.__qm_app.openConnections([c]), `c${Math.floor(crates / 2)}`);
      await page.getByTestId('context-outgoing').waitFor();
      await settled(page);
    },
  ],
  ['Rules', panel(page, 'Rules', 'rules-panel')],
  ['template Layered', run(page, () => page.getByTestId('templates').selectOption('Layered'))],
  ['template Hexagonal', run(page, () => page.getByTestId('templates').selectOption('Hexagonal'))],
];

// Clicks the review entry `index` (from the end when negative) and measures, in the
// page, the time from the click to the second frame after the view moved to it (the
// first draws it). A click that starts a graph run is timed to the view moved once
// that run is drawn.
const reviewEntry = (page, index) => async () => {
  const gotIt = page.getByRole('button', { name: 'Got it' });
  if (await gotIt.count()) await gotIt.click();
  const { ms: took, reran } = await page.evaluate(
    (i) =>
      new Promise((resolve) => {
        const app = window.__qm_app;
        const cy = window.__qm_cy;
        const entries = document.querySelectorAll('[data-testid=review-entry]');
        const entry = entries[Math.min(Math.max(i < 0 ? entries.length + i : i, 0), entries.length - 1)];
        const runs = app.runs;
        const start = performance.now();
        let reran = false;
        const moved = () => {
          if (reran && app.runs === runs) return;
          cy.off('viewport', moved);
          requestAnimationFrame(() => requestAnimationFrame(() => resolve({ ms: performance.now() - start, reran })));
        };
        cy.on('viewport', moved);
        entry.click();
        reran = app.busy;
      }),
    index,
  );
  await settled(page);
  console.log(`review-entry click: ${ms(took)} ms${reran ? ' (the click ran the analysis and layout again)' : ''}`);
};

const reviewSteps = (page, file) => [
  ['open review', opened(page, file)],
  ['review entry (first)', reviewEntry(page, 0)],
  ['review entry (middle)', reviewEntry(page, 7)],
  ['review entry (last)', reviewEntry(page, -1)],
];

const ms = (v) => Math.round(v);

async function use(file, steps) {
  const browser = await launchBrowser({ asReaders: true });
  try {
    const page = await browser.context.newPage();
    page.on('console', (m) => m.type() === 'error' && console.error(`console error: ${m.text()}`));
    page.on('pageerror', (e) => console.error(`uncaught: ${e.message}`));
    const cdp = await browser.context.newCDPSession(page);
    for (const [name, action] of steps(page, file)) {
      const { tasks } = await traced(cdp, action);
      console.log(`${name}: ${longestTasks(tasks)}`);
    }
  } finally {
    await browser.close();
  }
}

const tmp = tempDir('qm-page-use-');
try {
  const ws = join(tmp.dir, 'ws');
  generate(ws, false);
  git(ws, 'init', '-q');
  git(ws, 'add', '-A');
  git(ws, 'commit', '-qm', 'base');
  generate(ws, every);
  console.log(`blocks: ${crates * (modules + 2)} (${crates} crates x ${modules + 2})`);
  await use(scanPage(ws, join(tmp.dir, 'scan.html')), scanSteps);
  await use(changesPage(ws, join(tmp.dir, 'changes.html')), reviewSteps);
} finally {
  if (!process.argv.includes('--keep')) tmp.remove();
  else console.log(`kept ${tmp.dir}`);
}
