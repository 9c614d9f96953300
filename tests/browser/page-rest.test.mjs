// The page between the reader's actions: once it has drawn it rests, and the layout
// engine readies itself for larger graphs on the reader's first movement.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { comesToRest, countFrames, delayWorkerAnswers, launchBrowser, openPage, rerun } from './browser.mjs';
import { cyCount, wide } from './large-fixture.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

test('once its first graph is drawn a page rests: it lays out nothing more and asks for no frames until the reader comes or something changes', async () => {
  // 66 blocks, three of them drawn at depth 0.
  const ws = wide(20);
  try {
    const { page, problems } = await openPage(browser, ws.scanPage(), { init: countFrames, layout: { warmUpBlocks: 50 } });
    const laidOut = await page.evaluate(() => window.__qm_layouts);
    const rested = await comesToRest(page);
    assert.equal(await page.evaluate(() => window.__qm_layouts), laidOut, 'graphs laid out after the first');
    assert.ok(rested, 'the page still asks for frames');
    // The reader's first movement readies the layout engine for larger graphs, once:
    // made-up graphs laid out in turn, in a worker of its own; then the view one level
    // deeper is laid out ahead. Later movements and keys lay out nothing more.
    await page.mouse.move(300, 300);
    await page.waitForFunction(() => window.__qm_app.timings.ahead !== null, null, { timeout: 60000 });
    const readied = await page.evaluate(() => window.__qm_layouts);
    assert.ok(readied >= laidOut + 3, `${readied - laidOut} graphs laid out to ready the engine and ahead`);
    await page.mouse.move(400, 350);
    await page.keyboard.press('Shift');
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.__qm_app.timings.warmUp.length), 1);
    assert.equal(await page.evaluate(() => window.__qm_layouts), readied);
    assert.ok(await comesToRest(page), 'the page still asks for frames after readying its layout engine');
    // A change of the view is drawn, and the page rests again.
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    assert.deepEqual(await cyCount(page), [66, 98]);
    assert.ok(await comesToRest(page), 'the page still asks for frames after a change');
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

/**
 * For openPage's `init`: what the page sends each of its layout workers to lay out, in
 * order (`window.__qm_sent`, one list a worker): "warm" for the made-up graph that readies
 * the engine, "real" for a graph of the workspace; and when each made-up graph was sent
 * (`window.__qm_warmSent`, the page's clock).
 */
function recordLayouts() {
  window.__qm_sent = [];
  window.__qm_warmSent = [];
  const workers = new WeakMap();
  window.__qm_workers = workers;
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (message, ...rest) {
    if (message?.cmd === 'layout') {
      if (!workers.has(this)) workers.set(this, window.__qm_sent.push([]) - 1);
      const real = (message.graph?.children ?? []).some((c) => c.id.startsWith('node_'));
      window.__qm_sent[workers.get(this)].push(real ? 'real' : 'warm');
      if (!real) window.__qm_warmSent.push(performance.now());
    }
    return post.call(this, message, ...rest);
  };
}

test('a graph asked for while the layout engine readies itself follows the readying, cut short, once it has laid out its first graph', async () => {
  // 66 blocks, three of them drawn at depth 0.
  const ws = wide(20);
  try {
    // The answer to the second made-up graph is held back: the view is asked for while
    // the readying worker is on it, however fast its engine lays out.
    // Later, while __qm_lateGraph is set, the analysis answers with a graph 1.6 s late,
    // and the engine with its layout 0.7 s late: more than the quarter of the 1.5 s the
    // engine is given however late its graph.
    const holdSecond = () => {
      window.__qm_answerDelay = (worker, event) => {
        if (window.__qm_lateGraph) return event.data?.value?.elements ? 1600 : 700;
        const sent = window.__qm_sent[window.__qm_workers.get(worker)];
        return sent?.length === 2 && sent.every((k) => k === 'warm') ? 3000 : 0;
      };
    };
    const { page, problems } = await openPage(browser, ws.scanPage(), { init: [recordLayouts, delayWorkerAnswers, holdSecond], layout: { warmUpBlocks: 50 } });
    await page.mouse.move(300, 300);
    // The second made-up graph is sent once the first is laid out: the readying worker is on its second run.
    await page.waitForFunction(() => window.__qm_sent.some((sent) => sent.filter((k) => k === 'warm').length === 2), null, { timeout: 60000 });
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    assert.deepEqual(await cyCount(page), [66, 98]);
    await page.waitForFunction(() => window.__qm_app.timings.warmUp.length === 1, null, { timeout: 60000 });
    const sent = await page.evaluate(() => window.__qm_sent);
    // The first worker laid out the first graph only; the readying one two made-up
    // graphs, then the new view, and nothing after it.
    assert.deepEqual(sent, [['real'], ['warm', 'warm', 'real']]);
    // Cut short before its large made-up graph, the readying left the engine cold: a
    // view not laid out in time says so.
    await page.evaluate(() => {
      window.__qm_app.drawDeadline = 1500;
      window.__qm_lateGraph = true;
    });
    await rerun(page, () => page.evaluate(() => window.__qm_app.hide(['alpha'])));
    assert.deepEqual(await page.evaluate(() => [window.__qm_app.oversized?.slow, window.__qm_app.oversized?.cold]), [true, true]);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('the layout engine does not ready itself while a graph the reader asked for is built, laid out and drawn', async () => {
  // 66 blocks, three of them drawn at depth 0.
  const ws = wide(20);
  try {
    // While __qm_lateGraph is set, the analysis answers with a graph 1 s late.
    const lateGraph = () => {
      window.__qm_answerDelay = (worker, event) => (window.__qm_lateGraph && event.data?.value?.elements ? 1000 : 0);
    };
    const { page, problems } = await openPage(browser, ws.scanPage(), { init: [recordLayouts, delayWorkerAnswers, lateGraph], layout: { warmUpBlocks: 50 } });
    await page.evaluate(() => (window.__qm_lateGraph = true));
    // The reader asks for a deeper view, and moves while its graph is built.
    await rerun(page, async () => {
      await page.evaluate(() => window.__qm_app.setDepth(1));
      await page.mouse.move(300, 300);
    });
    assert.deepEqual(await cyCount(page), [66, 98]);
    await page.waitForFunction(() => window.__qm_app.timings.warmUp.length === 1, null, { timeout: 60000 });
    const { drawn, sent } = await page.evaluate(() => ({ drawn: window.__qm_app.timings.run.drawn, sent: window.__qm_warmSent }));
    // Readying began once the graph was drawn, and then laid out every made-up graph.
    assert.ok(sent.length >= 3, `${sent.length} made-up graphs`);
    assert.ok(sent[0] > drawn, `a made-up graph sent ${Math.round(drawn - sent[0])} ms before the graph was drawn`);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

/** The graph drawn, as placed: each block's position and classes, each edge's route and classes. */
function drawnGraph(page) {
  return page.evaluate(() => {
    const cy = window.__qm_cy;
    const round = (v) => (Array.isArray(v) ? v.map(round) : typeof v === 'number' ? Math.round(v * 100) / 100 : v);
    return {
      nodes: cy.nodes().map((n) => [n.id(), round(n.position('x')), round(n.position('y')), n.classes().sort().join(' ')]),
      edges: cy.edges().map((e) => [e.id(), ...['segw', 'segd', 'se', 'te'].map((k) => round(e.data(k)) ?? null), e.classes().sort().join(' ')]),
    };
  });
}

test('once the engine is ready the view one level deeper is laid out ahead, and going deeper draws it as its own layout would, without another', async () => {
  // 66 blocks, three of them drawn at depth 0; at depth 1, 66 blocks and 98 edges.
  const ws = wide(20);
  try {
    const ahead = await openPage(browser, ws.scanPage(), { init: countFrames, layout: { warmUpBlocks: 50 } });
    await ahead.page.mouse.move(300, 300);
    await ahead.page.waitForFunction(() => window.__qm_app.timings.ahead !== null, null, { timeout: 60000 });
    const laidOut = await ahead.page.evaluate(() => window.__qm_layouts);
    await rerun(ahead.page, () => ahead.page.evaluate(() => window.__qm_app.setDepth(1)));
    assert.deepEqual(await cyCount(ahead.page), [66, 98]);
    assert.equal(await ahead.page.evaluate(() => window.__qm_layouts), laidOut, 'the deeper view was laid out again');
    // Put into its canvas ahead too: drawing it only placed its blocks and edges.
    assert.deepEqual(await ahead.page.evaluate(() => [window.__qm_app.timings.run.reused, 'place' in window.__qm_app.timings.run.show]), [true, true]);
    // The same view on a page that lays nothing out ahead.
    const plain = await openPage(browser, ws.scanPage());
    await rerun(plain.page, () => plain.page.evaluate(() => window.__qm_app.setDepth(1)));
    assert.deepEqual(await drawnGraph(ahead.page), await drawnGraph(plain.page));
    assert.deepEqual([...ahead.problems, ...plain.problems], []);
  } finally {
    ws.remove();
  }
});

test('the deeper view asked for while it is laid out ahead is laid out once', async () => {
  const ws = wide(20);
  try {
    const { page, problems } = await openPage(browser, ws.scanPage(), { init: recordLayouts, layout: { warmUpBlocks: 50 } });
    await page.mouse.move(300, 300);
    // The readying worker is sent the deeper view after its made-up graphs.
    await page.waitForFunction(() => window.__qm_sent.some((sent) => sent.length > 1 && sent.at(-1) === 'real'), null, { timeout: 60000 });
    const readying = (await page.evaluate(() => window.__qm_sent))[1];
    assert.ok(readying.length >= 3, `${readying.length - 1} made-up graphs`);
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    assert.deepEqual(await cyCount(page), [66, 98]);
    // Back to depth 0 and on to 1 draws what was drawn; nothing else is laid out.
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(0)));
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    await page.waitForTimeout(300);
    assert.deepEqual(await page.evaluate(() => window.__qm_sent), [['real'], [...Array(readying.length - 1).fill('warm'), 'real']]);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});
