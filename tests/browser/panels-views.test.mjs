// Views panel: built-in views, a view saved in memory, changes kept as "Modified" when
// leaving a view and restored on coming back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, rerun } from './browser.mjs';
import { Workspace, openPanel } from './panels-fixture.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

test('views are saved, keep their unsaved changes and are restored', async () => {
  const ws = new Workspace().crate('ui', { view: ['use core::logic::L;'] }).crate('core', { logic: [] });
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    await openPanel(page, 'Views', 'views-panel');
    assert.match(await page.getByTestId('views-panel').innerText(), /Kept until you reload: this app can't store views\./);
    assert.deepEqual(await page.getByTestId('view-name').allInnerTexts(), ['Between packages', 'Within packages']);
    const view = (name) => page.getByTestId('view').filter({ has: page.getByTestId('view-name').getByText(name, { exact: true }) });
    const state = () =>
      page.evaluate(() => {
        const v = window.__qm_app.view;
        return { depth: v.depth, local: v.edges.local, cross: v.edges.crossPackages, hidden: [...v.deselected] };
      });

    await rerun(page, () => view('Between packages').getByTestId('view-name').click());
    assert.deepEqual(await state(), { depth: 1, local: false, cross: true, hidden: [] });

    // A change marks the active view; saving it as a new view (empty name) leaves the
    // change with "Between packages".
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(2)));
    assert.equal(await view('Between packages').getByTestId('view-modified').count(), 1);
    await page.getByTestId('view-save').click();
    await page.getByRole('status').filter({ hasText: 'View "View 1" saved (in memory only)' }).waitFor();
    assert.deepEqual(await page.getByTestId('view-name').allInnerTexts(), ['Between packages', 'Within packages', 'View 1']);
    assert.equal(await view('View 1').getByTestId('view-modified').count(), 0);
    assert.equal(await view('Between packages').getByTestId('view-modified').count(), 1);

    // Leave View 1 for "Within packages", change that, and come back: View 1 is as saved.
    await rerun(page, () => view('Within packages').getByTestId('view-name').click());
    assert.deepEqual(await state(), { depth: 1, local: true, cross: false, hidden: [] });
    await rerun(page, () => page.evaluate(() => window.__qm_app.hide(['ui'])));
    await rerun(page, () => view('View 1').getByTestId('view-name').click());
    assert.deepEqual(await state(), { depth: 2, local: false, cross: true, hidden: [] });
    assert.equal(await view('Within packages').getByTestId('view-modified').count(), 1);

    // Back to "Within packages": its unsaved state (ui hidden) returns.
    await rerun(page, () => view('Within packages').getByTestId('view-name').click());
    assert.deepEqual(await state(), { depth: 1, local: true, cross: false, hidden: ['["ui"]'] });
    assert.equal(await view('Within packages').getByTestId('view-modified').count(), 1);
    // And "Between packages" still has the depth it was left with.
    await rerun(page, () => view('Between packages').getByTestId('view-name').click());
    assert.deepEqual(await state(), { depth: 2, local: false, cross: true, hidden: [] });
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});
