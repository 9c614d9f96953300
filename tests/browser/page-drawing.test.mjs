// The page while it draws: it answers clicks while a layout runs, lets a newer request
// replace a running one, and draws every part it puts into the canvas.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, rerun } from './browser.mjs';
import { openPanel } from './panels-fixture.mjs';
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
  // 186 blocks at depth 1: they go in over three parts, their edges over two more.
  const ws = wide(60);
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    const runs = await page.evaluate(() => window.__qm_app.runs);
    // The graph goes in a few large parts, on a quiet machine all of them before the
    // next frame: each part is made to take a tenth of a second here, so that a newer
    // view asked for once the canvas holds the first part arrives between two parts.
    const seen = await page.evaluate(
      () =>
        new Promise((resolve) => {
          // A new graph is drawn on a canvas of its own (the one shown stays until it
          // is drawn): every canvas's `add` is slowed.
          const core = Object.getPrototypeOf(window.__qm_cy);
          const add = core.add;
          let asked = false;
          core.add = function (elements) {
            const added = add.call(this, elements);
            // Not the hidden canvas that measures blocks.
            if (this.container()?.parentElement?.dataset.testid !== 'graph') return added;
            const until = performance.now() + 100;
            while (performance.now() < until);
            const n = this.nodes().length;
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
    assert.ok(seen > 3 && seen < 3 * 62, `${seen}`);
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

test('a canvas taken over by three graphs in turn, the first given up halfway in and the second never shown, draws the third', async () => {
  // 186 blocks, three of them drawn at depth 0: at depth 1 five parts go in, each
  // slowed as below.
  const ws = wide(60);
  try {
    // Without scheduler.yield (as in browsers that lack it) work in slices resumes in a
    // later task, behind what was queued meanwhile: the next graph's own steps.
    const { page, problems } = await openPage(browser, ws.scanPage(), { init: () => Object.defineProperty(globalThis, 'scheduler', { value: undefined }) });
    await page.evaluate(() => {
      // Layouts are held back until released, and each part put into a canvas of the
      // graph's area takes 80 ms: a graph is still going in when the next one comes.
      window.__qm_held = [];
      const post = Worker.prototype.postMessage;
      Worker.prototype.postMessage = function (message, ...rest) {
        if (message?.cmd !== 'layout' || window.__qm_released) return post.call(this, message, ...rest);
        window.__qm_held.push(() => post.call(this, message, ...rest));
      };
      window.__qm_release = () => {
        window.__qm_released = true;
        window.__qm_held.splice(0).forEach((send) => send());
      };
      window.__qm_lastAdd = 0;
      const core = Object.getPrototypeOf(window.__qm_cy);
      const add = core.add;
      core.add = function (elements) {
        if (this.container()?.parentElement?.dataset.testid === 'graph') {
          for (const end = performance.now() + 80; performance.now() < end; );
          window.__qm_lastAdd = performance.now();
        }
        return add.call(this, elements);
      };
    });
    const puttingIn = () => page.waitForFunction(() => window.__qm_lastAdd > 0, null, { timeout: 60000 });
    const allIn = () => page.waitForFunction(() => window.__qm_lastAdd > 0 && performance.now() - window.__qm_lastAdd > 500, null, { timeout: 60000 });
    // Each of the three is the view at depth 1, laid out with other layers apart.
    const next = () => page.evaluate(() => window.__qm_app.setLayout({ rankSeparation: window.__qm_app.layout.rankSeparation + 5 }));
    // The first graph goes in; the second takes its canvas halfway.
    await page.evaluate(() => window.__qm_app.setDepth(1));
    await puttingIn();
    await next();
    await allIn();
    // The second is all in, its layout still held; the third takes the canvas.
    await page.evaluate(() => (window.__qm_lastAdd = 0));
    await next();
    await puttingIn();
    await allIn();
    await page.evaluate(() => window.__qm_release());
    await page.waitForFunction(() => !window.__qm_app.busy && window.__qm_cy.nodes().length === 186, null, { timeout: 60000 });
    // The canvas shown is held by no batch: it draws.
    assert.equal(await page.evaluate(() => window.__qm_cy.batching()), false);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});
