// The page on views too large to draw, while it works, and on a changes page whose
// drawing aggregates changed dependencies: the page says how large a view would be and
// offers smaller ones instead, answers clicks while a layout runs, lets a newer request
// replace a running one, and colours every drawn edge that stands for a change.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, rerun } from './browser.mjs';
import { openPanel, Workspace } from './panels-fixture.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

// Three crates of `modules` modules each, laid out as code is: every module uses one of
// fewer number in its crate (a tree a few levels deep) and its namesake in the next
// crate; the first module of the last crate reaches back to the first crate, so the
// crates form one tangle. With `knot` the modules of a crate use each other in a ring
// and every module of the last crate reaches back, so all modules form one strongly
// connected knot, the slowest kind of graph to lay out.
// At depth 1 the view has 3 * (modules + 2) blocks.
function wide(modules, { knot = false } = {}) {
  const ws = new Workspace();
  const names = ['alpha', 'beta', 'gamma'];
  names.forEach((name, c) => {
    const mods = {};
    for (let m = 0; m < modules; m++) {
      const up = knot ? (m + 1) % modules : m >> 1;
      const uses = m || knot ? [`use crate::m${up}::M${up};`] : [];
      if (c + 1 < names.length) uses.push(`use ${names[c + 1]}::m${m}::M${m};`);
      else if (m === 0 || knot) uses.push(`use alpha::m${m}::M${m};`);
      mods[`m${m}`] = uses;
    }
    ws.crate(name, mods);
  });
  return ws;
}

const cyCount = (page) => page.evaluate(() => [window.__qm_cy.nodes().length, window.__qm_cy.edges().length]);

/** Waits until the smaller views of a view too large to draw are measured. */
async function measuredOffer(page) {
  const offer = page.getByTestId('oversized');
  await offer.waitFor();
  await page.waitForFunction(() => window.__qm_app.offers !== null, null, { timeout: 60000 });
  return offer;
}

/** The size of the drawn graph as the offers word it. */
const sizeText = ([nodes, edges]) => `${nodes} ${nodes === 1 ? 'block' : 'blocks'}, ${edges} ${edges === 1 ? 'dependency' : 'dependencies'}`;

test('a view too large to draw is offered as smaller views, each measured, never drawn whole, and each drawn at the size offered', async () => {
  const ws = wide(150);
  // Two modules using each other: a tangle of modules, which the tangles only draw.
  ws.crate('delta', { x: ['use crate::y::Y;'], y: ['use crate::x::X;'] });
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    assert.deepEqual(await cyCount(page), [4, 3]);
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    const offer = await measuredOffer(page);
    const size = await page.evaluate(() => window.__qm_app.oversized);
    assert.ok(size.nodes > 400, JSON.stringify(size));
    assert.equal(
      await page.getByTestId('oversized-size').innerText(),
      `This view would draw ${size.nodes} blocks and ${size.edges.toLocaleString('en')} dependencies.`,
    );
    // Nothing is laid out: the canvas stays empty, and no offer draws it whole.
    assert.deepEqual(await cyCount(page), [0, 0]);
    assert.deepEqual(await offer.getByRole('button').allInnerTexts(), ['Lower the depth to 0', 'The tangles only']);
    assert.equal(await page.getByText('Draw it anyway').count(), 0);
    const offered = await offer.getByTestId('offer-size').allInnerTexts();
    const packages = await offer.getByTestId('offer-package').locator('option').allInnerTexts();
    assert.equal(packages.length, 5, packages.join());

    // While the view is not drawn, the Dependencies panel lists its dependencies, and an
    // opened one shows its imports.
    await openPanel(page, 'Dependencies', 'dependencies-panel');
    await page.getByTestId('dependency-row').first().waitFor();
    assert.equal(await page.getByTestId('dependencies-none').count(), 0);
    assert.match(await page.getByTestId('dependencies-undrawn').innerText(), /too large to draw/);
    assert.match(await page.getByTestId('dependency-row').first().innerText(), /^\w+::m\d+ → \w+::m\d+/);
    await page.getByTestId('dependency-row').filter({ hasText: /^alpha::m1 → beta::m1\b/ }).click();
    await page.getByTestId('edge-evidence').getByText('use beta::m1::M1;').waitFor();
    await page.waitForFunction((n) => document.querySelectorAll('[data-testid=dependency-row]').length === n, size.edges, { timeout: 60000 });

    // One package of it, drawn at the size offered, every block in its box.
    await rerun(page, () => offer.getByTestId('offer-package').selectOption('beta'));
    assert.equal(await page.getByTestId('oversized').count(), 0);
    const beta = await cyCount(page);
    assert.equal(beta[0], 152);
    assert.ok(packages.includes(`beta (${sizeText(beta)})`), packages.join());
    const lost = await page.evaluate(() =>
      window.__qm_app.elements.nodes.filter((n) => n.data.parent && window.__qm_cy.getElementById(n.data.id).parent().id() !== n.data.parent).length,
    );
    assert.equal(lost, 0, 'blocks outside their boxes');

    // Back to all packages: the lower depth and the tangles only, each at the size offered.
    for (const [testid, said] of [['offer-depth', offered[0]], ['offer-tangles', offered[1]]]) {
      await rerun(page, () => page.evaluate(() => window.__qm_app.updateView({ selectedPackages: [], depth: 1, showOnlyCircular: false })));
      await measuredOffer(page);
      await rerun(page, () => page.getByTestId(testid).click());
      assert.equal(sizeText(await cyCount(page)), said, testid);
    }
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('only smaller views that fit are offered: the lower depth that fits, no tangles as large as the view', async () => {
  // Every module in one knot: the tangles only are the whole view.
  const ws = wide(150, { knot: true });
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    // Depth 2 draws what depth 1 draws (the modules hold nothing): the offer skips to 0.
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(2)));
    const offer = await measuredOffer(page);
    assert.deepEqual(await offer.getByRole('button').allInnerTexts(), ['Lower the depth to 0']);
    assert.equal(await page.getByTestId('offer-tangles').count(), 0);
    assert.deepEqual(await offer.getByTestId('offer-size').allInnerTexts(), [sizeText([3, 3])]);
    // The tangles only are as large: not offered, and too large when asked for; their
    // own smaller view is the tangle of the packages.
    await rerun(page, () => page.evaluate(() => window.__qm_app.updateView({ showOnlyCircular: true })));
    await measuredOffer(page);
    assert.ok((await page.evaluate(() => window.__qm_app.oversized?.nodes)) > 400);
    assert.deepEqual(await offer.getByRole('button').allInnerTexts(), ['Lower the depth to 0']);
    await rerun(page, () => page.getByTestId('offer-depth').click());
    assert.deepEqual(await cyCount(page), [3, 3]);
    assert.equal(await page.evaluate(() => window.__qm_app.view.showOnlyCircular), true);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('a page whose first view is too large opens on the offer, whose smaller view is drawn on request', async () => {
  // One crate: the page opens at the depth of its modules, more than it draws at once.
  const mods = {};
  for (let m = 0; m < 420; m++) mods[`m${m}`] = m ? [`use crate::m${m >> 1}::M${m >> 1};`] : [];
  const ws = new Workspace().crate('solo', mods);
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    const offer = page.getByTestId('oversized');
    await offer.waitFor();
    const size = await page.evaluate(() => window.__qm_app.oversized);
    assert.ok(size.nodes > 420, JSON.stringify(size));
    assert.equal(await page.evaluate(() => window.__qm_cy?.nodes().length ?? 0), 0);
    assert.deepEqual(await offer.getByRole('button').allInnerTexts(), ['Lower the depth to 0']);
    await rerun(page, () => page.getByTestId('offer-depth').click());
    assert.equal(await offer.count(), 0);
    assert.deepEqual(await cyCount(page), [1, 0]);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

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
