// Components panel: a block found by the search is brought into the graph.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, rerun } from './browser.mjs';
import { Workspace, openPanel } from './panels-fixture.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

test('a search hit the graph does not draw is revealed, highlighted and zoomed to; one it draws only zoomed to', async () => {
  const ws = new Workspace().crate('app', { ui: ['use store::db::Db;'], cli: [] });
  ws.crate('store', { db: [], cache: [] });
  // A module two levels down: store::db::pool.
  ws.write('crates/store/src/db.rs', 'pub mod pool;\npub struct DB;\n');
  ws.write('crates/store/src/db/pool.rs', 'pub struct Pool;\n');
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    await openPanel(page, 'Components', 'components-panel');
    await page.getByTestId('components-search').fill('pool');
    assert.equal(await page.getByTestId('components-matches').innerText(), '1 matching');
    const drawn = () => page.evaluate(() => window.__qm_cy.nodes().map((n) => n.data('module_path')));
    assert.ok(!(await drawn()).includes('store::db::pool'));
    const view = () =>
      page.evaluate(() => {
        const cy = window.__qm_cy;
        const marked = cy.nodes('.qm-highlight');
        const box = marked.renderedBoundingBox();
        return {
          marked: marked.map((n) => n.data('module_path')),
          zoom: cy.zoom(),
          inView: box.x1 >= 0 && box.y1 >= 0 && box.x2 <= cy.width() && box.y2 <= cy.height(),
        };
      });
    const row = (name) => page.getByTestId('component-row').filter({ hasText: new RegExp(`^\\s*${name}\\b`) }).locator('button.flex-1');

    // The packages only are drawn: the hit opens its package and module.
    await rerun(page, () => row('pool').click());
    await page.waitForFunction(() => window.__qm_cy.nodes('.qm-highlight').length === 1);
    assert.ok((await drawn()).includes('store::db::pool'));
    let seen = await view();
    assert.deepEqual(seen.marked, ['store::db::pool']);
    assert.ok(seen.zoom >= 0.75 && seen.inView, JSON.stringify(seen));

    // A hit already drawn: no new graph, the view moves to it.
    await page.evaluate(() => {
      window.__qm_cy.zoom(0.1);
    });
    await page.getByTestId('components-search').fill('cache');
    const runs = await page.evaluate(() => window.__qm_app.runs);
    await row('cache').click();
    await page.waitForFunction(() => window.__qm_cy.nodes('.qm-highlight').map((n) => n.data('module_path')).join() === 'store::cache');
    await page.waitForFunction(() => window.__qm_cy.zoom() >= 0.75);
    seen = await view();
    assert.ok(seen.inView, JSON.stringify(seen));
    assert.equal(await page.evaluate(() => window.__qm_app.runs), runs);
    assert.equal(await page.evaluate(() => window.__qm_app.busy), false);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});
