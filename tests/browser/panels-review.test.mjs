// Review panel on a changes page: the four lists under their headings.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, openPage } from './browser.mjs';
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
