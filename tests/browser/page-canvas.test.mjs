// The graph as a reader sees it, on pages written by the executable and opened from
// file:// in headless chromium: the opening view and its zoom, edges along their
// routes, the zoom controls, resizing, the legend and the keyboard; and the canvas
// drawing as the canvas library would: its order, dashes along routes and restyling.
// Every page must stay off the network and log no console error.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { ROOT, graphOf, launchBrowser, openPage, rerun, setDepth } from './browser.mjs';
import { TANGLED_RUST, scanPage, tempDir, writeFiles } from './fixtures.mjs';
import { edgeCrossings, labelHeights } from './measure.mjs';
import { cargoWorkspaceFiles } from '../../bench/page_workspace.mjs';
import { wide } from './large-fixture.mjs';
import { KEPT_STYLE_VALUES } from '../../page/src/lib/render-loop.js';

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
    // The canvas may take its new size a moment before the page moves the view for it.
    const kept = (m) => Math.abs(m.x - before.x) <= 1 && Math.abs(m.y - before.y) <= 1 && m.zoom === before.zoom;
    let after = await middle();
    for (let tries = 0; !kept(after) && tries < 50; tries++) {
      await page.waitForTimeout(100);
      after = await middle();
    }
    assert.ok(kept(after), `${JSON.stringify(before)} ${JSON.stringify(after)}`);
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
  await page.evaluate(() => {
    window.__qm_cy.nodes('.package').first().select();
  });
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
  await page.evaluate(() => {
    window.__qm_cy.nodes().first().emit('tap');
  });
  await menu.waitFor();
  await page.keyboard.press('Escape');
  assert.equal(await menu.count(), 0);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the layout is told the size of each block as the canvas measures it, though one block of each kind is measured', async () => {
  const page = await browser.context.newPage();
  try {
    await page.setContent('<div id="canvas" style="width: 600px; height: 400px"></div>');
    const require = createRequire(join(ROOT, 'page', 'package.json'));
    await page.addScriptTag({ path: require.resolve('cytoscape/dist/cytoscape.min.js') });
    const canvasModule = readFileSync(join(ROOT, 'page', 'src', 'lib', 'canvas.js'), 'utf8');
    await page.addScriptTag({ type: 'module', content: `${canvasModule}\nwindow.__canvas = { graphStyle, blockSizes, measuredSize };` });
    await page.waitForFunction(() => window.__canvas);
    const seen = await page.evaluate(async () => {
      const { graphStyle, blockSizes, measuredSize } = window.__canvas;
      const cy = cytoscape({ container: document.getElementById('canvas'), style: graphStyle() });
      const names = ['a', 'WWWWWWWWWW', 'iiii', 'ünïcödé 名前', 'x'.repeat(300), 'with  spaces', '🦀 crab', 'عربي', '', 'two\nlines', undefined];
      const kinds = [
        ['', false],
        ['', true],
        ['package', false],
        ['package', true],
        ['workspace', false],
        ['layer', false],
      ];
      const nodes = [];
      const boxes = new Set();
      for (const [classes, expandable] of kinds)
        for (const box of [false, true])
          names.forEach((name, i) => {
            const id = `${classes}.${expandable}.${box}.${i}`;
            if (box) boxes.add(id);
            nodes.push({ data: { id, name, expandable, loc: i }, classes });
          });
      let measuredCount = 0;
      const measure = async (list) => {
        measuredCount += list.length;
        cy.elements().remove();
        cy.add(list.map((n) => ({ group: 'nodes', data: Object.fromEntries(Object.entries(n.data).filter(([, v]) => v !== undefined)), classes: n.classes })));
        const sizes = new Map();
        const labels = new Map();
        cy.nodes().forEach((n) => (boxes.has(n.id()) ? labels : sizes).set(n.id(), measuredSize(n, boxes.has(n.id()))));
        return { sizes, labels };
      };
      const sized = await blockSizes(nodes, boxes, measure);
      const byKind = measuredCount;
      const each = await measure(nodes);
      const differ = [];
      for (const n of nodes) {
        const of = boxes.has(n.data.id) ? 'labels' : 'sizes';
        const [a, b] = [sized[of].get(n.data.id), each[of].get(n.data.id)];
        if (JSON.stringify(a) !== JSON.stringify(b)) differ.push(`${n.data.id}: ${JSON.stringify(a)} against ${JSON.stringify(b)}`);
      }
      const superseded = await blockSizes(nodes, boxes, async () => null);
      return { nodes: nodes.length, byKind, differ, superseded, wide: each.sizes.get('.false.false.4').w > each.sizes.get('.false.false.0').w + 1000 };
    });
    assert.deepEqual(seen.differ, []);
    assert.ok(seen.wide, 'a long label widens its block');
    // One block of each kind and each block whose label is empty or of two lines.
    assert.equal(seen.byKind, 12 + 12 * 3);
    assert.ok(seen.nodes > 100);
    assert.equal(seen.superseded, null);
  } finally {
    await page.close();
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

test('each edge is drawn along its own route, though the canvas library hashes two of them alike', async () => {
  const ws = wide(4);
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    const read = await page.evaluate((limit) => {
      const cy = window.__qm_cy;
      // Two routes' weights of one 32-bit hash in the library's keeping of style values.
      const [a, b] = [
        [0.008, 1.117, 0.625],
        [0.102, 0.124, 0.25],
      ];
      const style = cy.style();
      const library = [a, b].map((w) => style.libraryParse('segment-weights', w, false, 'mapping').value);
      const [first, second] = cy.edges('.routed');
      first.data({ segw: a, segd: [0, 0, 0] });
      second.data({ segw: b, segd: [0, 0, 0] });
      const drawn = [first, second].map((e) => e.pstyle('segment-weights').value);
      // The values kept stay bounded, however many routes come.
      for (let i = 0; i <= limit; i++) style.parse('segment-weights', [i / limit], false, 'mapping');
      return { library, drawn, kept: style.qmParsed.size };
    }, KEPT_STYLE_VALUES);
    // The library reads the second as the first: the fixture holds such a pair.
    assert.deepEqual(read.library, [
      [0.008, 1.117, 0.625],
      [0.008, 1.117, 0.625],
    ]);
    assert.deepEqual(read.drawn, [
      [0.008, 1.117, 0.625],
      [0.102, 0.124, 0.25],
    ]);
    assert.ok(read.kept <= KEPT_STYLE_VALUES, `${read.kept}`);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});
