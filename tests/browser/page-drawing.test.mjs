// The page while it draws: it answers clicks while a layout runs, lets a newer request
// replace a running one, draws every part it puts into the canvas, animates edge
// direction on small graphs only, and on a changes page colours every drawn edge that
// stands for a change.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, rerun } from './browser.mjs';
import { openPanel, Workspace } from './panels-fixture.mjs';
import { cyCount, wide } from './large-fixture.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

test('the page answers clicks while a large graph is laid out, and a newer request replaces it', async () => {
  // A knot of 390 blocks, within what the page draws, and slow to lay out.
  const ws = wide(128, { knot: true });
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    // The layout of several hundred blocks runs in the layout worker: meanwhile the
    // progress is shown and a panel opens on a click.
    await page.evaluate(() => window.__qm_app.setDepth(1));
    await page.waitForFunction(() => window.__qm_app.progress?.phase === 'layout', null, { timeout: 60000 });
    assert.match(await page.getByTestId('graph-progress').innerText(), /^Laying out \d+ blocks and [\d,]+ dependencies…$/);
    await page.locator('[role="tablist"][aria-label="Panels"] button[title="Metrics"]').click();
    await page.getByTestId('metrics-panel').waitFor();
    assert.equal(await page.evaluate(() => window.__qm_app.progress?.phase), 'layout', 'the panel opened before the layout ended');

    // A newer view replaces the layout in progress: the page ends on depth 0.
    const runs = await page.evaluate(() => window.__qm_app.runs);
    await page.evaluate(() => window.__qm_app.setDepth(0));
    await page.waitForFunction((n) => window.__qm_app.runs > n && !window.__qm_app.busy, runs, { timeout: 60000 });
    assert.deepEqual(await cyCount(page), [3, 3]);
    assert.equal(await page.evaluate(() => window.__qm_app.progress), null);
    assert.equal(await page.getByTestId('graph-progress').count(), 0);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('a graph put into the canvas part by part gives way to a newer one, and the canvas draws again', async () => {
  const ws = wide(120);
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    const runs = await page.evaluate(() => window.__qm_app.runs);
    // The graph goes in a few large parts, on a quiet machine all of them before the
    // next frame: each part is made to take a tenth of a second here, so that a newer
    // view asked for once the canvas holds the first part arrives between two parts.
    const seen = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const cy = window.__qm_cy;
          const add = cy.add.bind(cy);
          let asked = false;
          cy.add = (elements) => {
            const added = add(elements);
            const until = performance.now() + 100;
            while (performance.now() < until);
            const n = cy.nodes().length;
            if (!asked && n > 3) {
              asked = true;
              window.__qm_app.setDepth(0);
              resolve(n);
            }
            return added;
          };
          window.__qm_app.setDepth(1);
        }),
    );
    assert.ok(seen > 3 && seen < 3 * 122, `${seen}`);
    await page.waitForFunction((n) => window.__qm_app.runs > n && !window.__qm_app.busy, runs, { timeout: 60000 });
    assert.deepEqual(await cyCount(page), [3, 3]);
    // The canvas holds no batch of the graph given up: it draws what it shows.
    const drawn = await page.evaluate(async () => {
      const cy = window.__qm_cy;
      const before = cy.renderer().redrawCount ?? 0;
      cy.nodes()[0].select();
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      return { batching: cy.batching(), redrawn: (cy.renderer().redrawCount ?? 0) > before };
    });
    assert.deepEqual(drawn, { batching: false, redrawn: true });
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('each view is drawn whole: every block and edge put in part by part is one the canvas draws', async () => {
  const ws = wide(12);
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    // The canvas skips an element it holds to take up no space or to be hidden.
    const undrawn = () => page.evaluate(() => window.__qm_cy.elements().filter((e) => !e.visible()).map((e) => e.data('name') ?? e.id()));
    const steps = [
      ['packages', null],
      ['one package open', () => page.evaluate(() => window.__qm_app.expand(['beta']))],
      ['modules', () => page.evaluate(() => window.__qm_app.setDepth(1))],
      ['modules with groups', () => page.getByTestId('templates').selectOption('Layered')],
      ['packages with groups', () => page.evaluate(() => window.__qm_app.setDepth(0))],
    ];
    await openPanel(page, 'Rules', 'rules-panel');
    for (const [name, action] of steps) {
      if (action) await rerun(page, action);
      assert.ok(await page.evaluate(() => window.__qm_cy.edges().length > 0), name);
      assert.deepEqual(await undrawn(), [], name);
    }
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('edge direction is animated on a graph of at most 40 edges, and on no edge of a larger one', async () => {
  const ws = wide(12);
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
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
