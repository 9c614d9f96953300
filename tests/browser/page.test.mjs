// Pages written by the executable, opened from file:// in headless chromium: the graph
// the page draws for a workspace, how the depth and collapsing change it, group tabs,
// review mode and pages without usable data. Every page must stay off the network and
// log no console error.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { graphOf, launchBrowser, openPage, rerun } from './browser.mjs';
import { RUST_AND_JAVASCRIPT, TANGLED_RUST, changesPage, git, replaceData, scanPage, tempDir, writeFiles } from './fixtures.mjs';
import { edgeCrossings, labelHeights } from './measure.mjs';
import { cargoWorkspaceFiles } from '../../bench/page_workspace.mjs';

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

async function setDepth(page, depth) {
  await rerun(page, () =>
    page.locator('[data-testid=depth-slider]').evaluate((el, d) => {
      el.value = String(d);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }, depth),
  );
}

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

// How the view shows the graph: zoom, whether all of it lies in view, and where the
// package holding the most blocks (then the most lines) is: by how far it misses the
// place the opening view gives it, its middle in the middle of the canvas, or its top
// 30 px down when it is too high for the canvas.
function viewOf(page) {
  return page.evaluate(() => {
    const cy = window.__qm_cy;
    const whole = cy.elements().renderedBoundingBox();
    const size = (n) => n.descendants().length * 1e9 + (n.data('loc') ?? 0);
    const box = cy.nodes('.package').max(size).ele.renderedBoundingBox();
    const across = Math.abs((box.x1 + box.x2) / 2 - cy.width() / 2);
    const down = Math.abs(box.h <= cy.height() - 60 ? (box.y1 + box.y2) / 2 - cy.height() / 2 : box.y1 - 30);
    return {
      zoom: cy.zoom(),
      width: cy.width(),
      whole: whole.x1 >= 0 && whole.y1 >= 0 && whole.x2 <= cy.width() && whole.y2 <= cy.height(),
      largestMissed: Math.max(across, down),
    };
  });
}

test('a large graph opens readable on its largest package, every edge along its route; zoom controls, resizing and the side panel', async () => {
  // The workspace of the page benchmarks: ten crates in tiers, at depth 1 170 blocks
  // and 270 edges, many of them reaching past the tier below.
  const dir = workspace('tiers', cargoWorkspaceFiles(10, 15));
  const file = scanPage(dir, join(tmp.dir, 'tiers.html'));
  const { page, problems } = await openPage(browser, file);
  try {
    // The packages alone fit, readable, and no edge passes through a package.
    assert.equal((await viewOf(page)).whole, true);
    assert.deepEqual((await edgeCrossings(page)).crossing, []);

    await setDepth(page, 1);
    let view = await viewOf(page);
    assert.equal(view.zoom, 0.75, JSON.stringify(view));
    assert.ok(view.largestMissed < 2, JSON.stringify(view));
    const labels = await labelHeights(page);
    assert.ok(labels.heights.length > 5 && labels.median >= 9, JSON.stringify(labels));
    const { total, crossing } = await edgeCrossings(page);
    assert.ok(total > 200, `${total} edges`);
    assert.deepEqual(crossing, []);
    // Each edge is drawn along the route the layout gave it.
    assert.equal(await page.evaluate(() => window.__qm_cy.edges().filter((e) => !e.source().same(e.target()) && !e.hasClass('routed')).length), 0);

    // The controls: in and out by steps, then the whole graph.
    const near = (a, b) => Math.abs(a - b) < 1e-9;
    await page.getByTestId('zoom-in').click();
    assert.ok(near((await viewOf(page)).zoom, 0.75 * 1.25));
    await page.getByTestId('zoom-out').click();
    await page.getByTestId('zoom-out').click();
    assert.ok(near((await viewOf(page)).zoom, 0.75 / 1.25));
    await page.getByTestId('zoom-fit').click();
    view = await viewOf(page);
    assert.ok(view.whole && view.zoom < 0.75, JSON.stringify(view));

    // Drawn afresh, the view is the page's again: a smaller window and the side panel
    // closing each set it anew for the canvas's new size.
    await setDepth(page, 0);
    await setDepth(page, 1);
    await page.setViewportSize({ width: 800, height: 600 });
    await page.waitForFunction(() => window.__qm_cy.width() < 800);
    const onLargest = async () => (await viewOf(page)).largestMissed < 2;
    for (let tries = 0; !(await onLargest()) && tries < 50; tries++) await page.waitForTimeout(100);
    view = await viewOf(page);
    assert.ok(view.zoom === 0.75 && view.largestMissed < 2, JSON.stringify(view));
    const narrow = view.width;
    await page.locator('[role="tablist"][aria-label="Panels"] button[title="Summary"]').click();
    await page.waitForFunction((w) => window.__qm_cy.width() > w + 100, narrow);
    for (let tries = 0; !(await onLargest()) && tries < 50; tries++) await page.waitForTimeout(100);
    assert.ok(await onLargest(), JSON.stringify(await viewOf(page)));
    assert.ok((await labelHeights(page)).median >= 9);

    // Once the reader moved the view, a new size keeps what is in the middle of it.
    await page.getByTestId('zoom-in').click();
    const middle = () => page.evaluate(() => {
      const cy = window.__qm_cy;
      const e = cy.extent();
      return { x: Math.round((e.x1 + e.x2) / 2), y: Math.round((e.y1 + e.y2) / 2), zoom: cy.zoom() };
    });
    const before = await middle();
    await page.setViewportSize({ width: 1100, height: 700 });
    await page.waitForFunction((w) => window.__qm_cy.width() > w, narrow);
    const after = await middle();
    assert.ok(Math.abs(after.x - before.x) <= 1 && Math.abs(after.y - before.y) <= 1 && after.zoom === before.zoom, `${JSON.stringify(before)} ${JSON.stringify(after)}`);
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
  }
});

test('the legend names the colours the graph draws with', async () => {
  // With a plain dependency inside beta, which the rules allow, besides the tangle, the
  // violation and the rule.
  const dir = workspace('legend', { ...TANGLED_RUST, 'beta/src/lib.rs': 'pub mod api;\npub mod util;\n', 'beta/src/util.rs': 'use crate::api::Thing;\n' });
  const file = scanPage(dir, join(tmp.dir, 'legend.html'));
  const { page, problems } = await openPage(browser, file);
  const legend = async (kind, key) => page.getByTestId(`legend-${kind}`).and(page.locator(`[data-key="${key}"]`)).getAttribute('data-colour');
  // The colour the canvas gives an edge or a block, as the same #rrggbb the legend holds.
  const drawn = (selector, property) =>
    page.evaluate(
      ([s, p]) => {
        const [r, g, b] = window.__qm_cy.$(s).first().style(p).match(/\d+/g).map(Number);
        return `#${[r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('')}`;
      },
      [selector, property],
    );
  assert.equal(await legend('edge', 'tangle'), await drawn('edge[?is_circular]', 'line-color'));
  assert.equal(await legend('edge', 'violation'), await drawn('edge[?is_violation]', 'line-color'));
  assert.equal(await legend('edge', 'allowed'), await drawn('edge[?is_allowed]', 'line-color'));
  assert.equal(await legend('block', 'package'), await drawn('node.package', 'border-color'));
  assert.equal(await legend('block', 'layer'), await drawn('node.layer', 'border-color'));
  await page.evaluate(() => window.__qm_cy.nodes('.package').first().select());
  assert.equal(await legend('block', 'selected'), await drawn('node:selected', 'border-color'));
  // What the legend says of dashes and double borders is what the canvas draws.
  assert.deepEqual(await page.getByTestId('legend-edge').allInnerTexts(), [
    'Dependency', 'From a closed block (dashed)', 'In a tangle', 'Breaks a rule', 'Allowed by a rule', 'Highlighted',
  ]);
  assert.equal(await page.evaluate(() => window.__qm_cy.nodes('[?expandable]').first().style('border-style')), 'double');
  assert.equal(await page.evaluate(() => window.__qm_cy.edges('.propagated-dependency').first().style('line-style')), 'dashed');
  // The modules' own edges, between blocks that are drawn: the plain dependency.
  await setDepth(page, 1);
  assert.equal(await legend('edge', 'dependency'), await drawn('edge[!is_circular][!is_violation][!is_allowed]', 'line-color'));
  assert.deepEqual(problems, []);
  await page.close();
});

test('the keyboard moves between blocks and opens the selected block\'s menu; Escape closes it', async () => {
  const dir = workspace('keys', TANGLED_RUST);
  const file = scanPage(dir, join(tmp.dir, 'keys.html'));
  const { page, problems } = await openPage(browser, file);
  const graph = page.getByTestId('graph');
  const selected = () => page.evaluate(() => window.__qm_cy.nodes(':selected').map((n) => n.data('module_path') ?? n.data('name')));
  const focused = () => page.evaluate(() => document.activeElement?.getAttribute('role') ?? document.activeElement?.dataset.testid);
  await graph.focus();
  // The first arrow selects the block in the middle of the view; each next one moves
  // the selection to a block that lies that way.
  await page.keyboard.press('ArrowRight');
  const first = await selected();
  assert.equal(first.length, 1);
  const x = () => page.evaluate(() => window.__qm_cy.nodes(':selected').position('x'));
  let at = await x();
  let moved = 0;
  for (const key of ['ArrowLeft', 'ArrowRight', 'ArrowRight', 'ArrowLeft']) {
    const before = await selected();
    await page.keyboard.press(key);
    const now = await x();
    if ((await selected())[0] !== before[0]) {
      moved++;
      assert.ok(key === 'ArrowLeft' ? now < at : now > at, `${key}: ${at} -> ${now}`);
    }
    assert.equal((await selected()).length, 1);
    at = now;
  }
  assert.ok(moved >= 2, `${moved} moves`);
  const chosen = await selected();

  // Enter opens the menu of the selected block, on its first entry; Escape closes it
  // and gives the graph the focus back.
  await page.keyboard.press('Enter');
  const menu = page.getByTestId('node-menu');
  await menu.waitFor();
  assert.match(await menu.innerText(), new RegExp(`^${chosen[0]}`));
  assert.equal(await focused(), 'menuitem');
  await page.keyboard.press('Escape');
  assert.equal(await menu.count(), 0);
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'graph');

  // From the keyboard alone: the menu key, down to "Hide", Enter.
  await page.keyboard.press('ContextMenu');
  await menu.waitFor();
  const items = await menu.getByRole('menuitem').allInnerTexts();
  for (let i = 0; i < items.indexOf('Hide'); i++) await page.keyboard.press('ArrowDown');
  await rerun(page, () => page.keyboard.press('Enter'));
  assert.ok(!blocks(await graphOf(page)).includes(chosen[0]), blocks(await graphOf(page)).join(', '));
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.testid), 'graph');

  // A menu opened by a click closes with Escape as well.
  await page.evaluate(() => window.__qm_cy.nodes().first().emit('tap'));
  await menu.waitFor();
  await page.keyboard.press('Escape');
  assert.equal(await menu.count(), 0);
  assert.deepEqual(problems, []);
  await page.close();
});
