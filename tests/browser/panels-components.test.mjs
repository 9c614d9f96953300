// Components panel: a block found by the search is brought into the graph.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, rerun } from './browser.mjs';
import { join } from 'node:path';
import { tempDir, writeFiles, scanPage } from './fixtures.mjs';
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

    // Another hit opens what it needs from the view the reader chose, not from the one
    // the first hit opened: store::db closes again, though store::cache was drawn.
    await page.getByTestId('components-search').fill('cache');
    await rerun(page, () => row('cache').click());
    await page.waitForFunction(() => window.__qm_cy.nodes('.qm-highlight').map((n) => n.data('module_path')).join() === 'store::cache');
    assert.ok(!(await drawn()).includes('store::db::pool'));
    assert.ok((await drawn()).includes('store::db'));

    // A hit already drawn: no new graph, the view moves to it.
    await page.evaluate(() => {
      window.__qm_cy.zoom(0.1);
    });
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

test('a block holding two children of one name (a file links.ts beside a folder links/) opens in the tree, from a tangle and from a search', async () => {
  const { dir, remove } = tempDir('qm-panels-');
  writeFiles(dir, {
    'package.json': '{"name": "web"}\n',
    'src/index.ts': "import { l } from './links';\nexport const main = l;\n",
    'src/links.ts': "import { a } from './links/a';\nexport const l = a;\n",
    'src/links/a.ts': "import { l } from '../links';\nexport const a = 1;\nexport const b = () => l;\n",
    'src/links/b.ts': 'export const b = 2;\n',
  });
  // What the page logs as warnings, from its first moment on (the graph library warns
  // as it makes its canvas).
  const warnings = [];
  const warned = (msg) => msg.type() === 'warning' && warnings.push(msg.text());
  browser.context.on('console', warned);
  try {
    const { page, problems } = await openPage(browser, scanPage(dir, join(dir, 'scan.html')));
    const names = () => page.getByTestId('component-row').locator('button.flex-1').allInnerTexts();
    const rowsOf = async () => (await names()).map((t) => t.trim().split(/\s+/)[0]);
    const app = () => page.evaluate(() => ({ panel: window.__qm_app.panel.active, rendered: document.querySelector('[data-testid=components-panel]') !== null }));

    // Through the tree: the package is open at the page's first depth, its two `links`
    // both listed, the folder and the file each marked as what it is.
    await openPanel(page, 'Components', 'components-panel');
    assert.deepEqual((await rowsOf()).filter((n) => n.startsWith('links')).sort(), ['links.ts', 'links/'], (await rowsOf()).join());
    // Opening the folder: its files below it, no other row lost.
    const folder = page.getByTestId('component-row').filter({ has: page.getByRole('button', { name: 'Expand' }).and(page.locator(':not([disabled])')) });
    await rerun(page, () => folder.first().getByRole('button', { name: 'Expand' }).click());
    assert.deepEqual((await rowsOf()).sort(), ['a', 'b', 'index', 'links.ts', 'links/', 'web']);

    // From a tangle: the tangle's members are opened, and the tree shows them after.
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(0)));
    await openPanel(page, 'Tangles', 'tangles-panel');
    await page.getByTestId('tangle-card').first().waitFor();
    await page.getByTestId('tangle-card').first().getByTestId('tangle-members').innerText().then((m) => assert.match(m, /web::links::a/));
    await rerun(page, () => page.getByTestId('tangle-card').first().getByTestId('tangle-title').click());
    await openPanel(page, 'Components', 'components-panel');
    assert.deepEqual(await app(), { panel: 'components', rendered: true });
    assert.ok((await rowsOf()).includes('a'), (await rowsOf()).join());
    // Names no other block in their block shares are shown as they are.
    assert.ok((await rowsOf()).includes('index'), (await rowsOf()).join());

    // From a search hit: both of one name match and are shown, and each opens its blocks.
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(0)));
    await page.getByTestId('components-search').fill('links');
    assert.equal(await page.getByTestId('components-matches').innerText(), '2 matching');
    assert.deepEqual((await rowsOf()).filter((n) => n.startsWith('links')).sort(), ['links.ts', 'links/']);
    await rerun(page, () => page.getByTestId('component-row').filter({ hasText: /^\s*links\b/ }).last().locator('button.flex-1').click());
    assert.deepEqual(await app(), { panel: 'components', rendered: true });
    assert.deepEqual(problems, []);
    assert.deepEqual(warnings, []);
  } finally {
    browser.context.off('console', warned);
    remove();
  }
});
