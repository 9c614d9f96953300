// Architecture metrics panel: the module's figures for the shown workspace and the score band.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, rerun } from './browser.mjs';
import { Workspace, openPanel } from './panels-fixture.mjs';
import { scanPage, tempDir, writeFiles } from './fixtures.mjs';
import { wide } from './large-fixture.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

const band = (s) => (s >= 85 ? 'Excellent' : s >= 70 ? 'Good' : s >= 50 ? 'Fair' : s >= 40 ? 'Poor' : 'Critical');

test('the metrics panel shows the score of the filtered workspace and its band', async () => {
  const ws = new Workspace()
    .crate('ui', { view: ['use core::logic::L;'] })
    .crate('core', { logic: ['use util::text::T;'], extra: ['use crate::logic::L;'] })
    .crate('util', { text: ['use core::logic::L;'] });
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    await openPanel(page, 'Metrics', 'metrics-panel');
    assert.match(await page.getByTestId('metrics-panel').innerText(), /These metrics are experimental\./);
    const score = async () => {
      const expected = await page.evaluate(async () => {
        const app = window.__qm_app;
        const v = app.view;
        const max = Number.MAX_SAFE_INTEGER;
        const filtered = await app.api.filter_workspace_wasm(JSON.stringify(app.workspace), JSON.stringify(v.selectedPackages), v.minLoc ?? max, v.maxLoc ?? max, v.depth);
        return JSON.parse(await app.api.calculate_architecture_metrics(filtered)).quality_score;
      });
      assert.equal(await page.getByTestId('metrics-score').innerText(), expected.toFixed(1));
      assert.equal(await page.getByTestId('metrics-band').innerText(), band(expected));
      return expected;
    };
    // At depth 0 only the packages are shown: nothing to measure, so the panel says so
    // instead of scoring an empty tree.
    assert.match(await page.getByTestId('metrics-no-modules').innerText(), /^No module is in view at this depth: 3 packages/);
    assert.equal(await page.getByTestId('metrics-score').count(), 0);
    // A package opened at depth 0: its modules are drawn, and measured.
    await rerun(page, () => page.evaluate(() => window.__qm_app.expand(['core'])));
    await page.getByTestId('metrics-score').waitFor();
    const drawn = await page.evaluate(() => window.__qm_cy.nodes().filter((n) => n.data('node_type') !== 'Package').map((n) => n.data('module_path')));
    assert.ok(drawn.length >= 2 && drawn.every((p) => p.startsWith('core::')), drawn.join(', '));
    assert.match(await page.getByTestId('metrics-counts').innerText(), new RegExp(`^3 packages · ${drawn.length} modules · `));
    // The metrics follow the view state: deeper, then limited to one package.
    await page.evaluate(() => window.__qm_app.setDepth(2));
    const all = await score();
    assert.notEqual(all, 82.4);
    await page.evaluate(() => window.__qm_app.updateView({ selectedPackages: ['util'] }));
    const one = await score();
    assert.notEqual(one, all);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('the metrics name their count of loops apart from the Summary\'s tangles, and say what it counts', async () => {
  // A ring of two crates, and in a third crate two rings of modules, the second reached
  // from the first: the Summary counts three tangles, the metrics two regions with a loop.
  const ws = new Workspace()
    .crate('a', { m: ['use b::m::M;'] })
    .crate('b', { m: ['use a::m::M;'] })
    .crate('c', { p: ['use crate::q::Q;'], q: ['use crate::p::P;', 'use crate::r::R;'], r: ['use crate::s::S;'], s: ['use crate::r::R;'] });
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    await openPanel(page, 'Metrics', 'metrics-panel');
    await page.getByTestId('metrics-score').waitFor();
    const rows = Object.fromEntries(
      (await page.getByTestId('metrics-row').allInnerTexts()).map((t) => t.split('\t').map((c) => c.trim())),
    );
    assert.equal(rows['Circular dependencies'], undefined);
    assert.ok('Module regions with a loop' in rows, Object.keys(rows).join());
    const note = await page.getByTestId('metrics-loops-note').innerText();
    assert.match(note, /^Module regions with a loop: /);
    assert.match(note, /Summary’s Tangles count something else/);
    // The two figures differ here, as the note says they may.
    const tangles = await page.evaluate(() => window.__qm_app.tangles.length);
    assert.notEqual(Number(rows['Module regions with a loop']), tangles);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('the metrics measure the blocks the graph draws: a folder named like its package opens with it, and a view too large to draw has none', async () => {
  // A Python project whose code lies in a folder named like it: the graph opens the
  // folder with the package.
  const tmp = tempDir('qm-metrics-');
  const big = wide(150);
  try {
    writeFiles(tmp.dir, {
      'pyproject.toml': '[project]\nname = "shop"\nversion = "0.1"\n',
      'shop/__init__.py': '',
      'shop/cart.py': 'from shop.pay import charge\n',
      'shop/pay.py': 'def charge():\n    pass\n',
      'tests/test_cart.py': 'from shop.cart import *\n',
    });
    const { page, problems } = await openPage(browser, scanPage(tmp.dir, `${tmp.dir}/scan.html`));
    await openPanel(page, 'Metrics', 'metrics-panel');
    await page.getByTestId('metrics-counts').waitFor();
    const drawn = await page.evaluate(() => window.__qm_cy.nodes().filter((n) => n.data('node_type') === 'Module').length);
    assert.equal(drawn, 5);
    assert.match(await page.getByTestId('metrics-counts').innerText(), /^1 package · 5 modules · \d+ lines$/);
    assert.deepEqual(problems, []);

    const large = await openPage(browser, big.scanPage());
    await openPanel(large.page, 'Metrics', 'metrics-panel');
    await large.page.getByTestId('metrics-no-modules').waitFor();
    await rerun(large.page, () => large.page.evaluate(() => window.__qm_app.setDepth(1)));
    assert.ok(await large.page.evaluate(() => window.__qm_app.oversized !== null));
    assert.match(await large.page.getByTestId('metrics-not-drawn').innerText(), /too large to draw, so there is nothing to measure/);
    assert.equal(await large.page.getByTestId('metrics-counts').count(), 0);
    assert.deepEqual(large.problems, []);
  } finally {
    tmp.remove();
    big.remove();
  }
});
