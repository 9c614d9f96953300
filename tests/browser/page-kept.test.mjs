// Drawings the page keeps: a view drawn before comes back on its own canvas at once,
// and a view too large to draw throws none of them out.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, rerun } from './browser.mjs';
import { cyCount, wide } from './large-fixture.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

test('a view drawn before comes back on its own canvas at once, set as the layout panel now wants it and with nothing left marked', async () => {
  const ws = wide(12);
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    // Counts the elements put into the canvases that draw (not the one measuring blocks).
    await page.evaluate(() => {
      window.__qm_first = window.__qm_cy;
      window.__qm_added = 0;
      const core = Object.getPrototypeOf(window.__qm_cy);
      const add = core.add;
      core.add = function (elements) {
        if (this.container()?.parentElement?.dataset.testid === 'graph') window.__qm_added += elements.length ?? 1;
        return add.call(this, elements);
      };
      const cy = window.__qm_cy;
      cy.nodes()[0].select();
      cy.edges()[0].addClass('qm-highlight');
    });
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    const deeper = await page.evaluate(() => ({ other: window.__qm_cy !== window.__qm_first, added: window.__qm_added }));
    assert.equal(deeper.other, true);
    assert.ok(deeper.added > 12, `${deeper.added}`);
    // Settings changed while another view is shown (as the layout panel sets them).
    await page.evaluate(() => window.__qm_app.setLayout({ edgeLabels: true, edgeOpacity: 0.4 }, false));
    await page.evaluate(() => (window.__qm_added = 0));
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(0)));
    const back = await page.evaluate(() => {
      const cy = window.__qm_cy;
      const hosts = [...document.querySelectorAll('[data-testid=graph] > div')];
      return {
        same: cy === window.__qm_first,
        added: window.__qm_added,
        counts: [cy.nodes().length, cy.edges().length],
        kept: window.__qm_app.timings.run.show.kept !== undefined,
        visible: hosts.filter((h) => getComputedStyle(h).visibility === 'visible').map((h) => h === cy.container()),
        selected: cy.$(':selected').length,
        marked: cy.$('.qm-highlight').length,
        unlabelled: cy.edges().filter((e) => !e.hasClass('labelled')).length,
        opacity: cy.edges().map((e) => e.style('opacity'))[0],
        undrawn: cy.elements().filter((e) => !e.visible()).length,
      };
    });
    assert.deepEqual(back, {
      same: true,
      added: 0,
      counts: [3, 3],
      kept: true,
      visible: [true],
      selected: 0,
      marked: 0,
      unlabelled: 0,
      opacity: '0.4',
      undrawn: 0,
    });
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('the view drawn before a view too large to draw comes back at once, on its canvas', async () => {
  const ws = wide(150);
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    await page.evaluate(() => {
      window.__qm_first = window.__qm_cy;
    });
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    // Too large: nothing drawn, the first view's canvas hidden, not emptied.
    assert.ok(await page.evaluate(() => window.__qm_app.oversized !== null));
    assert.deepEqual(await cyCount(page), [0, 0]);
    assert.deepEqual(await page.evaluate(() => [window.__qm_cy !== window.__qm_first, window.__qm_first.nodes().length]), [true, 3]);
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(0)));
    const back = await page.evaluate(() => ({
      same: window.__qm_cy === window.__qm_first,
      kept: window.__qm_app.timings.run.show.kept !== undefined,
      visible: [...document.querySelectorAll('[data-testid=graph] > div')].filter((h) => getComputedStyle(h).visibility === 'visible').length,
    }));
    assert.deepEqual(back, { same: true, kept: true, visible: 1 });
    assert.deepEqual(await cyCount(page), [3, 3]);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('a view too large to draw throws out no drawing kept: each of the views drawn before it comes back at once', async () => {
  const ws = wide(150);
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    // The packages alone, then with one of them open: three views that can be drawn.
    const open = (name) =>
      rerun(page, () =>
        page.evaluate((n) => {
          const app = window.__qm_app;
          app.setView({ ...app.view, depth: 0, expanded: new Set(n ? [JSON.stringify([n])] : []), mixed: n !== null });
        }, name),
      );
    const kept = () => page.evaluate(() => window.__qm_app.timings.run.show.kept !== undefined);
    for (const name of ['alpha', 'beta', null, 'alpha']) await open(name);
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    assert.ok(await page.evaluate(() => window.__qm_app.oversized !== null));
    for (const name of ['beta', null, 'alpha']) {
      await open(name);
      assert.ok(await kept(), `the view with ${name ?? 'no package'} open was drawn again`);
    }
    assert.deepEqual(await cyCount(page), [154, 301]);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});
