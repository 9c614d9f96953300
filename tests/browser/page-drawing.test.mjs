// The page while it draws: it answers clicks while a layout runs, lets a newer request
// replace a running one, and draws every part it puts into the canvas; once it has
// drawn, it rests.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { comesToRest, countFrames, launchBrowser, openPage, rerun } from './browser.mjs';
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

test('once its first graph is drawn a page rests: it lays out nothing more and asks for no frames until the reader comes or something changes', async () => {
  // 186 blocks, three of them drawn at depth 0.
  const ws = wide(60);
  try {
    const { page, problems } = await openPage(browser, ws.scanPage(), { init: countFrames, layout: { warmUpBlocks: 150 } });
    const laidOut = await page.evaluate(() => window.__qm_layouts);
    const rested = await comesToRest(page);
    assert.equal(await page.evaluate(() => window.__qm_layouts), laidOut, 'graphs laid out after the first');
    assert.ok(rested, 'the page still asks for frames');
    // The reader's first movement readies the layout engine for larger graphs, once: a
    // made-up graph laid out three times over, in a worker of its own.
    await page.mouse.move(300, 300);
    await page.waitForFunction(() => window.__qm_app.timings.warmUp.length === 1, null, { timeout: 60000 });
    await page.mouse.move(400, 350);
    await page.keyboard.press('Shift');
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.__qm_layouts), laidOut + 3);
    assert.ok(await comesToRest(page), 'the page still asks for frames after readying its layout engine');
    // A change of the view is drawn, and the page rests again.
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    assert.deepEqual(await cyCount(page), [186, 298]);
    assert.ok(await comesToRest(page), 'the page still asks for frames after a change');
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

/**
 * For openPage's `init`: what the page sends each of its layout workers to lay out, in
 * order (`window.__qm_sent`, one list a worker): "warm" for the made-up graph that readies
 * the engine, "real" for a graph of the workspace.
 */
function recordLayouts() {
  window.__qm_sent = [];
  const workers = new WeakMap();
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (message, ...rest) {
    if (message?.cmd === 'layout') {
      if (!workers.has(this)) workers.set(this, window.__qm_sent.push([]) - 1);
      const real = (message.graph?.children ?? []).some((c) => c.id.startsWith('node_'));
      window.__qm_sent[workers.get(this)].push(real ? 'real' : 'warm');
    }
    return post.call(this, message, ...rest);
  };
}

test('a graph asked for while the layout engine readies itself follows the readying, cut short, once it has laid out its first graph', async () => {
  // 186 blocks, three of them drawn at depth 0.
  const ws = wide(60);
  try {
    const { page, problems } = await openPage(browser, ws.scanPage(), { init: recordLayouts, layout: { warmUpBlocks: 150 } });
    await page.mouse.move(300, 300);
    // The second made-up graph is sent once the first is laid out: the readying worker is on its second run.
    await page.waitForFunction(() => window.__qm_sent.some((sent) => sent.filter((k) => k === 'warm').length === 2), null, { timeout: 60000 });
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    assert.deepEqual(await cyCount(page), [186, 298]);
    await page.waitForFunction(() => window.__qm_app.timings.warmUp.length === 1, null, { timeout: 60000 });
    const sent = await page.evaluate(() => window.__qm_sent);
    // The first worker laid out the first graph only; the readying one two made-up
    // graphs, then the new view, and nothing after it.
    assert.deepEqual(sent, [['real'], ['warm', 'warm', 'real']]);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('a canvas taken over by three graphs in turn, the first given up halfway in and the second never shown, draws the third', async () => {
  // 396 blocks, three of them drawn at depth 0.
  const ws = wide(130);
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
    await page.waitForFunction(() => !window.__qm_app.busy && window.__qm_cy.nodes().length === 396, null, { timeout: 60000 });
    // The canvas shown is held by no batch: it draws.
    assert.equal(await page.evaluate(() => window.__qm_cy.batching()), false);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('the canvas draws its elements in the order the canvas library would: by compound depth, edges under blocks, z-index, then as added', async () => {
  const ws = wide(12, { knot: true });
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    // A tangle's highlight raises its edges (their z-index) above the others.
    await page.locator('[role="tablist"][aria-label="Panels"] button[title="Tangles"]').click();
    await page.getByTestId('tangle-card').first().getByTestId('tangle-title').click();
    await page.waitForFunction(() => window.__qm_cy.edges('.qm-highlight').length > 0, null, { timeout: 60000 });
    const orders = await page.evaluate(() => {
      const r = window.__qm_cy.renderer();
      const ids = (eles) => eles.map((e) => e.id()).join(' ');
      return { raised: window.__qm_cy.edges('.qm-highlight').length, ours: ids(r.getCachedZSortedEles(true)), library: ids(r.libraryZSortedEles(true)) };
    });
    assert.ok(orders.raised > 0);
    assert.equal(orders.ours, orders.library);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('a dashed edge along a route is drawn as the canvas library draws it, one straight piece at a time', async () => {
  const ws = wide(4);
  try {
    // At depth 0 the crates' edges stand for their modules' dependencies: dashed.
    const { page, problems } = await openPage(browser, ws.scanPage());
    const drawn = await page.evaluate(() => {
      const cy = window.__qm_cy;
      const edge = cy.edges('.propagated-dependency.routed').first();
      const r = cy.renderer();
      // A route that bends three times, its pieces not whole dashes long.
      const pts = [10, 10, 173, 10, 173, 131, 20, 260, 390, 287];
      const draw = (how, type, scale = 1) => {
        const canvas = document.createElement('canvas');
        canvas.width = 400;
        canvas.height = 300;
        const context = canvas.getContext('2d');
        context.scale(scale, scale);
        context.lineWidth = 2 / scale;
        context.strokeStyle = '#000';
        let strokes = 0;
        const stroke = context.stroke;
        context.stroke = function (...args) {
          strokes++;
          return stroke.apply(this, args);
        };
        how.call(r, edge, context, scale === 1 ? pts : pts.map((v) => v / scale), type);
        const alpha = context.getImageData(0, 0, 400, 300).data.filter((_, i) => i % 4 === 3);
        return { alpha, strokes, dash: context.getLineDash().length, opacity: context.globalAlpha };
      };
      const compare = (type, scale) => {
        const ours = draw(r.drawEdgePath, type, scale);
        const library = draw(r.libraryDrawEdgePath, type, scale);
        let inked = 0;
        let apart = 0;
        const ink = [0, 0];
        for (let i = 0; i < ours.alpha.length; i++) {
          if (library.alpha[i] > 64) inked++;
          if (Math.abs(ours.alpha[i] - library.alpha[i]) > 64) apart++;
          ink[0] += ours.alpha[i];
          ink[1] += library.alpha[i];
        }
        return { type, strokes: [ours.strokes, library.strokes], inked, apart, ink, dashLeft: ours.dash, opacityLeft: ours.opacity };
      };
      return {
        pattern: edge.style('line-dash-pattern'),
        dashed: compare('dashed'),
        dotted: compare('dotted'),
        solid: compare('solid'),
        // Zoomed out to a tenth, a dash and its gap take 0.8 pixels.
        fine: compare('dashed', 0.1),
      };
    });
    assert.equal(drawn.pattern, '4 4');
    for (const d of [drawn.dashed, drawn.dotted]) {
      // One stroke per piece; the dashes go on across the bends, so that the two drawings
      // differ only where a dash turns a corner.
      assert.deepEqual(d.strokes, [4, 1], d.type);
      assert.ok(d.inked > 300, `${d.type}: ${d.inked}`);
      assert.ok(d.apart <= d.inked * 0.03, `${d.type}: ${d.apart} of ${d.inked} pixels differ`);
      assert.equal(d.dashLeft, 0, `${d.type}: the dash pattern is reset`);
    }
    // A solid edge is the library's own.
    assert.deepEqual(drawn.solid.strokes, [1, 1]);
    assert.equal(drawn.solid.apart, 0);
    // Dashes finer than a pixel are one lighter line holding about as much ink.
    assert.deepEqual(drawn.fine.strokes, [1, 1]);
    const [ours, library] = drawn.fine.ink;
    assert.ok(Math.abs(ours - library) <= library * 0.25, `ink ${ours} against ${library}`);
    // What comes after the edge is drawn at the opacity it was given.
    for (const d of [drawn.dashed, drawn.dotted, drawn.fine]) assert.equal(d.opacityLeft, 1, d.type);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('restyling an edge forgets the style the canvas library would forget: the edge alone', async () => {
  const ws = wide(4, { knot: true });
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    const forgotten = await page.evaluate(() => {
      const cy = window.__qm_cy;
      const proto = Object.getPrototypeOf(cy.collection());
      const kept = {};
      const forgets = (how, eles) => {
        cy.elements().forEach((e) => (e._private.styleCache = kept));
        how.call(eles);
        return cy
          .elements()
          .filter((e) => e._private.styleCache !== kept)
          .map((e) => e.id())
          .sort()
          .join(' ');
      };
      const differ = [];
      const blocks = cy.nodes();
      for (const eles of [...cy.edges(), blocks[0], blocks[blocks.length - 1], cy.edges()]) {
        const ours = forgets(proto.dirtyStyleCache, eles);
        const library = forgets(proto.libraryDirtyStyleCache, eles);
        if (ours !== library) differ.push(`${eles.id?.() ?? eles.length}: ${ours} | ${library}`);
      }
      cy.elements().dirtyStyleCache();
      return { boxes: cy.nodes(':parent').length, edges: cy.edges().length, differ };
    });
    assert.ok(forgotten.boxes > 0 && forgotten.edges > 0, JSON.stringify(forgotten));
    assert.deepEqual(forgotten.differ, []);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});
