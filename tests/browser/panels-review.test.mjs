// Review panel on a changes page: the four lists under their headings.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, openPage, rerun } from './browser.mjs';
import { Workspace } from './panels-fixture.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

async function reviewOf(ws) {
  const { page, problems } = await openPage(browser, ws.changesPage());
  const panel = page.getByTestId('review-panel');
  await panel.waitFor();
  const gotIt = page.getByRole('button', { name: 'Got it' });
  if (await gotIt.count()) await gotIt.click();
  return { page, problems, panel };
}

test('the review lists added and removed dependencies and components, sorted', async () => {
  const ws = new Workspace()
    .crate('app', { main: ['use old::m::M;'] })
    .crate('old', { m: [] })
    .crate('keep', { m: ['use app::main::MAIN;'] });
  try {
    ws.git(['init', '-q']);
    ws.git(['add', '-A']);
    ws.git(['commit', '-qm', 'base']);
    {
      const { page, problems } = await reviewOf(ws);
      assert.equal(await page.getByTestId('review-heading').innerText(), 'Changes · HEAD → working tree');
      assert.equal(await page.getByTestId('review-empty').innerText(), 'No structural difference.');
      assert.deepEqual(problems, []);
      await page.close();
    }

    rmSync(join(ws.dir, 'crates', 'old'), { recursive: true });
    ws.crate('app', { main: ['use fresh::m::M;', 'use zeta::m::M;'] }).crate('fresh', { m: [] }).crate('zeta', { m: [] });
    const { page, problems } = await reviewOf(ws);
    assert.equal(await page.getByTestId('review-heading').innerText(), 'Changes · HEAD → working tree');
    assert.deepEqual(await page.getByTestId('review-marker').allInnerTexts(), ['+ dep', '- dep', '+ comp', '- comp']);
    const groups = page.getByTestId('review-group');
    const entries = async (i) => groups.nth(i).getByTestId('review-entry').allInnerTexts();
    const added = await entries(0);
    const removed = await entries(1);
    const newBlocks = await entries(2);
    const goneBlocks = await entries(3);
    for (const list of [added, removed, newBlocks, goneBlocks]) assert.deepEqual(list, [...list].sort());
    assert.ok(added.some((e) => /^app(::\w+)* → fresh(::\w+)*$/.test(e)), added.join(' | '));
    assert.ok(added.some((e) => /^app(::\w+)* → zeta(::\w+)*$/.test(e)), added.join(' | '));
    assert.ok(added.every((e) => !e.includes('=>')));
    assert.ok(removed.some((e) => /^app(::\w+)* → old(::\w+)*$/.test(e)), removed.join(' | '));
    assert.ok(newBlocks.includes('fresh') && newBlocks.includes('zeta'), newBlocks.join(' | '));
    assert.ok(goneBlocks.includes('old'), goneBlocks.join(' | '));

    // An entry is revealed and highlighted in the graph.
    await groups.nth(2).getByTestId('review-entry').filter({ hasText: /^fresh$/ }).click();
    await page.waitForFunction(() => window.__qm_cy.nodes('.qm-highlight').map((n) => n.data('module_path')).includes('fresh'));
    // ...and brought to the middle of the canvas.
    await page.waitForFunction(() => {
      const cy = window.__qm_cy;
      const box = cy.nodes('.qm-highlight').filter((n) => n.data('module_path') === 'fresh').renderedBoundingBox();
      return Math.abs((box.x1 + box.x2) / 2 - cy.width() / 2) < 2 && Math.abs((box.y1 + box.y2) / 2 - cy.height() / 2) < 2;
    });
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('a review entry is zoomed to, readable, without a new analysis or layout; one closed since is opened first', async () => {
  const ws = new Workspace()
    .crate('app', { ui: ['use lib::engine::Engine;'], cli: [] })
    .crate('lib', { engine: [], store: [] })
    .crate('tool', { main: ['use app::cli::CLI;'] });
  try {
    ws.git(['init', '-q']);
    ws.git(['add', '-A']);
    ws.git(['commit', '-qm', 'base']);
    ws.crate('lib', { engine: [], store: [], cache: ['use crate::store::STORE;'] });
    ws.crate('app', { ui: ['use lib::engine::Engine;', 'use lib::cache::CACHE;'], cli: [] });
    const { page, problems } = await reviewOf(ws);
    // Every graph run and layout the page starts from here on is counted.
    await page.evaluate(() => {
      const app = window.__qm_app;
      window.__qm_counts = { runs: 0, layouts: 0 };
      const request = app.requestRun.bind(app);
      const layout = app.runLayout.bind(app);
      app.requestRun = () => (window.__qm_counts.runs++, request());
      app.runLayout = (...args) => (window.__qm_counts.layouts++, layout(...args));
    });
    // The entry as the view shows it: zoom, whether its blocks lie in view, and how far
    // their middle is from the middle of the canvas.
    const viewOf = (path) =>
      page.evaluate((p) => {
        const cy = window.__qm_cy;
        const marked = cy.elements('.qm-highlight');
        const shown = marked.union(marked.connectedNodes());
        const box = shown.renderedBoundingBox({ includeLabels: false });
        return {
          zoom: cy.zoom(),
          marked: marked.nodes().map((n) => n.data('module_path')).concat(marked.edges().map((e) => `${e.source().data('module_path')}->${e.target().data('module_path')}`)),
          inView: box.x1 >= 0 && box.y1 >= 0 && box.x2 <= cy.width() && box.y2 <= cy.height(),
          offCentre: Math.hypot((box.x1 + box.x2) / 2 - cy.width() / 2, (box.y1 + box.y2) / 2 - cy.height() / 2),
          counts: window.__qm_counts,
        };
      }, path);
    const entry = (text) => page.getByTestId('review-entry').filter({ hasText: text });
    // The reader zoomed out far: the click brings the entry back at a readable zoom.
    await page.evaluate(() => {
      window.__qm_cy.zoom(0.1);
    });
    await entry(/^lib::cache$/).click();
    await page.waitForFunction(() => window.__qm_cy.nodes('.qm-highlight').length === 1 && window.__qm_cy.zoom() > 0.1);
    let seen = await viewOf();
    assert.deepEqual(seen.marked, ['lib::cache']);
    assert.ok(seen.zoom >= 0.75 && seen.inView && seen.offCentre < 2, JSON.stringify(seen));
    assert.deepEqual(seen.counts, { runs: 0, layouts: 0 });

    await entry(/^app::ui → lib::cache$/).click();
    await page.waitForFunction(() => window.__qm_cy.edges('.qm-highlight').length === 1);
    seen = await viewOf();
    assert.deepEqual(seen.marked, ['app::ui->lib::cache']);
    assert.ok(seen.zoom >= 0.75 && seen.inView && seen.offCentre < 2, JSON.stringify(seen));
    assert.deepEqual(seen.counts, { runs: 0, layouts: 0 });

    // Closed since (the packages only): the entry says so, and the click opens what it
    // lies in, one graph run, and zooms to it once it is drawn.
    await entry(/^lib::cache$/).click();
    await page.waitForFunction(() => window.__qm_cy.nodes('.qm-highlight').length === 1);
    assert.equal(await page.getByTestId('review-closed').count(), 0);
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(0)));
    await page.getByTestId('review-closed').waitFor();
    assert.equal(await page.getByTestId('review-closed').innerText(), 'The view does not draw this entry: select it again to open the blocks it lies in.');
    await page.evaluate(() => (window.__qm_counts = { runs: 0, layouts: 0 }));
    await rerun(page, () => entry(/^lib::cache$/).click());
    await page.waitForFunction(() => window.__qm_cy.nodes('.qm-highlight').length === 1);
    assert.equal(await page.getByTestId('review-closed').count(), 0);
    seen = await viewOf();
    assert.deepEqual(seen.marked, ['lib::cache']);
    assert.ok(seen.zoom >= 0.75 && seen.inView && seen.offCentre < 2, JSON.stringify(seen));
    assert.deepEqual(seen.counts, { runs: 1, layouts: 1 });
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('a review entry of an edge whose ends lie far apart shows both ends, at the zoom where they fit', async () => {
  // A chain of crates: the first and the last lie ranks apart, farther than one readable
  // screen. The change adds a module to each crate, so that the page shows the whole
  // chain, and a dependency from the first crate to the last.
  const ws = new Workspace();
  const chain = 12;
  const crateOf = (i, more = {}) => ws.crate(`k${i}`, { m: i + 1 < chain ? [`use k${i + 1}::m::M;`] : [], ...more });
  for (let i = 0; i < chain; i++) crateOf(i);
  try {
    ws.git(['init', '-q']);
    ws.git(['add', '-A']);
    ws.git(['commit', '-qm', 'base']);
    for (let i = 0; i < chain; i++) crateOf(i, { extra: [] });
    ws.crate('k0', { m: ['use k1::m::M;', `use k${chain - 1}::m::M;`], extra: [] });
    const { page, problems } = await reviewOf(ws);
    await page.getByTestId('review-entry').filter({ hasText: `k0::m → k${chain - 1}::m` }).click();
    await page.waitForFunction(() => window.__qm_cy.edges('.qm-highlight').length === 1);
    const seen = await page.evaluate(() => {
      const cy = window.__qm_cy;
      const edge = cy.edges('.qm-highlight');
      const inView = (n) => {
        const b = n.renderedBoundingBox({ includeLabels: true });
        return b.x1 >= 0 && b.y1 >= 0 && b.x2 <= cy.width() && b.y2 <= cy.height();
      };
      const span = edge.source().union(edge.target()).boundingBox();
      return { source: inView(edge.source()), target: inView(edge.target()), zoom: cy.zoom(), span: Math.max(span.w, span.h), height: cy.height() };
    });
    assert.ok(seen.source && seen.target, JSON.stringify(seen));
    // Too far apart for the readable zoom: the view is zoomed out just as far as needed.
    assert.ok(seen.span * 0.75 > seen.height && seen.zoom < 0.75 && seen.zoom > 0.2, JSON.stringify(seen));
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('a review entry is highlighted on the edges that draw its dependency, whatever blocks they end at, and on no other', async () => {
  // app::main comes to use an item of store's root file and a crate store re-exports:
  // the review lists them as app::main → store and app::main → store::printer, and the
  // graph draws both on the edge to store::lib, the block holding the root file. The
  // edge to store::inner stands for a dependency that did not change.
  const ws = new Workspace()
    .crate('app', { main: ['use store::inner::I;'] })
    .crate('store', { inner: [] })
    .crate('other', {});
  ws.write('crates/store/src/lib.rs', 'pub mod inner;\npub use other as printer;\npub struct Root;\n');
  try {
    ws.git(['init', '-q']);
    ws.git(['add', '-A']);
    ws.git(['commit', '-qm', 'base']);
    ws.crate('app', { main: ['use store::inner::I;', 'use store::Root;', 'use store::printer::OTHER;'] });
    const { page, problems } = await reviewOf(ws);
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    const highlighted = () =>
      page.evaluate(() => window.__qm_cy.edges('.qm-highlight').map((e) => `${e.source().data('module_path')} -> ${e.target().data('module_path')}`));
    for (const [entry, edges] of [
      ['app::main → store', ['app::main -> store::lib']],
      ['app::main → store::printer', ['app::main -> store::lib']],
    ]) {
      await page.getByTestId('review-entry').filter({ hasText: new RegExp(`^${entry}$`) }).click();
      await page.waitForFunction(() => !window.__qm_app.busy && window.__qm_cy.edges('.qm-highlight').length > 0);
      assert.deepEqual(await highlighted(), edges, entry);
      assert.equal(await page.getByTestId('review-closed').count(), 0, entry);
    }
    // With both packages closed, the edge between them draws both.
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(0)));
    await page.waitForFunction(() => window.__qm_cy.edges('.qm-highlight').length > 0);
    assert.deepEqual(await highlighted(), ['app -> store']);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('an entry of a package outside the workspace says why the graph has no place for it; an entry a depth change drew outside the view says so', async () => {
  // A crate of 150 modules, each using one of half its number: a tree of eight layers.
  const mods = (n) => Object.fromEntries([...Array(n).keys()].map((i) => [`m${i}`, i ? [`use crate::m${i >> 1}::M${i >> 1};`] : []]));
  const ws = new Workspace().crate('gamma', mods(150));
  ws.write('crates/gamma/Cargo.toml', '[package]\nname = "gamma"\nversion = "0.1.0"\n[dependencies]\nserde = "1"\n');
  try {
    ws.git(['init', '-q']);
    ws.git(['add', '-A']);
    ws.git(['commit', '-qm', 'base']);
    // gamma no longer uses serde, a library outside the workspace, and gains a module
    // that the tree's root uses: it lies below everything else.
    ws.write('crates/gamma/Cargo.toml', '[package]\nname = "gamma"\nversion = "0.1.0"\n');
    ws.crate('gamma', { ...mods(150), m0: ['use crate::fresh::FRESH;'], fresh: [] });
    const { page, problems } = await reviewOf(ws);
    const entry = (text) => page.getByTestId('review-entry').filter({ hasText: text });
    const runs = await page.evaluate(() => window.__qm_app.runs);
    await entry(/^gamma → serde$/).click();
    assert.equal(
      await page.getByTestId('review-outside-workspace').innerText(),
      "A removed dependency on serde, outside this workspace: the graph draws only the workspace's own blocks, so it has no edge there.",
    );
    await page.waitForTimeout(300);
    assert.deepEqual(await page.evaluate(() => [window.__qm_app.runs, window.__qm_cy.elements('.qm-highlight').length]), [runs, 0]);

    await entry(/^gamma::fresh$/).click();
    await page.waitForFunction(() => window.__qm_cy.nodes('.qm-highlight').length === 1);
    assert.equal(await page.getByTestId('review-outside-workspace').count(), 0);
    assert.equal(await page.getByTestId('review-outside').count(), 0);
    // The same blocks, opened by the depth: the graph opens at the top of the crate,
    // away from the entry.
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    await page.getByTestId('review-outside').waitFor();
    assert.equal(await page.getByTestId('review-outside').innerText(), 'The entry lies outside the view: zoom out or pan to see it.');
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});
