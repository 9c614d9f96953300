// Tangles panel: one card per tangle with its severity, loops and numbered cuts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, rerun } from './browser.mjs';
import { Workspace, openPanel } from './panels-fixture.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

// Modules `prefix`0 … `prefix`n-1 of one crate, each using the next; with `ring`, the
// last uses the first.
function chain(n, prefix, ring) {
  const mods = {};
  for (let m = 0; m < n; m++) {
    const next = m + 1 < n ? m + 1 : ring ? 0 : null;
    mods[`${prefix}${m}`] = next === null ? [] : [`use crate::${prefix}${next}::${prefix.toUpperCase()}${next};`];
  }
  return mods;
}

test('tangle cards: severity by size, kind, loops and cut texts', async () => {
  const ws = new Workspace()
    // Three crates in a ring: a package tangle of 3 (High).
    .crate('ring1', { m: ['use ring2::m::M;'] })
    .crate('ring2', { m: ['use ring3::m::M;'] })
    .crate('ring3', { m: ['use ring1::m::M;'] })
    // An edge away from the ring, in no tangle.
    .crate('user', { m: ['use five::a::A;'] })
    // Five modules in a ring inside one crate (Critical).
    .crate('five', {
      a: ['use crate::b::B;'],
      b: ['use crate::c::C;'],
      c: ['use crate::d::D;'],
      d: ['use crate::e::E;'],
      e: ['use crate::a::A;'],
    })
    // Two modules using each other (Medium); p imports two items in one statement.
    .crate('pair', { p: ['use crate::q::{Q, Q2};'], q: ['use crate::p::P;', 'pub struct Q2;'] })
    // Two loops, x <-> y through two imports each way and y <-> z: two cuts (High).
    .crate('tri', {
      x: ['use crate::y::Y;', 'use crate::y::Y2;'],
      y: ['use crate::x::X;', 'use crate::x::X2;', 'use crate::z::Z;'],
      z: ['use crate::y::Y;'],
    })
    // A ring of four whose every edge is one statement naming several items: the cut
    // counts the references as the command line does, not the statements.
    .crate('quad', {
      w: ['use crate::x::{A, B};'],
      x: ['use crate::y::{C, D, E};'],
      y: ['use crate::z::{F, G};'],
      z: ['use crate::w::{H, I, J};'],
    });
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    await openPanel(page, 'Tangles', 'tangles-panel');
    const cards = page.getByTestId('tangle-card');
    await cards.first().waitFor();
    assert.equal(await cards.count(), 5);

    const byTitle = {};
    for (let i = 0; i < 5; i++) {
      const card = cards.nth(i);
      byTitle[await card.getByTestId('tangle-title').innerText()] = {
        severity: await card.getByTestId('tangle-severity').innerText(),
        loops: await card.getByTestId('tangle-loops').innerText(),
        cuts: await card.getByTestId('cut-text').allInnerTexts(),
        cutBoxes: await card.getByTestId('tangle-cut').allInnerTexts(),
      };
    }
    assert.deepEqual(Object.keys(byTitle).sort(), [
      '2 members · module tangle',
      '3 members · module tangle',
      '3 members · package tangle',
      '4 members · module tangle',
      '5 members · module tangle',
    ]);
    assert.equal(byTitle['3 members · package tangle'].severity, 'High');
    assert.equal(byTitle['5 members · module tangle'].severity, 'Critical');
    assert.equal(byTitle['2 members · module tangle'].severity, 'Medium');

    const ring = byTitle['3 members · package tangle'];
    assert.equal(ring.loops, '1 loop');
    assert.ok(ring.cuts.length >= 1);
    for (const c of ring.cuts) assert.equal(c, 'resolves 1 of 1 loop · 1 import');
    assert.match(ring.cutBoxes[0], /^1\. /);
    assert.match(ring.cutBoxes[0], /crates\/ring\d\/src\/m\.rs:1 use ring\d::m::M;/);

    // One statement importing two items is two references, listed once.
    const pair = byTitle['2 members · module tangle'];
    const fromP = pair.cutBoxes.find((b) => b.includes('pair::p → pair::q'));
    if (fromP) {
      assert.match(fromP, /resolves 1 of 1 loop · 2 imports/);
      assert.equal(fromP.split('\n').filter((l) => l.includes('use crate::q::{Q, Q2};')).length, 1, fromP);
    }
    assert.deepEqual(pair.cuts, [fromP ? 'resolves 1 of 1 loop · 2 imports' : 'resolves 1 of 1 loop · 1 import']);

    // The cuts of the tangles of three members and more count what check-circles
    // counts: the same cuts, each with its number of references.
    const cli = [...ws.run(['check-circles']).matchAll(/- cut (\S+) → (\S+) — breaks (\d+) of (\d+) loops, (\d+) references?/g)].map(
      ([, from, to, broken, loops, refs]) => `${from} → ${to}: ${broken} of ${loops}, ${refs}`,
    );
    const shown = [];
    for (const [title, card] of Object.entries(byTitle)) {
      if (Number(title.split(' ')[0]) < 3) continue;
      card.cutBoxes.forEach((box, k) => {
        const ends = box.split('\n')[0].replace(/^\d+\. /, '');
        const [, broken, loops, refs] = /resolves (\d+) of (\d+) loops? · (\d+) imports?/.exec(card.cuts[k]);
        shown.push(`${ends}: ${broken} of ${loops}, ${refs}`);
      });
    }
    assert.equal(cli.length, 5, cli.join(' | '));
    assert.deepEqual(shown.sort(), cli.sort());
    const quad = byTitle['4 members · module tangle'];
    assert.deepEqual(quad.cuts, ['resolves 1 of 1 loop · 2 imports']);
    assert.equal(quad.cutBoxes[0].split('\n').filter((l) => /^crates\/quad\/src\/\w\.rs:1 use /.test(l)).length, 1, quad.cutBoxes[0]);

    const tri = byTitle['3 members · module tangle'];
    assert.equal(tri.severity, 'High');
    assert.equal(tri.loops, '2 loops');
    assert.deepEqual([...tri.cuts].sort(), ['resolves 1 of 2 loops · 1 import', 'resolves 1 of 2 loops · 2 imports']);
    assert.deepEqual(tri.cutBoxes.map((b) => b.slice(0, 3)), ['1. ', '2. ']);
    const twoImports = tri.cutBoxes.find((b) => b.includes('2 imports'));
    assert.match(twoImports, /tri::(x → tri::y|y → tri::x)/);
    assert.equal(twoImports.split('\n').filter((l) => /^crates\/tri\/src\/[xy]\.rs:\d+ use /.test(l)).length, 2);

    // Edge direction is animated on a graph this small, restyling its edges in every
    // frame; it is off while the restyling below is counted.
    await rerun(page, () => page.evaluate(() => window.__qm_app.setLayout({ animateEdges: false })));
    // Selecting a card highlights its members and edges in the graph.
    await cards.filter({ hasText: '3 members · package tangle' }).getByTestId('tangle-title').click();
    await page.waitForFunction(() => !window.__qm_app.busy && window.__qm_cy.edges('.qm-highlight').length === 3);
    const highlighted = await page.evaluate(() => window.__qm_cy.edges('.qm-highlight').map((e) => e.id()).sort());
    assert.ok(highlighted.length < (await page.evaluate(() => window.__qm_cy.edges().length)));
    // The highlight belongs to the panel: another panel starts from a clean graph. The
    // canvas restyles and redraws every element whose classes are touched (and what
    // touches those): only the edges whose marking changes may be, never all of them.
    await page.evaluate(() => {
      window.__qm_restyled = new Set();
      window.__qm_cy.on('style', (e) => window.__qm_restyled.add(e.target.id()));
    });
    await openPanel(page, 'Summary', 'summary-panel');
    assert.equal(await page.evaluate(() => window.__qm_cy.elements('.qm-highlight').length), 0);
    const restyledEdges = await page.evaluate(() => [...window.__qm_restyled].filter((id) => window.__qm_cy.$id(id).isEdge()).sort());
    assert.deepEqual(restyledEdges, highlighted);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('a selected tangle comes into view at a readable zoom; one too large for the view shows as many members as fit around its first, and says how many lie outside', async () => {
  // The largest package (which the page opens on), a ring of thirty modules too long to
  // read at once, and two modules using each other.
  const ws = new Workspace().crate('big', chain(40, 'b', false)).crate('ring', chain(30, 'r', true)).crate('pair', { x: ['use crate::y::Y;'], y: ['use crate::x::X;'] });
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    await openPanel(page, 'Tangles', 'tangles-panel');
    const cards = page.getByTestId('tangle-card');
    await cards.nth(1).waitFor();
    // Where the members are: each in the view whole or not, the zoom, and how many runs the page made.
    const seen = (paths) =>
      page.evaluate((paths) => {
        const cy = window.__qm_cy;
        const inView = (n) => {
          const b = n.renderedBoundingBox();
          return b.x1 >= 0 && b.y1 >= 0 && b.x2 <= cy.width() && b.y2 <= cy.height();
        };
        const nodes = cy.nodes().filter((n) => paths.includes(n.data('module_path')));
        return { drawn: nodes.length, inView: nodes.filter(inView).map((n) => n.data('module_path')).sort(), zoom: cy.zoom(), runs: window.__qm_app.runs };
      }, paths);
    // The view is far from every block before each selection.
    const away = () =>
      page.evaluate(() => {
        window.__qm_cy.viewport({ zoom: 1, pan: { x: 1e5, y: 1e5 } });
      });
    const runs = await page.evaluate(() => window.__qm_app.runs);

    await away();
    await cards.filter({ hasText: '2 members' }).getByTestId('tangle-title').click();
    await page.waitForFunction(() => window.__qm_cy.nodes('.qm-highlight').length === 2 && window.__qm_cy.pan().x < 1e4);
    const pair = await seen(['pair::x', 'pair::y']);
    assert.deepEqual(pair.inView, ['pair::x', 'pair::y'], JSON.stringify(pair));
    assert.ok(pair.zoom >= 0.75, JSON.stringify(pair));
    assert.equal(await page.getByTestId('tangle-outside').count(), 0);

    await away();
    await cards.filter({ hasText: '30 members' }).getByTestId('tangle-title').click();
    const outside = page.getByTestId('tangle-outside');
    await outside.waitFor();
    const ringPaths = Array.from({ length: 30 }, (_, m) => `ring::r${m}`);
    const ring = await seen(ringPaths);
    assert.equal(ring.drawn, 30);
    assert.ok(ring.zoom >= 0.75, JSON.stringify(ring));
    // The first member in view with the others that fit around it, the rest counted.
    assert.ok(ring.inView.includes('ring::r0') && ring.inView.length > 1 && ring.inView.length < 30, JSON.stringify(ring));
    assert.equal(
      await outside.innerText(),
      `${30 - ring.inView.length} members lie outside the view, ${ring.inView.length} in it: zoom out or pan to see them.`,
    );
    // Every member was drawn already: the view only moved.
    assert.equal(ring.runs, runs);

    // A depth that closes the ring's package draws none of its members: what was said
    // of the earlier graph is not said of this one, but that none is drawn. The tangle
    // stays selected.
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(0)));
    assert.equal((await seen(ringPaths)).drawn, 0);
    assert.equal(await outside.count(), 0);
    const ringCard = cards.filter({ hasText: '30 members' });
    assert.equal(await ringCard.and(page.locator('.ring-2')).count(), 1);
    const closed = page.getByTestId('tangle-closed');
    assert.equal(await closed.innerText(), 'The view draws none of its 30 members: select the tangle again to open the blocks they lie in.');
    // Selected again, it opens them and stays selected.
    await rerun(page, () => ringCard.getByTestId('tangle-title').click());
    assert.equal((await seen(ringPaths)).drawn, 30);
    assert.equal(await page.evaluate(() => window.__qm_cy.nodes('.qm-highlight').length), 30);
    assert.equal(await closed.count(), 0);
    assert.equal(await ringCard.and(page.locator('.ring-2')).count(), 1);
    // Drawn again, at the view the graph opens at: what is said is said of that view.
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    const again = await seen(ringPaths);
    assert.equal(again.drawn, 30);
    if (again.inView.length === 30) assert.equal(await outside.count(), 0);
    else assert.equal(await outside.innerText(), `${30 - again.inView.length} members lie outside the view, ${again.inView.length} in it: zoom out or pan to see them.`);
    assert.equal(await closed.count(), 0);
    // Hidden by the reader, its members are not drawn either; but selecting the tangle
    // again would open nothing, and the card does not say it would.
    await rerun(page, () => page.evaluate(() => window.__qm_app.hide(['ring'])));
    assert.equal((await seen(ringPaths)).drawn, 0);
    assert.equal(await closed.count(), 0);
    await rerun(page, () => page.evaluate(() => window.__qm_app.show(['ring'])));
    assert.equal((await seen(ringPaths)).drawn, 30);
    // Selected once more, with its members drawn, it is let go.
    await ringCard.getByTestId('tangle-title').click();
    await page.waitForFunction(() => window.__qm_cy.nodes('.qm-highlight').length === 0);
    assert.equal(await ringCard.and(page.locator('.ring-2')).count(), 0);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('a tangle picked and let go while its graph is drawn leaves that graph unmarked', async () => {
  const ws = new Workspace().crate('five', chain(5, 'f', true)).crate('user', { u: ['use five::f0::F0;'] });
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    await openPanel(page, 'Tangles', 'tangles-panel');
    await page.getByTestId('tangle-card').filter({ hasText: '5 members' }).waitFor();
    // The card is clicked again as soon as the graph its first click opens is marked,
    // before that graph is shown.
    await rerun(page, () =>
      page.evaluate(() => {
        const card = [...document.querySelectorAll('[data-testid=tangle-card]')].find((c) => c.textContent.includes('5 members'));
        const title = card.querySelector('[data-testid=tangle-title]');
        title.click();
        const focus = window.__qm_app.focus;
        const mark = focus.mark;
        focus.mark = function (canvas) {
          focus.mark = mark;
          window.__qm_letGo = canvas !== window.__qm_cy;
          setTimeout(() => title.click());
          return mark.call(this, canvas);
        };
      }),
    );
    await page.waitForTimeout(300);
    const seen = await page.evaluate(() => ({
      letGo: window.__qm_letGo,
      blocks: window.__qm_cy.nodes().filter((n) => n.data('module_path')?.startsWith('five::f')).length,
      marked: window.__qm_cy.elements('.qm-highlight').length,
      picked: window.__qm_app.focus !== null,
    }));
    assert.deepEqual(seen, { letGo: true, blocks: 5, marked: 0, picked: false });
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('a tangle whose blocks were closed is drawn marked and in view from its first frame on', async () => {
  const ws = new Workspace().crate('five', chain(5, 'f', true)).crate('user', { u: ['use five::f0::F0;'] }).crate('lone', { l: [] });
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    assert.equal(await page.evaluate(() => window.__qm_app.view.depth), 0);
    await openPanel(page, 'Tangles', 'tangles-panel');
    const card = page.getByTestId('tangle-card').filter({ hasText: '5 members' });
    await card.waitFor();
    // Every drawing of a canvas, with what it showed marked and where its view was.
    await page.evaluate(() => {
      const proto = Object.getPrototypeOf(window.__qm_cy.renderer());
      const render = proto.render;
      window.__qm_renders = [];
      proto.render = function (options) {
        const cy = this.cy;
        window.__qm_renders.push({ cy, marked: cy.elements('.qm-highlight').length, zoom: cy.zoom(), pan: { ...cy.pan() } });
        return render.call(this, options);
      };
    });
    await rerun(page, () => card.getByTestId('tangle-title').click());
    await page.waitForFunction(() => window.__qm_cy.nodes('.qm-highlight').length === 5);
    await page.waitForTimeout(300);
    const frames = await page.evaluate(() => {
      const cy = window.__qm_cy;
      const view = (f) => ({ marked: f.marked, zoom: Math.round(f.zoom * 1000), x: Math.round(f.pan.x), y: Math.round(f.pan.y) });
      const mine = window.__qm_renders.filter((f) => f.cy === cy).map(view);
      return { mine, now: view({ marked: cy.elements('.qm-highlight').length, zoom: cy.zoom(), pan: cy.pan() }) };
    });
    assert.ok(frames.mine.length > 0, 'the graph was drawn');
    assert.ok(frames.now.marked > 5, JSON.stringify(frames.now));
    // Its first frame shows it as it stays: never unmarked, never at another view.
    for (const f of frames.mine) assert.deepEqual(f, frames.now);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});
