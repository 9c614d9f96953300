// The page on views too large to draw: it says how large a view would be and offers
// smaller ones instead, each measured before it is offered and drawn at the size offered.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, rerun } from './browser.mjs';
import { openPanel, Workspace } from './panels-fixture.mjs';
import { cyCount, wide } from './large-fixture.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());


/** Waits until the smaller views of a view too large to draw are measured. */
async function measuredOffer(page) {
  const offer = page.getByTestId('oversized');
  await offer.waitFor();
  await page.waitForFunction(() => window.__qm_app.offers !== null, null, { timeout: 60000 });
  return offer;
}

/** The number of pairs of drawn blocks (boxes aside) that lie over each other. */
const overlapping = (page) =>
  page.evaluate(() => {
    const boxes = window.__qm_cy.nodes().filter((n) => !n.isParent()).map((n) => n.boundingBox({ includeLabels: false }));
    let count = 0;
    for (let i = 0; i < boxes.length; i++)
      for (let j = i + 1; j < boxes.length; j++) {
        const [a, b] = [boxes[i], boxes[j]];
        if (a.x1 < b.x2 - 1 && b.x1 < a.x2 - 1 && a.y1 < b.y2 - 1 && b.y1 < a.y2 - 1) count++;
      }
    return count;
  });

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
    // A search hit in it: every view holding a module holds all of them, too many to draw.
    await openPanel(page, 'Components', 'components-panel');
    await page.getByTestId('components-search').fill('m419');
    await page.getByTestId('component-row').filter({ hasText: /^\s*m419\b/ }).locator('button.flex-1').click();
    await page.getByRole('status').filter({ hasText: 'No view small enough to draw holds solo::m419.' }).waitFor();
    assert.equal(await offer.count(), 1);
    await rerun(page, () => page.getByTestId('offer-depth').click());
    assert.equal(await offer.count(), 0);
    assert.deepEqual(await cyCount(page), [1, 0]);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('a search hit in a view too large to draw opens the largest view that can be drawn and holds it, highlighted and in view', async () => {
  const ws = wide(150);
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    await measuredOffer(page);
    await openPanel(page, 'Components', 'components-panel');
    await page.getByTestId('components-search').fill('m149');
    assert.equal(await page.getByTestId('components-matches').innerText(), '3 matching');
    const hit = page.getByTestId('component-row').filter({ hasText: /^\s*m149\b/ }).nth(1).locator('button.flex-1');
    await hit.click();
    // Depth 1 draws every module of the three crates; depth 0 with the hit's crate opened
    // fits: the three crates and the blocks of beta.
    // The highlight goes on as the view is drawn; the zoom to it follows.
    await page.waitForFunction(
      () => {
        const cy = window.__qm_cy;
        const marked = cy.nodes('.qm-highlight');
        if (marked.length !== 1) return false;
        const box = marked.renderedBoundingBox();
        return box.x1 >= 0 && box.y1 >= 0 && box.x2 <= cy.width() && box.y2 <= cy.height();
      },
      null,
      { timeout: 60000 },
    );
    assert.equal(await page.getByTestId('oversized').count(), 0);
    const seen = await page.evaluate(() => {
      const cy = window.__qm_cy;
      const marked = cy.nodes('.qm-highlight');
      const box = marked.renderedBoundingBox();
      const { depth, expanded } = window.__qm_app.view;
      return {
        marked: marked.map((n) => n.data('module_path')),
        depth,
        expanded: [...expanded],
        blocks: cy.nodes().length,
        inView: box.x1 >= 0 && box.y1 >= 0 && box.x2 <= cy.width() && box.y2 <= cy.height(),
      };
    });
    assert.equal(await overlapping(page), 0);
    assert.deepEqual(seen.marked, ['beta::m149']);
    assert.deepEqual({ depth: seen.depth, expanded: seen.expanded, blocks: seen.blocks }, { depth: 0, expanded: ['["beta"]'], blocks: 154 });
    assert.ok(seen.inView, JSON.stringify(seen));
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});
