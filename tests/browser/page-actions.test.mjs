// The page's answers to the reader's actions: a view the layout engine does not lay out
// in time is offered as smaller views; a panel's entry opens what it needs from the view
// the reader chose; and what a later action replaced never changes the view.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { countFrames, delayWorkerAnswers, launchBrowser, openPage, rerun } from './browser.mjs';
import { openPanel, Workspace } from './panels-fixture.mjs';
import { cyCount, wide } from './large-fixture.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

/** The module paths of the blocks drawn. */
const drawnPaths = (page) => page.evaluate(() => window.__qm_cy.nodes().map((n) => n.data('module_path') ?? n.data('name')));

test('a view the layout engine does not lay out in time says so, lists its dependencies and offers smaller views', async () => {
  const ws = new Workspace()
    .crate('alpha', { a: ['use beta::b::B;'], a2: ['use gamma::c::C;'] })
    .crate('beta', { b: ['use gamma::c::C;'], b2: ['use crate::b::B;'] })
    .crate('gamma', { c: [], c2: ['use crate::c::C;'] });
  try {
    // No engine lays a graph out within a millisecond, the less so with its answers held back.
    const { page, problems } = await openPage(browser, ws.scanPage(), { layout: { drawDeadline: 1 }, init: [countFrames, delayWorkerAnswers] });
    const offer = page.getByTestId('oversized');
    await offer.waitFor();
    await page.waitForFunction(() => window.__qm_app.offers !== null, null, { timeout: 60000 });
    assert.deepEqual(await page.evaluate(() => ({ ...window.__qm_app.oversized, packages: undefined })), { nodes: 3, edges: 3, slow: true, cold: true, packages: undefined });
    assert.equal(await page.getByTestId('oversized-size').innerText(), 'This view would draw 3 blocks and 3 dependencies.');
    assert.match(await page.getByTestId('oversized-slow').innerText(), /could not lay it out in time/);
    assert.deepEqual(await cyCount(page), [0, 0]);
    // Each package alone draws fewer dependencies: offered.
    const packages = await offer.getByTestId('offer-package').locator('option').allInnerTexts();
    assert.deepEqual(packages, ['Choose…', 'alpha (1 block, 0 dependencies)', 'beta (1 block, 0 dependencies)', 'gamma (1 block, 0 dependencies)']);

    // The Dependencies panel lists the view's dependencies, and opens their imports.
    await openPanel(page, 'Dependencies', 'dependencies-panel');
    assert.match(await page.getByTestId('dependencies-undrawn').innerText(), /not laid out in time/);
    await page.getByTestId('show-list').click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid=dependency-row]').length === 3, null, { timeout: 60000 });
    await page.getByTestId('dependency-row').filter({ hasText: /^alpha → beta\b/ }).click();
    await page.getByTestId('edge-evidence').getByText('use beta::b::B;').waitFor();

    // Given the time it takes, a smaller view is drawn.
    await page.evaluate(() => {
      window.__qm_app.drawDeadline = 0;
    });
    await rerun(page, () => offer.getByTestId('offer-package').selectOption('beta'));
    assert.equal(await offer.count(), 0);
    assert.deepEqual(await cyCount(page), [1, 0]);

    // The engine went on with the view it did not lay out in time: back to it, the view
    // is drawn at once from that layout, without laying it out again.
    await page.evaluate(() => {
      window.__qm_app.drawDeadline = 1;
    });
    const layouts = await page.evaluate(() => window.__qm_layouts);
    await rerun(page, () => page.evaluate(() => window.__qm_app.updateView({ selectedPackages: [] })));
    await page.waitForFunction(() => window.__qm_app.oversized === null && window.__qm_cy.nodes().length === 3, null, { timeout: 60000 });
    assert.equal(await offer.count(), 0);
    assert.deepEqual(await cyCount(page), [3, 3]);
    assert.equal(await page.evaluate(() => window.__qm_layouts), layouts);

    // A view not laid out in time is laid out once when the reader asks for it anyway:
    // the engine's layout, going on or done, is the one drawn.
    await rerun(page, () => page.evaluate(() => window.__qm_app.updateView({ selectedPackages: ['alpha', 'gamma'] })));
    await page.waitForFunction(() => window.__qm_app.oversized?.slow === true, null, { timeout: 60000 });
    await rerun(page, () => offer.getByTestId('offer-anyway').click());
    await page.waitForFunction(() => window.__qm_app.oversized === null && window.__qm_cy.nodes().length === 2, null, { timeout: 60000 });
    assert.equal(await offer.count(), 0);
    assert.deepEqual(await cyCount(page), [2, 1]);
    assert.equal(await page.evaluate(() => window.__qm_layouts), layouts + 1);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

/**
 * For openPage's `init`, after delayWorkerAnswers: the layout engine's answers for
 * graphs of 8 edges or more come 4 s late, so that such a view is not laid out in time;
 * other answers come at once. Once such a graph is sent, the page's later layouts have
 * no deadline: a smaller view's layout in a fresh worker took over a second on a loaded
 * machine, and was refused in turn.
 */
function slowOnEightEdges() {
  const held = new WeakMap();
  const edges = (g) => (g.edges?.length ?? 0) + (g.children ?? []).reduce((n, c) => n + edges(c), 0);
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (message, ...rest) {
    if (message?.cmd === 'layout' && edges(message.graph) >= 8) {
      if (!held.has(this)) held.set(this, new Set());
      held.get(this).add(message.id);
      window.__qm_app.drawDeadline = 0;
    }
    return post.call(this, message, ...rest);
  };
  window.__qm_answerDelay = (worker, event) => (held.get(worker)?.has(event.data?.id) ? 4000 : 0);
}

test('the time a view is given counts from the reader\'s action, and the page says whether its engine was still cold', async () => {
  // 66 blocks; three drawn at depth 0.
  const ws = wide(20);
  try {
    // While __qm_lateGraph is set, the analysis answers with a graph 0.9 s late, and the
    // engine with its layout 0.7 s late: within the 1.5 s given each, but not together.
    const lateGraph = () => {
      window.__qm_answerDelay = (worker, event) => (!window.__qm_lateGraph ? 0 : event.data?.value?.elements ? 900 : 700);
    };
    const { page, problems } = await openPage(browser, ws.scanPage(), { layout: { drawDeadline: 1500, warmUpBlocks: 50 }, init: [countFrames, delayWorkerAnswers, lateGraph] });
    const slowly = async (action) => {
      await page.evaluate(() => (window.__qm_lateGraph = true));
      const layouts = await page.evaluate(() => window.__qm_layouts);
      await rerun(page, action);
      await page.evaluate(() => (window.__qm_lateGraph = false));
      const said = await page.evaluate(() => ({ ...window.__qm_app.oversized, packages: undefined }));
      // The engine was given the graph all the same, and goes on with it.
      assert.equal(await page.evaluate(() => window.__qm_layouts), layouts + 1);
      return { said, text: await page.getByTestId('oversized-slow').innerText() };
    };
    // The engine has laid out the first graph only: it is cold.
    const cold = await slowly(() => page.evaluate(() => window.__qm_app.expand(['alpha'])));
    assert.deepEqual(cold.said, { nodes: 24, edges: 41, slow: true, cold: true, packages: undefined });
    assert.match(cold.text, /could not lay it out in time: it had only just started/);

    // The reader's first movement readies the engine.
    await page.mouse.move(300, 300);
    await page.waitForFunction(() => window.__qm_app.timings.warmUp.length === 1, null, { timeout: 60000 });
    const warm = await slowly(() => page.evaluate(() => window.__qm_app.expand(['beta'])));
    assert.deepEqual(warm.said, { nodes: 45, edges: 79, slow: true, cold: false, packages: undefined });
    assert.match(warm.text, /could not lay it out in time: its blocks use each other too densely/);

    // However late its graph, the engine is given a quarter of the time: a graph 4.1 s
    // late of 4 s given, laid out at once, is drawn.
    await page.evaluate(() => {
      window.__qm_app.drawDeadline = 4000;
      window.__qm_answerDelay = (worker, event) => (event.data?.value?.elements ? 4100 : 0);
    });
    await rerun(page, () => page.evaluate(() => window.__qm_app.expand(['gamma'])));
    assert.equal(await page.evaluate(() => window.__qm_app.oversized), null);
    assert.deepEqual(await cyCount(page), [66, 98]);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('a tangle whose view is not laid out in time opens a smaller view that holds it, once, and keeps it when the late layout comes', async () => {
  const ws = new Workspace()
    .crate('alpha', { a: ['use beta::b::B;', 'use knot::z::Z;'], a2: ['use gamma::c::C;', 'use knot::x::X;'] })
    .crate('beta', { b: ['use gamma::c::C;', 'use knot::y::Y;'], b2: ['use crate::b::B;'] })
    .crate('gamma', { c: ['use knot::z::Z;'], c2: ['use crate::c::C;'] })
    .crate('knot', { x: ['use crate::y::Y;'], y: ['use crate::x::X;', 'use crate::z::Z;'], z: [] });
  try {
    // The four crates draw 6 dependencies; with knot opened for its tangle, 10: late.
    const { page, problems } = await openPage(browser, ws.scanPage(), { layout: { drawDeadline: 400 }, init: [delayWorkerAnswers, slowOnEightEdges] });
    await openPanel(page, 'Tangles', 'tangles-panel');
    const runs = await page.evaluate(() => window.__qm_app.runs);
    await page.getByTestId('tangle-card').first().getByTestId('tangle-title').click();
    // The view of knot alone holds the tangle with 3 dependencies.
    await page.waitForFunction(() => window.__qm_cy?.nodes('.qm-highlight').length === 2 && !window.__qm_app.busy, null, { timeout: 60000 });
    const shown = () =>
      page.evaluate(() => ({
        packages: [...window.__qm_app.view.selectedPackages],
        drawn: [window.__qm_cy.nodes().length, window.__qm_cy.edges().length],
        oversized: window.__qm_app.oversized,
      }));
    const expected = { packages: ['knot'], drawn: [5, 3], oversized: null };
    assert.deepEqual(await shown(), expected);
    // The view not laid out in time was run once, and the smaller view once: once the
    // engine's late layout is in, nothing more runs and the smaller view stays.
    await page.waitForTimeout(5000);
    assert.deepEqual(await shown(), expected);
    assert.equal(await page.evaluate(() => window.__qm_app.runs), runs + 2);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('a tangle selected after another opens its own blocks from the view the reader chose, not those the first opened', async () => {
  const ws = new Workspace()
    .crate('north', { x: ['use crate::y::Y;'], y: ['use crate::x::X;'], quiet: [] })
    .crate('south', { p: ['use crate::q::Q;', 'use north::quiet::QUIET;'], q: ['use crate::p::P;'] });
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    assert.deepEqual((await drawnPaths(page)).sort(), ['north', 'south']);
    await openPanel(page, 'Tangles', 'tangles-panel');
    const card = (member) => page.getByTestId('tangle-card').filter({ hasText: member }).getByTestId('tangle-title');
    await rerun(page, () => card('north::x').click());
    assert.deepEqual((await drawnPaths(page)).sort(), ['north', 'north::lib', 'north::quiet', 'north::x', 'north::y', 'south']);
    await rerun(page, () => card('south::p').click());
    await page.waitForFunction(() => window.__qm_cy.nodes('.qm-highlight').length === 2);
    assert.deepEqual((await drawnPaths(page)).sort(), ['north', 'south', 'south::lib', 'south::p', 'south::q']);
    // A block opened by hand stays open for the next tangle.
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(0)));
    await rerun(page, () => page.evaluate(() => window.__qm_app.expand(['north'])));
    // Selected again while the view draws none of its members, it opens them again.
    await rerun(page, () => card('south::p').click());
    assert.deepEqual((await drawnPaths(page)).sort(), ['north', 'north::lib', 'north::quiet', 'north::x', 'north::y', 'south', 'south::lib', 'south::p', 'south::q']);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('a smaller view measured for an entry opens only while no later action came: the last action wins', async () => {
  const ws = wide(150);
  // Two modules using each other: a tangle drawn at depth 1, which is too large to draw.
  ws.crate('delta', { x: ['use crate::y::Y;'], y: ['use crate::x::X;'] });
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    await page.waitForFunction(() => window.__qm_app.offers !== null, null, { timeout: 60000 });
    const runs = await page.evaluate(() => window.__qm_app.runs);
    // A search hit in the view too large to draw asks for a smaller view that holds it;
    // before it is measured, the reader selects a tangle whose blocks the view opens
    // already. The search's smaller view is not opened.
    const opened = await page.evaluate(async () => {
      const app = window.__qm_app;
      const measuring = app.openViewHolding([['beta', 'm149']]);
      app.reveal([
        ['delta', 'x'],
        ['delta', 'y'],
      ]);
      return measuring;
    });
    assert.equal(opened, null);
    // Time for a run the measurement would have started.
    await page.waitForTimeout(300);
    await page.waitForFunction(() => !window.__qm_app.busy);
    const after = await page.evaluate(() => ({ runs: window.__qm_app.runs, depth: window.__qm_app.view.depth, oversized: window.__qm_app.oversized !== null }));
    assert.deepEqual(after, { runs, depth: 1, oversized: true });

    // A later action that changes the view: the measurement gives way too, and the
    // later view is the one drawn.
    const second = await page.evaluate(async () => {
      const app = window.__qm_app;
      const measuring = app.openViewHolding([['beta', 'm149']]);
      app.updateView({ selectedPackages: ['delta'] });
      return measuring;
    });
    assert.equal(second, null);
    await page.waitForFunction(() => !window.__qm_app.busy && window.__qm_app.oversized === null);
    assert.deepEqual((await drawnPaths(page)).sort(), ['delta', 'delta::lib', 'delta::x', 'delta::y']);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});
