#!/usr/bin/env node
// How long the web page takes to lay out and draw a graph of a few hundred blocks again,
// from the reader's action to the drawn graph: a change of depth, the expansion of the
// largest block, the selection of a tangle (the Tangles panel opens the blocks its
// members lie in) and a click on a search hit (the Components panel does the same for
// the hit). Each action ends on the same view, the one of the deeper depth.
//
//   node bench/page_relayout.mjs [--crates N] [--modules M] [--repeat R] [--keep] [--dense-only] [--no-deadline] [--no-reader]
//   node bench/page_relayout.mjs --page FILE [--depth D] [--repeat R] [--no-deadline] [--no-reader]    a page written by scan --html
//
// The generated workspace is the Cargo workspace of bench/page_open.mjs, 21 crates of 15
// modules by default: at depth 1 about 350 blocks and 750 edges, the size of a Python web
// framework's page at depth 2; every crate's modules form a tangle, and one module in
// the middle crate has a name of its own, for the search. --crates 48 gives about 800
// blocks, above the most the page draws (DRAW_LIMITS in page/src/lib/app.svelte.js), so
// each action then reports the size it was not drawn at. After it, a second generated
// workspace holds a dense tangle (denseWorkspace): selecting it opens 40 modules that use
// each other, among 174 blocks and about 1,000 edges, the kind of graph that takes the
// layout engine longest (--dense-only runs that one alone). A given page is changed from depth D-1 to D (default 2); its largest block at
// level D-1 is the one expanded, the first tangle with a member in a block at that level
// the one selected and a block inside the largest block, of a name no other block has, the
// search hit.
//
// The first change of depth is the page's first relayout ("first relayout:"), timed like
// the later ones. Once the reader's pointer has moved and the layout engine is ready,
// the page lays the view one level deeper out ahead and puts it into a hidden canvas (up
// to 1,000 edges), so this change then only places it; with --no-reader the engine
// lays it out, cold. Going back to each depth then is a return to a view drawn before
// ("return to a drawn view:"), whose layout the page reuses. Before every other action
// the rank separation is changed by a pixel, so that each lays its graph out anew. Last,
// the depths D-1, D, 0, D-1 and the first deeper one too large to draw are shown, and
// the return to D timed ("return after a view too large to draw:"): its drawing is kept.
// Then, on pages just opened, the tangle is selected 0, 0.5, 1, 1.5 and 2.5 s after the
// pointer first moved ("the tangle selected N ms after the reader first moved"), while
// the layout engine readies itself (not with --no-reader).
//
// The page is held to: 350 blocks and 750 edges within 2 s from the action to the drawn
// graph (drawing within 0.5 s), the first relayout as well, the dense tangle within 2 s, a return to a drawn view
// within 0.5 s, 800 blocks within 5 s, and no main-thread task over 200 ms. A view the
// layout engine does not lay out in time is not drawn: the page says so within 2 s,
// and the bench prints when, and whether the engine was warm. For each action it prints `relayout ms: N (blocks B, edges E)` and the phases
// (the analysis in its worker; measuring the blocks, laying out in the layout worker and
// drawing, with the parts of drawing), the parts of laying out (the engine's own work in
// its worker, the graph's way there and the answer's back, and working out the
// positions and routes from it), the longest tasks of the main thread with their
// thread CPU time (on a shared machine a task's wall time is mostly waiting for a
// processor), and the CPU time of the whole browser during the action. QM_EXE names the
// executable (default build/apps/cli/quillmesh).
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';
import { launchBrowser } from '../tests/browser/browser.mjs';
import { scanPage, tempDir, writeFiles } from '../tests/browser/fixtures.mjs';
import { browserCpuMs, longestTasks, ms, settle, traced, waitForRun } from './page_tools.mjs';
import { cargoWorkspaceFiles } from './page_workspace.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i < 0 ? fallback : Number(process.argv[i + 1]);
};
const crates = arg('crates', 21);
const modules = arg('modules', 15);
const repeat = arg('repeat', 1);
const pageIndex = process.argv.indexOf('--page');
const givenPage = pageIndex < 0 ? null : process.argv[pageIndex + 1];
const depth = arg('depth', givenPage ? 2 : 1);
const noReader = process.argv.includes('--no-reader');

const SEARCH_TARGET = 'needle';

/** The dense workspace: its tangle's crate, its modules, and the other crates and theirs. */
const KNOT = { modules: 40, uses: 8, outside: 4 };
const PLAIN = { crates: 6, modules: 20 };

/**
 * A workspace whose one tangle is dense, as the tangles of a large message broker's
 * modules are: crate `knot` holds 40 modules, each using the next seven of them and four
 * modules of the other crates; the six other crates hold 20 modules each, each using
 * three earlier modules of its crate and two of a later crate, so that nothing else
 * forms a loop. At depth 1 with the knot closed the view holds 127 blocks; selecting the
 * tangle opens the knot: 174 blocks and about 1,000 edges.
 */
function denseWorkspace(root) {
  const names = ['knot', ...Array.from({ length: PLAIN.crates }, (_, c) => `p${c}`)];
  const files = { 'Cargo.toml': `[workspace]\nmembers = [${names.map((n) => `"${n}"`).join(', ')}]\n` };
  const crate = (name, count, usesOf) => {
    files[`${name}/Cargo.toml`] = `[package]\nname = "${name}"\nversion = "0.1.0"\n`;
    files[`${name}/src/lib.rs`] = Array.from({ length: count }, (_, m) => `pub mod m${m};\n`).join('');
    for (let m = 0; m < count; m++) files[`${name}/src/m${m}.rs`] = `${usesOf(m).join('\n')}\npub fn f() {}\n`;
  };
  crate('knot', KNOT.modules, (m) => [
    ...Array.from({ length: KNOT.uses }, (_, k) => `use crate::m${(m + 1 + k) % KNOT.modules}::f;`),
    ...Array.from({ length: KNOT.outside }, (_, k) => `use p${(m + k) % PLAIN.crates}::m${(m * 3 + k * 5) % PLAIN.modules}::f;`),
  ]);
  for (let c = 0; c < PLAIN.crates; c++) {
    crate(`p${c}`, PLAIN.modules, (m) => {
      const uses = [];
      for (let k = 1; k <= 3 && m - k >= 0; k++) uses.push(`use crate::m${m - k}::f;`);
      if (c + 1 < PLAIN.crates) for (let k = 0; k < 2; k++) uses.push(`use p${c + 1 + ((m + k) % (PLAIN.crates - c - 1))}::m${(m * 7 + k) % PLAIN.modules}::f;`);
      return uses;
    });
  }
  writeFiles(root, files);
}

/**
 * The generated workspace, with a second use of another crate in two modules of three
 * (a web framework's modules use more of each other than the generated ones) and one
 * module of a name of its own in the middle crate.
 */
function generate(root) {
  const files = cargoWorkspaceFiles(crates, modules);
  for (const [name, text] of Object.entries(files)) {
    const m = /\/m(\d+)\.rs$/.exec(name);
    const other = /^use (c\d+)::m(\d+)::f;$/m.exec(text);
    if (m && other && Number(m[1]) % 3 !== 0) files[name] = `use ${other[1]}::m${(Number(other[2]) + 5) % modules}::f;\n${text}`;
  }
  const middle = `c${Math.floor(crates / 2)}`;
  files[`${middle}/src/lib.rs`] += `pub mod ${SEARCH_TARGET};\n`;
  files[`${middle}/src/${SEARCH_TARGET}.rs`] = 'use crate::m0::f;\npub fn g() {}\n';
  writeFiles(root, files);
}

/**
 * What the actions work on, read from the page's workspace (plain values): the largest
 * block at level depth-1 (by the blocks it holds), a block inside it of a name no other
 * block has, and the first tangle with a member in a block at level depth-1 that can be
 * closed (the block closed before the tangle is selected), with that block.
 */
function targets(page) {
  return page.evaluate((d) => {
    const app = window.__qm_app;
    const names = new Map();
    const all = [];
    // As the page walks the blocks: a workspace group's packages start paths of their own.
    const stack = app.workspace.roots.map((b) => [b, b.kind === 'Workspace' ? [`ws:${b.name}`] : [b.name], 0, []]);
    while (stack.length) {
      const [b, path, level, above] = stack.pop();
      all.push({ block: b, path, level, above });
      names.set(b.name, (names.get(b.name) ?? 0) + 1);
      for (const c of b.children ?? []) stack.push([c, b.kind === 'Workspace' && level === 0 ? [c.name] : [...path, c.name], level + 1, [...above, path]]);
    }
    const size = (b) => {
      let n = 0;
      const s = [b];
      while (s.length) for (const c of s.pop().children ?? []) (n++, s.push(c));
      return n;
    };
    const key = (p) => p.join('::');
    const level = all.filter((x) => x.level === d - 1 && (x.block.children ?? []).length);
    level.sort((a, b) => size(b.block) - size(a.block));
    const largest = level[0];
    if (!largest) return null;
    const inside = all.filter((x) => x.above.some((p) => key(p) === key(largest.path)));
    const hit = inside.find((x) => names.get(x.block.name) === 1) ?? null;
    // The first tangle with a member inside a block that closing closes: the one at level
    // depth-1 above it, or the nearest above that one (a block named like its package
    // opens with the package).
    const opensItself = (p) => !(p.length === 2 && p[0] === p[1]);
    const holderOf = (member) => {
      const above = all.find((x) => key(x.path) === member)?.above ?? [];
      return above.slice(0, d).reverse().find(opensItself);
    };
    let holder = null;
    let tangle = -1;
    for (const [i, t] of (app.tangles ?? []).entries()) {
      holder = (t.members ?? []).map(holderOf).find(Boolean) ?? null;
      if (holder) {
        tangle = i;
        break;
      }
    }
    return { largest: largest.path, hit: hit && { name: hit.block.name, path: hit.path }, tangle: holder, tangleIndex: tangle };
  }, depth);
}

/**
 * Runs `change` in the page (given `arg`) and waits for the graph run it starts; returns
 * the moment it began in the page's clock, or null when it started no run.
 */
async function rerun(page, change, arg = null) {
  const before = await page.evaluate(() => window.__qm_app.runs);
  const started = await page.evaluate(change, arg);
  const ran = await page.evaluate(
    (n) => new Promise((resolve) => setTimeout(() => resolve(window.__qm_app.busy || window.__qm_app.runs > n), 50)),
    before,
  );
  if (!ran) return null;
  await waitForRun(page, before + 1);
  return started;
}

const collapse = (page, path) => rerun(page, (p) => window.__qm_app.collapse(p), path);

/** Clicks `selector` (the n-th match) in the page and returns the moment of the click. */
const clickAt = (selector, n = 0) =>
  `(() => { const el = document.querySelectorAll(${JSON.stringify(selector)})[${n}]; const t = performance.now(); el.click(); return t; })()`;

/**
 * With --no-deadline the layout engine takes the time it needs: on a busy machine a
 * graph it lays out in time when quiet is shown with its phases all the same.
 */
const givenTime = (page) => process.argv.includes('--no-deadline') && page.addInitScript(() => (window.__qm_layout = { drawDeadline: 0 }));

/** Run in the page: clicks the title of tangle card `i` and returns the moment of the click. */
function clickTangle(i) {
  const button = document.querySelectorAll('[data-testid=tangle-card]')[i].querySelector('button');
  const t = performance.now();
  button.click();
  return t;
}

const rail = (page, title) => page.locator(`[role="tablist"][aria-label="Panels"] button[title="${title}"]`);

/** One timed action: `act()` starts it and returns the moment it began in the page's clock. */
async function timed(page, cdp, profile, name, act) {
  const cpuBefore = browserCpuMs(profile);
  const { tasks, workerTasks, value: started } = await traced(cdp, async () => {
    const t = await act();
    // The frames after the drawing, so that work left to later tasks is traced too.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 200)))));
    return t;
  });
  const cpu = browserCpuMs(profile);
  if (started === null) {
    console.log(`${name}: no graph run (the view did not change)`);
    return;
  }
  const r = await page.evaluate(() => {
    const app = window.__qm_app;
    return { run: app.timings.run, nodes: app.elements.nodes.length, edges: app.elements.edges.length, oversized: app.oversized };
  });
  const run = r.run;
  if (!run?.drawn || r.oversized || run.requested < started - 1) {
    const why = r.oversized?.slow ? `not laid out in time by a ${r.oversized.cold ? 'cold' : 'warm'} engine` : 'too large';
    const said = r.oversized && run?.refused && run.requested >= started - 1 ? `, said after ${ms(run.refused - started)}` : '';
    console.log(`${name}: not drawn${r.oversized ? ` (${why}: ${r.oversized.nodes} blocks, ${r.oversized.edges} edges${said})` : ''}`);
    return;
  }
  const total = run.drawn - started;
  console.log(`${name}: relayout ms: ${Math.round(total)} (blocks ${r.nodes}, edges ${r.edges})`);
  const w = run.worker ?? {};
  const show = run.show ?? {};
  const parts = Object.entries(show)
    .map(([k, v]) => `${k} ${ms(v)}`)
    .join(', ');
  const laying = run.reused
    ? `layout reused (${ms(run.laidOut - run.analysed)})`
    : `measure ${ms((run.layoutAsked ?? run.analysed) - run.analysed)}; layout ${ms(run.laidOut - (run.layoutAsked ?? run.analysed))}`;
  console.log(
    `  to the request ${ms(run.requested - started)}; analysis ${ms(run.analysed - run.requested)} (graph ${ms(w.graph ?? 0)}, validate ${ms(w.validate ?? 0)}); ` +
      `${laying}; draw ${ms(run.drawn - run.laidOut)}${parts ? ` (${parts})` : ''}`,
  );
  const p = run.layoutParts;
  if (!run.reused && p) {
    // The layout's time in its parts: the engine's own work, and what it takes to get
    // the graph to it and its answer back, to positions and routes on this thread.
    const rest = run.laidOut - run.layoutAsked - (p.send + (p.toWorker ?? 0) + (p.engine ?? 0) + (p.answer ?? 0) + p.read);
    const worker = p.engine === null ? 'worker untimed' : `to the worker ${ms(p.toWorker)}, engine ${ms(p.engine)}, answer ${ms(p.answer)}`;
    // The engine's run is the workers' longest task; its thread CPU time tells the
    // engine's work apart from waiting for a processor on a shared machine.
    const task = workerTasks[0] ? ` (longest worker task ${ms(workerTasks[0].cpu)} thread CPU, ${ms(workerTasks[0].wall)} wall)` : '';
    console.log(`  layout parts: send ${ms(p.send)}, ${worker}${task}, read ${ms(p.read)}, positions and routes ${ms(rest)}`);
  }
  console.log(`  ${longestTasks(tasks)}; browser CPU ${cpuBefore === null || cpu === null ? 'unknown' : ms(cpu - cpuBefore)}`);
}

async function bench(file) {
  const browser = await launchBrowser({ asReaders: true });
  try {
    const page = await browser.context.newPage();
    const started = await settle(browser);
    page.on('console', (m) => m.type() === 'error' && console.error(`console error: ${m.text()}`));
    page.on('pageerror', (e) => console.error(`uncaught: ${e.message}`));
    const cdp = await browser.context.newCDPSession(page);
    const t0 = performance.now();
    await givenTime(page);
    await page.goto(pathToFileURL(file).href);
    await waitForRun(page, 1);
    console.log(`opened in ${ms(performance.now() - t0)} (${started})`);
    await page.waitForFunction(() => window.__qm_app.tangles !== null && !window.__qm_app.validating, null, { timeout: 600000 });
    // To a depth, unless the view is at it already: setting it again would run the graph again.
    const to = (d) =>
      rerun(page, (n) => {
        const { depth, expanded } = window.__qm_app.view;
        if (depth !== n || expanded.size) window.__qm_app.setDepth(n);
      }, d);
    // The validation (the tangles) of the opening view is in: it is not redone.
    await to(depth - 1);
    const t = await targets(page);
    if (!t) throw new Error(`no block at level ${depth - 1} holds others`);
    console.log(`largest block ${t.largest.join('::')}; search hit ${t.hit ? t.hit.path.join('::') : 'none'}; tangle in ${t.tangle?.join('::') ?? 'none'}`);
    // As a reader looks at the page before acting, pointer over the graph: the page
    // finishes what it does once opened (reading the workspace), and readies its layout
    // engine for larger graphs once the pointer moved. With --no-reader the pointer
    // never moves, and the first action meets a layout engine that is not ready.
    if (!noReader) {
      await page.mouse.move(600, 400);
      await page.mouse.move(700, 450, { steps: 5 });
    }
    const idle = await settle(browser);
    const { warmUp, ahead } = await page.evaluate(() => window.__qm_app.timings);
    const readied = warmUp.length ? `; layout engine readied in ${warmUp.map(ms).join(', ')}` : '';
    console.log(`before the first action: ${idle}${readied}${typeof ahead === 'number' ? `; deeper view laid out ahead by ${ms(ahead)} after opening` : ''}`);
    const runsBefore = await page.evaluate(() => window.__qm_app.runs);
    // A layout is reused for a graph drawn before with the same options: before each
    // action that is to lay a graph out again, the rank separation is changed by a
    // pixel, which the reader cannot see and the page cannot reuse a layout for.
    const nudged = () => page.evaluate(() => window.__qm_app.setLayout({ rankSeparation: window.__qm_app.layout.rankSeparation + 1 }, false));
    const toDepth = (n) => rerun(page, (n) => {
      const t = performance.now();
      window.__qm_app.setDepth(n);
      return t;
    }, n);
    for (let i = 0; i < repeat; i++) {
      await to(depth - 1);
      if (i > 0) await nudged();
      const first = i === 0 && runsBefore === 1 ? 'first relayout: ' : '';
      await timed(page, cdp, browser.profile, `${first}depth ${depth - 1} to ${depth}`, () => toDepth(depth));
      await timed(page, cdp, browser.profile, `return to a drawn view: depth ${depth} to ${depth - 1}`, () => toDepth(depth - 1));
      await timed(page, cdp, browser.profile, `return to a drawn view: depth ${depth - 1} to ${depth}`, () => toDepth(depth));
      await nudged();
      await collapse(page, t.largest);
      await timed(page, cdp, browser.profile, `expand ${t.largest.join('::')}`, () => rerun(page, (p) => {
        const t = performance.now();
        window.__qm_app.expand(p);
        return t;
      }, t.largest));
      if (t.tangle) {
        await collapse(page, t.tangle);
        await nudged();
        await rail(page, 'Tangles').click();
        const card = page.getByTestId('tangle-card').nth(t.tangleIndex).locator('button').first();
        await card.waitFor();
        await timed(page, cdp, browser.profile, `select the tangle in ${t.tangle.join('::')}`, () => rerun(page, clickTangle, t.tangleIndex));
        // Selected again, the tangle is let go.
        await card.click();
      }
      if (t.hit) {
        await collapse(page, t.largest);
        await nudged();
        await rail(page, 'Components').click();
        await page.getByTestId('components-search').fill(t.hit.name);
        await page.getByTestId('components-matches').waitFor();
        const row = `[data-testid=component-row] button.font-semibold`;
        await page.locator(row).first().waitFor();
        await timed(page, cdp, browser.profile, `search hit ${t.hit.path.join('::')}`, () => rerun(page, clickAt(row)));
        await page.getByTestId('components-search').fill('');
      }
    }
    // Views drawn before, then one too large to draw (the first deeper depth that is):
    // going back to the deeper depth shows its drawing again.
    let big = null;
    for (let d = depth + 1; d <= 8 && big === null; d++) {
      await to(d);
      if (await page.evaluate(() => window.__qm_app.oversized !== null)) big = d;
    }
    if (big === null) console.log('return after a view too large to draw: no depth is too large to draw');
    else {
      for (const d of [depth - 1, depth, 0, depth - 1, big]) await to(d);
      await timed(page, cdp, browser.profile, `return after a view too large to draw: depths ${depth - 1}, ${depth}, 0, ${depth - 1}, ${big}, then ${depth}`, () => toDepth(depth));
    }
    if (t.tangle && !noReader) await soonAfterMoving(browser, file, t.tangleIndex);
  } finally {
    await browser.close();
  }
}

/** How long after the reader first moves the pointer the tangle is selected, ms. */
const SOON_AFTER = [0, 500, 1000, 1500, 2500];

/**
 * The tangle the bench selects, selected on a page just opened, SOON_AFTER ms after the
 * reader first moved the pointer: the layout engine is then still readying itself, or
 * not yet started on it. A new page each time, its workers fresh.
 */
async function soonAfterMoving(browser, file, tangleIndex) {
  for (const delay of SOON_AFTER) {
    const page = await browser.context.newPage();
    try {
      const cdp = await browser.context.newCDPSession(page);
      await givenTime(page);
      await page.goto(pathToFileURL(file).href);
      await waitForRun(page, 1);
      await page.waitForFunction(() => window.__qm_app.tangles !== null && !window.__qm_app.validating, null, { timeout: 600000 });
      // Clicked in the page, not with the pointer: the pointer's first movement is the one below.
      await rail(page, 'Tangles').evaluate((el) => el.click());
      await page.getByTestId('tangle-card').nth(tangleIndex).waitFor();
      await page.mouse.move(600, 400);
      await page.mouse.move(700, 450, { steps: 5 });
      await page.waitForTimeout(delay);
      await timed(page, cdp, browser.profile, `the tangle selected ${delay} ms after the reader first moved, on a page just opened`, () =>
        rerun(page, clickTangle, tangleIndex),
      );
    } finally {
      await page.close();
    }
  }
}

if (givenPage) {
  console.log(`page file: ${(statSync(givenPage).size / 1024 / 1024).toFixed(2)} MB`);
  await bench(givenPage);
} else {
  const tmp = tempDir('qm-page-relayout-');
  try {
    if (!process.argv.includes('--dense-only')) {
      const ws = join(tmp.dir, 'ws');
      generate(ws);
      const file = scanPage(ws, join(tmp.dir, 'scan.html'));
      console.log(`workspace: ${crates} crates x ${modules} modules`);
      await bench(file);
    }
    const dense = join(tmp.dir, 'dense');
    denseWorkspace(dense);
    const file = scanPage(dense, join(tmp.dir, 'dense.html'));
    console.log(`\ndense tangle: ${KNOT.modules} modules using ${KNOT.uses} others of theirs, among ${PLAIN.crates} crates x ${PLAIN.modules} modules`);
    await bench(file);
  } finally {
    if (!process.argv.includes('--keep')) tmp.remove();
    else console.log(`kept ${tmp.dir}`);
  }
}
