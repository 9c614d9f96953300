// Dependencies panel: the structure matrix up to 60 connected blocks, the notice above,
// capped cell counts and the evidence behind a cell.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './browser.mjs';
import { Workspace, openPanel } from './panels-fixture.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

/** A chain of `n` crates, p0 -> p1 -> ... ; p0 uses p1 through 150 distinct items. */
function chain(n) {
  const ws = new Workspace();
  for (let i = 0; i < n; i++) {
    const name = `p${i}`;
    if (i + 1 === n) ws.crate(name, { m: [] });
    else if (i === 0) ws.crate(name, { m: Array.from({ length: 150 }, (_, k) => `use p1::m::Item${k};`) });
    else ws.crate(name, { m: [`use p${i + 1}::m::M;`] });
  }
  return ws;
}

test('the matrix shows 60 connected blocks, with 99+ for a cell of 150 imports', async () => {
  const ws = chain(60);
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    await openPanel(page, 'Dependencies', 'dependencies-panel');
    const matrix = page.getByTestId('matrix');
    await matrix.waitFor();
    assert.equal(await page.getByTestId('matrix-row').count(), 60);
    assert.equal(await page.getByTestId('matrix-notice').count(), 0);
    const cells = await page.getByTestId('matrix-cell').allInnerTexts();
    assert.equal(cells.length, 59);
    assert.deepEqual(cells.filter((c) => c === '99+'), ['99+']);
    assert.ok(cells.filter((c) => c !== '99+').every((c) => c === '1'), cells.join(','));

    assert.equal(
      await page.getByTestId('matrix-legend').innerText(),
      'Rows depend on columns. Entries left of the diagonal run against the direction.',
    );
    // Dependency order of a chain puts every entry right of the diagonal: p0 first.
    const rows = await page.getByTestId('matrix-row').allInnerTexts();
    assert.match(rows[0], /^1 p0$/);
    assert.match(rows[59], /^60 p59$/);

    // The heavy cell opens its evidence: the 150 imports under their source module.
    await page.getByTestId('matrix-cell').filter({ hasText: '99+' }).click();
    const evidence = page.getByTestId('edge-evidence');
    // The imports load after the panel opens ("Loading the imports…" meanwhile).
    await evidence.getByText('use p1::m::Item149;').first().waitFor();
    const text = await evidence.innerText();
    assert.match(text, /p0 → p1/);
    assert.match(text, /use p1::m::Item149;/);
    assert.match(text, /m\.rs:150/);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('61 connected blocks give the notice instead of the matrix; the list still works', async () => {
  const ws = chain(61);
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    await openPanel(page, 'Dependencies', 'dependencies-panel');
    const notice = page.getByTestId('matrix-notice');
    await page.getByTestId('show-matrix').click();
    assert.equal(
      await notice.innerText(),
      'The graph shows 61 connected blocks, too many for the matrix here. Lower the depth or collapse nodes, or use the list.',
    );
    assert.equal(await page.getByTestId('matrix').count(), 0);
    await page.getByTestId('show-list').click();
    const rows = await page.getByTestId('dependency-row').allInnerTexts();
    assert.equal(rows.length, 60);
    // Heaviest first.
    assert.match(rows[0], /p0 → p1\s+150/);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});
