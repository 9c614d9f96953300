// Pages written by the executable, opened from file:// in headless chromium: the graph
// the page draws for a workspace, how the depth and collapsing change it, group tabs,
// review mode and pages without usable data. Every page must stay off the network and
// log no console error.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { graphOf, launchBrowser, openPage, rerun, setDepth } from './browser.mjs';
import { RUST_AND_JAVASCRIPT, TANGLED_RUST, changesPage, git, replaceData, scanPage, tempDir, writeFiles } from './fixtures.mjs';
import { Workspace, openPanel } from './panels-fixture.mjs';

let browser;
let tmp;
before(async () => {
  browser = await launchBrowser();
  tmp = tempDir();
});
after(async () => {
  await browser?.close();
  tmp?.remove();
});

function workspace(name, files) {
  const dir = join(tmp.dir, name);
  writeFiles(dir, files);
  return dir;
}

const blocks = (graph) => graph.nodes.filter((n) => n.type !== 'Layer').map((n) => n.path).sort();
const edgeKeys = (graph, pick = () => true) => graph.edges.filter(pick).map((e) => e.key).sort();

/** Opens a block's menu the way a tap does, then picks an entry. */
async function menuAction(page, path, entry) {
  await page.evaluate((p) => {
    const node = window.__qm_cy.nodes().filter((n) => n.data('module_path') === p);
    node.emit('tap');
  }, path);
  await rerun(page, () => page.getByRole('menuitem', { name: entry, exact: true }).click());
}

test('a scan page draws blocks, layers, tangle, violation and rule edges', async () => {
  const dir = workspace('tangled', TANGLED_RUST);
  const file = scanPage(dir, join(tmp.dir, 'tangled.html'));
  const { page, problems } = await openPage(browser, file);
  assert.equal(await page.title(), 'QuillMesh — dependency graph');

  const graph = await graphOf(page);
  assert.deepEqual(blocks(graph), ['alpha', 'beta', 'gamma']);
  // The canvas fills its area and draws the blocks inside it: a model without a visible
  // drawing would pass every other check here.
  const box = await page.getByTestId('graph').boundingBox();
  assert.ok(box.width > 200 && box.height > 200, `canvas is ${box.width}x${box.height}`);
  const rendered = await page.evaluate(() => window.__qm_cy.nodes().map((n) => n.renderedBoundingBox()));
  for (const r of rendered) assert.ok(r.y1 >= 0 && r.y2 <= box.height + 1 && r.h > 0, JSON.stringify(r));
  // The packages sit in the boxes of the layers the configuration gives them.
  const layerOf = Object.fromEntries(graph.nodes.map((n) => [n.path, n.parent]));
  assert.deepEqual([layerOf.alpha, layerOf.beta, layerOf.gamma], ['base', 'base', 'top']);
  assert.deepEqual(edgeKeys(graph, (e) => e.circular), ['alpha -> beta', 'beta -> alpha']);
  assert.deepEqual(edgeKeys(graph, (e) => e.violation), ['gamma -> alpha']);
  assert.ok(graph.edges.find((e) => e.violation).classes.includes('violation'));
  assert.deepEqual(edgeKeys(graph, (e) => e.allowed), ['base -> base']);
  assert.equal(await page.getByTestId('depth-label').innerText(), 'Packages only');

  // "Show groups" off: no layer boxes and no rule edges; "Show groups only": the layer diagram.
  const groups = page.getByRole('checkbox', { name: 'Show groups', exact: true });
  const groupsOnly = page.getByRole('checkbox', { name: 'Show groups only' });
  await rerun(page, () => groups.uncheck());
  let plain = await graphOf(page);
  assert.deepEqual(plain.nodes.filter((n) => n.type === 'Layer'), []);
  assert.deepEqual(edgeKeys(plain, (e) => e.allowed), []);
  assert.equal(await groupsOnly.isDisabled(), true);
  await rerun(page, () => groups.check());
  await rerun(page, () => groupsOnly.check());
  plain = await graphOf(page);
  assert.deepEqual(plain.nodes.map((n) => `${n.type} ${n.path}`).sort(), ['Layer base', 'Layer top']);
  assert.ok(plain.edges.some((e) => e.key === 'top -> base' && e.violation), edgeKeys(plain).join(', '));
  assert.deepEqual(problems, []);
  await page.close();
});

test('a failing module call is shown in the page, not read as "no findings"', async () => {
  const dir = workspace('failing', TANGLED_RUST);
  const file = scanPage(dir, join(tmp.dir, 'failing.html'));
  // A configuration the module cannot read: validation fails, the graph is still drawn.
  const html = readFileSync(file, 'utf8');
  const data = JSON.parse(html.match(/<script id="qm-data" type="application\/json">([^<]*)<\/script>/)[1]);
  data.config.layers = 'not a list';
  replaceData(file, JSON.stringify(data));
  const { page, problems } = await openPage(browser, file);
  const alert = page.getByTestId('analysis-error');
  assert.match(await alert.innerText(), /^validate_workspace_wasm failed: ./);
  assert.deepEqual(blocks(await graphOf(page)), ['alpha', 'beta', 'gamma']);
  assert.equal(await page.evaluate(() => window.__qm_app.tangles), null);
  // The failure is also logged, and nothing else is.
  assert.equal(problems.length, 1, problems.join('\n'));
  assert.match(problems[0], /^console error: QuillMesh: validate_workspace_wasm:/);
  await page.close();
});

test('the depth slider opens levels; collapsing one block keeps the others open', async () => {
  const dir = workspace('depth', TANGLED_RUST);
  const file = scanPage(dir, join(tmp.dir, 'depth.html'));
  const { page, problems } = await openPage(browser, file);
  const modules = ['alpha::api', 'alpha::lib', 'alpha::store', 'beta::api', 'beta::lib', 'gamma::lib', 'gamma::ui'];

  await setDepth(page, 1);
  let graph = await graphOf(page);
  assert.deepEqual(blocks(graph), ['alpha', 'beta', 'gamma', ...modules].sort());
  assert.equal(await page.getByTestId('depth-label').innerText(), 'Top-Level Modules');
  assert.deepEqual(edgeKeys(graph, (e) => e.circular), ['alpha::api -> beta::api', 'beta::api -> alpha::store']);
  assert.deepEqual(edgeKeys(graph, (e) => e.violation), ['gamma::ui -> alpha::api']);

  await menuAction(page, 'alpha', 'Collapse');
  graph = await graphOf(page);
  assert.deepEqual(blocks(graph), ['alpha', 'beta', 'beta::api', 'beta::lib', 'gamma', 'gamma::lib', 'gamma::ui']);
  assert.equal(await page.getByTestId('depth-label').innerText(), 'Mixed');
  // The references into the closed block now end at it.
  assert.ok(edgeKeys(graph).includes('gamma::ui -> alpha'), edgeKeys(graph).join(', '));

  await menuAction(page, 'alpha', 'Expand');
  assert.deepEqual(blocks(await graphOf(page)), ['alpha', 'beta', 'gamma', ...modules].sort());

  await menuAction(page, 'beta', 'Hide');
  graph = await graphOf(page);
  assert.ok(!blocks(graph).some((p) => p.startsWith('beta')));
  assert.ok(!edgeKeys(graph).some((k) => k.includes('beta')));

  await setDepth(page, 0);
  assert.equal(await page.getByTestId('depth-label').innerText(), 'Packages only');
  assert.deepEqual(blocks(await graphOf(page)), ['alpha', 'gamma']);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the depth label reads Mixed once a tangle or a search hit opened blocks', async () => {
  // Two modules of core use each other: a tangle inside a package, closed at depth 0.
  const ws = new Workspace().crate('core', { a: ['use crate::b::B;'], b: ['use crate::a::A;'], store: [] }).crate('app', { main: ['use core::a::A;'] });
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    const label = () => page.getByTestId('depth-label').innerText();
    assert.equal(await label(), 'Packages only');
    await openPanel(page, 'Tangles', 'tangles-panel');
    await rerun(page, () => page.getByTestId('tangle-card').first().locator('button').first().click());
    assert.deepEqual(await page.evaluate(() => [...window.__qm_app.view.expanded]), ['["core"]']);
    assert.equal(await label(), 'Mixed');
    await setDepth(page, 0);
    assert.equal(await label(), 'Packages only');
    await openPanel(page, 'Components', 'components-panel');
    await page.getByTestId('components-search').fill('store');
    await rerun(page, () => page.locator('[data-testid=component-row] button.font-semibold').first().click());
    assert.equal(await label(), 'Mixed');
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    ws.remove();
  }
});

test('a scan of two languages has one tab per language', async () => {
  const dir = workspace('mixed', RUST_AND_JAVASCRIPT);
  const file = scanPage(dir, join(tmp.dir, 'mixed.html'));
  const { page, problems } = await openPage(browser, file);
  const tabs = page.getByTestId('workspace-tabs').getByRole('tab');
  assert.deepEqual(await tabs.allInnerTexts(), ['Rust', 'JavaScript']);
  assert.equal(await tabs.nth(0).getAttribute('aria-selected'), 'true');
  assert.deepEqual(blocks(await graphOf(page)), ['engine', 'engine::core', 'engine::lib']);

  await rerun(page, () => tabs.nth(1).click());
  assert.equal(await tabs.nth(1).getAttribute('aria-selected'), 'true');
  assert.ok(blocks(await graphOf(page)).includes('web'));
  assert.ok(!blocks(await graphOf(page)).some((p) => p.startsWith('engine')));
  assert.deepEqual(problems, []);
  await page.close();
});

test('a changes page opens in review mode with the statuses of blocks and edges', async () => {
  const repo = workspace('repo', TANGLED_RUST);
  git(repo, 'init', '-q', '-b', 'main');
  git(repo, 'add', '-A');
  git(repo, 'commit', '-q', '-m', 'base');
  // The working tree adds a module to gamma that uses beta, and drops gamma's use of alpha.
  writeFiles(repo, {
    'gamma/src/lib.rs': 'pub mod ui;\npub mod report;\n',
    'gamma/src/report.rs': 'use beta::api::Thing;\n',
    'gamma/src/ui.rs': 'pub fn draw() {}\n',
  });
  const file = changesPage(repo, join(tmp.dir, 'changes.html'), ['--base', 'main']);
  const { page, problems } = await openPage(browser, file);
  assert.equal(await page.title(), 'QuillMesh — structural changes');
  assert.equal(await page.getByTestId('review-label').innerText(), 'main → working tree');

  const graph = await graphOf(page);
  const status = (n) => n.classes.find((c) => c.startsWith('review-'));
  const nodeStatus = Object.fromEntries(graph.nodes.filter(status).map((n) => [n.path, status(n)]));
  // The changed module is revealed at start: its package is opened for it.
  assert.equal(nodeStatus['gamma::report'], 'review-added');
  assert.ok(graph.edges.some((e) => e.key === 'gamma::report -> beta::api' && e.classes.includes('review-added')), edgeKeys(graph).join(', '));
  assert.ok(graph.edges.some((e) => e.key.startsWith('gamma::ui -> alpha') && e.classes.includes('review-removed')), edgeKeys(graph).join(', '));
  // Review colours are not mixed with tangle colours.
  assert.deepEqual(edgeKeys(graph, (e) => e.circular), []);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a page without usable data shows the no-data sentence', async () => {
  const dir = workspace('nodata', RUST_AND_JAVASCRIPT);
  const file = scanPage(dir, join(tmp.dir, 'nodata.html'));
  const sentence = 'No data in this page. Generate it with quillmesh scan --html or quillmesh changes --html.';
  for (const text of ['{"workspace": {"roots": [', '__QM_' + 'DATA__', '', '{"config": null}']) {
    replaceData(file, text);
    const { page, problems } = await openPage(browser, file, { waitForGraph: false });
    assert.equal((await page.getByTestId('no-data').innerText()).replace(/\s+/g, ' '), sentence, text);
    assert.equal(await page.locator('code').count(), 2);
    assert.deepEqual(problems, [], text);
    await page.close();
  }
});
