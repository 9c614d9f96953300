// The edges the page draws: edge direction is animated on small graphs only, a changes
// page colours every drawn edge that stands for a change, a dependency declared only in
// a manifest has no drawn edge, and placing a graph works out each edge's curve once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { comesToRest, countFrames, framesIn, launchBrowser, openPage, rerun } from './browser.mjs';
import { openPanel, Workspace } from './panels-fixture.mjs';
import { cyCount, wide } from './large-fixture.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

test('edge direction is animated on a graph of at most 40 edges, and on no edge of a larger one', async () => {
  const ws = wide(12);
  try {
    const { page, problems } = await openPage(browser, ws.scanPage(), { layout: null });
    const animated = () => page.evaluate(() => [window.__qm_cy.edges().length, window.__qm_cy.edges('.animated').length]);
    // Each view after the one before: the packages, then every module (58 edges), then
    // a template's groups and rules on top of both.
    const steps = [
      ['packages', null, true],
      ['modules', () => page.evaluate(() => window.__qm_app.setDepth(1)), false],
      ['modules with groups', () => page.getByTestId('templates').selectOption('Layered'), false],
      ['packages with groups', () => page.evaluate(() => window.__qm_app.setDepth(0)), true],
    ];
    await openPanel(page, 'Rules', 'rules-panel');
    for (const [name, action, moves] of steps) {
      if (action) await rerun(page, action);
      const [edges, moving] = await animated();
      assert.equal(edges > 0 && edges <= 40, moves, `${name}: ${edges} edges`);
      assert.equal(moving, moves ? edges : 0, `${name}: ${moving} of ${edges} edges animated`);
    }
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('animated edges move a few steps a second, each one frame, and stop when the animation is switched off', async () => {
  const ws = wide(12);
  try {
    const { page, problems } = await openPage(browser, ws.scanPage(), { layout: null, init: countFrames });
    const offsets = () => page.evaluate(() => window.__qm_cy.edges('.animated').map((e) => e.style('line-dash-offset')));
    await page.waitForTimeout(500);
    const before = await offsets();
    assert.ok(before.length > 0);
    // Each step draws the graph once: a frame per step, not one in every frame the
    // display shows.
    const frames = await framesIn(page, 2000);
    assert.ok(frames >= 8 && frames <= 30, `${frames} frames in 2 s`);
    const after = await offsets();
    assert.ok(after.every((o, i) => o !== before[i]), `dash offsets ${before} then ${after}`);
    await rerun(page, () => page.evaluate(() => window.__qm_app.setLayout({ animateEdges: false })));
    assert.ok(await comesToRest(page), 'the page still asks for frames with the animation off');
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('on a changes page every drawn edge carries the status of the dependencies it stands for', async () => {
  const ws = new Workspace()
    .crate('app', { ui: ['use lib::engine::Engine;', 'use lib::store::Store;'] })
    .crate('lib', { engine: [], store: [], db: [] });
  try {
    ws.git(['init', '-q']);
    ws.git(['add', '-A']);
    ws.git(['commit', '-qm', 'base']);
    // One dependency goes, one comes, one stays.
    ws.crate('app', { ui: ['use lib::db::Query;', 'use lib::store::Store;'] });
    const { page, problems } = await openPage(browser, ws.changesPage());
    const gotIt = page.getByRole('button', { name: 'Got it' });
    if (await gotIt.count()) await gotIt.click();
    const edgeStatus = () =>
      page.evaluate(() =>
        window.__qm_cy
          .edges()
          .map((e) => {
            const end = (n) => n.data('module_path') ?? n.data('name');
            const status = e.classes().find((c) => c.startsWith('review-')) ?? 'none';
            return `${end(e.source())} -> ${end(e.target())}: ${status}`;
          })
          .sort(),
      );

    // Packages only: the one edge stands for all three dependencies.
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(0)));
    assert.deepEqual(await edgeStatus(), ['app -> lib: review-changed']);
    // The target package opened, the source closed: no drawn edge has the ends of a
    // changed dependency, yet each carries its own status.
    await rerun(page, () => page.evaluate(() => window.__qm_app.expand(['lib'])));
    assert.deepEqual(await edgeStatus(), ['app -> lib::db: review-added', 'app -> lib::engine: review-removed', 'app -> lib::store: review-unchanged']);
    // Both opened: the edges are the dependencies themselves.
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    assert.deepEqual(await edgeStatus(), ['app::ui -> lib::db: review-added', 'app::ui -> lib::engine: review-removed', 'app::ui -> lib::store: review-unchanged']);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('a package depending on another only through its manifest has no drawn edge, as the panels say', async () => {
  const ws = new Workspace().crate('app', { main: [] }).crate('lib', { m: [] });
  ws.write('crates/app/Cargo.toml', '[package]\nname = "app"\nversion = "0.1.0"\n\n[dependencies]\nlib = { path = "../lib" }\n');
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    assert.deepEqual(await cyCount(page), [2, 0]);
    await page.evaluate(() => window.__qm_app.openConnections(['app']));
    // The panel asks the analysis worker for the block's connections: read them once in.
    assert.match(await page.getByTestId('context-outgoing').innerText(), /No outgoing dependencies\./);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test("a block's edge to itself is drawn as a loop above it, however wide the block", async () => {
  // A module using what it declares itself.
  const ws = new Workspace()
    .crate('app', { a_module_whose_name_makes_its_block_wide: ['use crate::a_module_whose_name_makes_its_block_wide::Item;', 'pub struct Item;'], narrow: ['use crate::narrow::Item;', 'pub struct Item;'] });
  try {
    const { page, problems } = await openPage(browser, ws.scanPage(), { waitForGraph: false });
    const warnings = [];
    page.on('console', (m) => m.type() === 'warning' && warnings.push(m.text()));
    await page.reload();
    await page.waitForFunction(() => (window.__qm_app?.runs ?? 0) >= 1);
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    const loops = await page.evaluate(() =>
      window.__qm_cy
        .edges(':loop')
        .map((e) => {
          const [s, t, box] = [e.sourceEndpoint(), e.targetEndpoint(), e.source().boundingBox({ includeLabels: false })];
          const finite = [s.x, s.y, t.x, t.y].every(Number.isFinite);
          return { block: e.source().data('name'), finite, above: finite && s.y < box.y1 + 2 && t.y < box.y1 + 2, width: Math.round(box.w) };
        })
        .sort((a, b) => a.block.localeCompare(b.block)),
    );
    assert.deepEqual(
      loops.map(({ block, finite, above }) => ({ block, finite, above })),
      [
        { block: 'a_module_whose_name_makes_its_block_wide', finite: true, above: true },
        { block: 'narrow', finite: true, above: true },
      ],
    );
    assert.ok(loops[0].width > 200, JSON.stringify(loops));
    assert.deepEqual(warnings, []);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('the edge opacity slider sets every edge but a highlighted or hovered one, without growing the style sheet', async () => {
  const ws = new Workspace().crate('app', { a: ['use crate::b::B;', 'use crate::c::C;'], b: ['use crate::c::C;'], c: [] });
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    await openPanel(page, 'Layout', 'layout-panel');
    const state = () =>
      page.evaluate(() => {
        const cy = window.__qm_cy;
        const edges = cy.edges();
        return { opacity: edges.map((e) => e.style('opacity')), rules: cy.style().json().length, widths: cy.nodes().map((n) => n.style('width')) };
      });
    await page.evaluate(() => {
      const edges = window.__qm_cy.edges();
      edges[0].addClass('qm-highlight');
      edges[1].addClass('hovered');
    });
    const before = await state();
    assert.deepEqual(before.opacity, ['1', '1', '0.7']);
    for (const value of ['0.3', '0.5']) await page.locator('[data-testid=layout-panel] input[type=range]').fill(value);
    // The blocks keep their widths, which a function of the style sets.
    assert.deepEqual(await state(), { opacity: ['1', '1', '0.5'], rules: before.rules, widths: before.widths });
    assert.equal(await page.evaluate(() => window.__qm_app.layout.edgeOpacity), 0.5);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('placing a graph works out each edge\'s curve once, as the canvas library works it out afresh', async () => {
  // 186 blocks and more than 250 edges at depth 1: the edges are placed in two parts.
  const ws = wide(60);
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    // Counts, by edge, the times the canvas works out an edge's curve and ends.
    await page.evaluate(() => {
      window.__qm_worked = new Map();
      const proto = Object.getPrototypeOf(window.__qm_cy.renderer());
      const library = proto.recalculateEdgeProjections;
      proto.recalculateEdgeProjections = function (edges) {
        for (const e of edges) window.__qm_worked.set(e.id(), (window.__qm_worked.get(e.id()) ?? 0) + 1);
        return library.call(this, edges);
      };
    });
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    const placed = await page.evaluate(async () => {
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const cy = window.__qm_cy;
      const edges = cy.edges();
      const ids = edges.map((e) => e.id());
      const twice = ids.filter((id) => window.__qm_worked.get(id) !== 1);
      const drawn = edges.map((e) => JSON.stringify(e._private.rscratch.allpts));
      edges.forEach((e) => (e._private.rstyle.clean = false));
      cy.renderer().recalculateRenderedStyle(edges, false);
      const differ = ids.filter((id, i) => JSON.stringify(edges[i]._private.rscratch.allpts) !== drawn[i]);
      return { edges: ids.length, routed: edges.filter('.routed').length, twice, differ };
    });
    assert.ok(placed.edges > 250 && placed.routed === placed.edges, JSON.stringify({ ...placed, twice: placed.twice.length, differ: placed.differ.length }));
    assert.deepEqual(placed.twice, []);
    assert.deepEqual(placed.differ, []);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});
