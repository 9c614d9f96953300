#!/usr/bin/env node
// Opening the web page on a large workspace: a generated Cargo workspace of about
// 5,000 blocks is scanned into a page by the executable; the page is opened from
// file:// in headless chromium and timed until its first graph is laid out.
//
//   node bench/page_open.mjs [--crates N] [--modules M] [--depth D] [--idle S] [--keep] [--cold]
//   node bench/page_open.mjs --page FILE [--depth D] [--idle S] [--cold]     a page written by scan --html
//
// The page is opened in a browser that has finished starting up, as a user opens a page
// in a browser that is already running: a just-launched headless chromium keeps several
// cores busy for a second or two, which would be counted against the page. --cold opens
// it at once in the just-launched browser.
//
// The sizes the page is held to: --crates 10 --modules 15 (first layout within 1.5 s)
// and --crates 90 --modules 15 --depth 1 (first layout within 4 s; depth 1 answered
// within 10 s, drawn or offered as smaller views). QM_EXE names the executable
// (default build/apps/cli/quillmesh). Prints the block count, the page size and the
// times, split so that figures taken on a loaded machine can be compared. Opening runs
// on three threads at once, so its split is a list of moments since the page was
// asked for: the workers started (the page's script parsed and set up), the interface
// built, the analysis module up, the layout engine up (with the moments its worker
// received its script, had it unpacked and had run it), the graph analysed (with the
// worker's time reading the workspace, validating and building the graph), the layout
// asked for (the blocks measured), laid out and drawn. Then the longest tasks that held the main thread, with the moments they
// began, and the renderer's JavaScript heap, and what a reader sees at the opening view: the
// median height of the labels in view (CSS px: their font's size at the view's zoom, the
// readable floor being 9) and the number of drawn edges whose path crosses a block other
// than their ends and the boxes holding them (tests/browser/measure.mjs). --depth also
// times a change to that depth, split by phase. --idle S measures, over S seconds each,
// the processor time the open page's own process (its renderer, with its workers) and
// the whole browser spend while nothing changes: in its first S seconds once the first
// graph is drawn (the start), at rest (once the browser has settled after that), and
// with edge direction animated the other way round (switched in the layout settings, as
// the layout panel does); a graph of at most 40 edges animates (--crates 3 --modules 3
// gives one). Last, a blank page is opened in a browser of its own and its first S
// seconds measured alike: after any page is opened, the browser works for some seconds
// on its own, which the start of the whole browser holds too. A page at rest does not
// work: the page's process is held at its start to twice its resting time, and an
// animated page to 150 ms a second.
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';
import { launchBrowser } from '../tests/browser/browser.mjs';
import { scanPage, tempDir, writeFiles } from '../tests/browser/fixtures.mjs';
import { edgeCrossings, labelHeights } from '../tests/browser/measure.mjs';
import { ms, processCpuMs, settle, totalCpuMs, waitForRun } from './page_tools.mjs';
import { cargoWorkspaceFiles } from './page_workspace.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i < 0 ? fallback : Number(process.argv[i + 1]);
};
const crates = arg('crates', 100);
const modules = arg('modules', 48);
const depth = arg('depth', null);
const idleSeconds = arg('idle', 0);
const pageIndex = process.argv.indexOf('--page');
const givenPage = pageIndex < 0 ? null : process.argv[pageIndex + 1];

function generate(root) {
  writeFiles(root, cargoWorkspaceFiles(crates, modules));
}

// The last run the page drew, from its own clock (see PageApp.timings): for the first
// run the moments of opening, for a later one its phases.
async function phases(page, first) {
  const t = await page.evaluate(() => window.__qm_app.timings);
  const run = t.run;
  if (!run) return 'no graph drawn';
  const w = run.worker ?? {};
  const inWorker = `read ${ms(w.load ?? 0)}, validate ${ms(w.validate ?? 0)}, graph ${ms(w.graph ?? 0)}`;
  if (first) {
    const at = [
      `workers started ${ms(t.workers)}`,
      `interface built ${ms(t.mounted)}`,
      `analysis module up ${ms(t.ready)}`,
      `layout engine up ${ms(t.layoutUp)}${t.layoutBoot ? ` (script received ${ms(t.layoutBoot.received)}, unpacked ${ms(t.layoutBoot.unpacked)}, run ${ms(t.layoutBoot.run)})` : ''}`,
      `graph asked ${ms(run.requested)}`,
      `analysed ${ms(run.analysed)} (${inWorker})`,
    ];
    if (run.drawn) {
      if (run.layoutAsked) at.push(`layout asked ${ms(run.layoutAsked)}`);
      at.push(`laid out ${ms(run.laidOut)}`, `drawn ${ms(run.drawn)}`);
    }
    else at.push('not laid out');
    return `at: ${at.join('; ')}`;
  }
  const parts = [`analysis ${ms(run.analysed - run.requested)} (${inWorker})`];
  if (run.drawn) parts.push(`layout ${ms(run.laidOut - run.analysed)}`, `draw ${ms(run.drawn - run.laidOut)}`);
  else parts.push('not laid out');
  return parts.join('; ');
}

async function shownSize(page) {
  return page.evaluate(() => {
    const o = window.__qm_app.oversized;
    if (o) return `not drawn: the page offers smaller views of ${o.nodes} nodes, ${o.edges} edges`;
    return `${window.__qm_cy.nodes().length} nodes, ${window.__qm_cy.edges().length} edges shown`;
  });
}

// The longest tasks on the main thread since the last call (the three longest, each
// with the moment it began), and the JavaScript heap. The moments tell the tasks of
// reading and compiling the page apart from those of laying out and drawing.
async function health(page, cdp) {
  const longest = await page.evaluate(() => {
    const tasks = window.__qm_long_tasks ?? [];
    window.__qm_long_tasks = [];
    return tasks.sort((a, b) => b.duration - a.duration).slice(0, 3);
  });
  const { metrics } = await cdp.send('Performance.getMetrics');
  const heap = metrics.find((m) => m.name === 'JSHeapUsedSize')?.value ?? 0;
  const tasks = longest.map((t) => `${ms(t.duration)} at ${ms(t.startTime)}`).join(', ');
  return `longest main-thread task ${ms(longest[0]?.duration ?? 0)} (longest: ${tasks || 'none over 50 ms'}); page heap ${(heap / 1024 / 1024).toFixed(0)} MB`;
}

// What a reader sees of the graph drawn: how high its labels in view are, and how many
// of its edges pass through a block they neither start nor end in.
async function seen(page, at = 'open') {
  const labels = await labelHeights(page);
  const edges = await edgeCrossings(page);
  const median = labels.median === null ? 'none in view' : labels.median.toFixed(1);
  const where = at === 'open' ? '' : ` at ${at}`;
  return `label px at ${at}: ${median}\nedges crossing a block${where}: ${edges.crossing.length}`;
}

// The page's renderer: of the browser's renderer processes, the one whose processor
// time grew most from `before` (processCpuMs) to now, while the page was opened (it
// reads the workspace and lays out and draws its first graph, in its own thread and its
// workers'; the others run empty pages or none). Null where /proc cannot tell.
function pageProcess(browser, before) {
  const now = processCpuMs(browser.profile);
  if (!now || !before) return null;
  let found = null;
  let most = -1;
  for (const [pid, p] of now) {
    const grew = p.ms - (before.get(pid)?.ms ?? 0);
    if (p.renderer && grew > most) [found, most] = [pid, grew];
  }
  return found;
}

// The processor time a second over `seconds` while the page is left alone: that of
// the page's own process `pid` (its renderer, with its workers) and that of the whole
// browser, which after any page is opened has work of its own for some seconds, a
// blank page's as much as this one's. With the number of edges animated meanwhile.
async function idle(browser, page, pid, seconds) {
  const animated = await page.evaluate(() => window.__qm_cy?.edges('.animated').length ?? 0);
  const used = await cpuOver(browser, pid, seconds);
  return `${used} (${animated} edges animated)`;
}

async function cpuOver(browser, pid, seconds) {
  const before = processCpuMs(browser.profile);
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const after = processCpuMs(browser.profile);
  if (!before || !after) return 'not known here';
  const own = pid && after.has(pid) ? after.get(pid).ms - (before.get(pid)?.ms ?? 0) : null;
  const ownText = own === null ? 'not known' : `${(own / seconds).toFixed(1)} ms`;
  return `page's process ${ownText} of processor time a second, whole browser ${ms((totalCpuMs(after) - totalCpuMs(before)) / seconds)}`;
}

// What a browser spends in the first `seconds` after a blank page is opened in it, the
// floor under a page's start: a browser of its own, launched and left to settle as the
// page's was.
async function blankStart(seconds) {
  const browser = await launchBrowser({ asReaders: true });
  try {
    const tab = await browser.context.newPage();
    await settle(browser);
    const before = processCpuMs(browser.profile);
    await tab.goto('data:text/html,<!doctype html><title>blank</title><p>blank</p>');
    return await cpuOver(browser, pageProcess(browser, before), seconds);
  } finally {
    await browser.close();
  }
}

async function idleBoth(browser, page, pid, seconds, start) {
  console.log(`start, the first ${seconds} s after the first graph: ${start}`);
  console.log(`at rest (${await settle(browser, 'the start')}): ${await idle(browser, page, pid, seconds)}`);
  const animate = await page.evaluate(() => !window.__qm_app.layout.animateEdges);
  const before = await page.evaluate(() => window.__qm_app.runs);
  await page.evaluate((on) => window.__qm_app.setLayout({ animateEdges: on }), animate);
  await waitForRun(page, before + 1, 600000);
  console.log(`idle, animation ${animate ? 'on' : 'off'}: ${await idle(browser, page, pid, seconds)}`);
}

async function open(file) {
  const browser = await launchBrowser({ asReaders: true });
  try {
    const page = await browser.context.newPage();
    const started = process.argv.includes('--cold') ? 'opened in the just-launched browser' : await settle(browser);
    page.on('console', (m) => m.type() === 'error' && console.error(`console error: ${m.text()}`));
    await page.addInitScript(() => {
      window.__qm_long_tasks = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.__qm_long_tasks.push({ duration: e.duration, startTime: e.startTime });
      }).observe({ type: 'longtask', buffered: true });
    });
    const cdp = await browser.context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const cpuBefore = processCpuMs(browser.profile);
    const start = performance.now();
    await page.goto(pathToFileURL(file).href);
    await waitForRun(page, 1, 600000);
    const openMs = performance.now() - start;
    const pid = pageProcess(browser, cpuBefore);
    // Measured at once: what the page does once it has drawn its first graph.
    const first = idleSeconds ? await idle(browser, page, pid, idleSeconds) : null;
    console.log(`open to first layout: ${ms(openMs)} (${await shownSize(page)}; ${started})`);
    console.log(`  ${await phases(page, true)}`);
    console.log(`  ${await health(page, cdp)}`);
    console.log(await seen(page));
    if (idleSeconds) await idleBoth(browser, page, pid, idleSeconds, first);
    if (depth !== null) {
      const before = await page.evaluate(() => window.__qm_app.runs);
      const t = performance.now();
      await page.evaluate((d) => window.__qm_app.setDepth(d), depth);
      await waitForRun(page, before + 1, 600000);
      console.log(`depth ${depth}: ${ms(performance.now() - t)} (${await shownSize(page)})`);
      console.log(`  ${await phases(page, false)}`);
      console.log(`  ${await health(page, cdp)}`);
      if (!(await page.evaluate(() => window.__qm_app.oversized))) console.log(await seen(page, `depth ${depth}`));
    }
  } finally {
    await browser.close();
  }
  if (idleSeconds) console.log(`a blank page's first ${idleSeconds} s, in a browser of its own: ${await blankStart(idleSeconds)}`);
}

if (givenPage) {
  console.log(`page file: ${(statSync(givenPage).size / 1024 / 1024).toFixed(2)} MB`);
  await open(givenPage);
} else {
  const tmp = tempDir('qm-page-bench-');
  try {
    const ws = join(tmp.dir, 'ws');
    generate(ws);
    const blocks = crates * (modules + 2);
    const t0 = performance.now();
    const file = scanPage(ws, join(tmp.dir, 'scan.html'));
    const scanMs = performance.now() - t0;
    const size = statSync(file).size;
    console.log(`blocks: ${blocks} (${crates} crates x ${modules + 2})`);
    console.log(`scan --html: ${ms(scanMs)}; page file: ${(size / 1024 / 1024).toFixed(2)} MB (${size} bytes)`);
    await open(file);
  } finally {
    if (!process.argv.includes('--keep')) tmp.remove();
    else console.log(`kept ${tmp.dir}`);
  }
}
