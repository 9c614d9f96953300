// The page between the reader's actions: once it has drawn it rests, and the layout
// engine readies itself for larger graphs on the reader's first movement.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { comesToRest, countFrames, launchBrowser, openPage, rerun } from './browser.mjs';
import { cyCount, wide } from './large-fixture.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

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
