// What a reader sees of the graph the page draws, measured on the canvas itself: how
// high the labels in view are, and which edges pass through a block that is neither
// of their ends nor holds one of them. Shared by the browser tests and the page
// benchmarks (bench/page_open.mjs).

/**
 * The heights (CSS px) of the block labels drawn inside the visible part of the
 * canvas, and their median (null when no label is in view). A label's height is the
 * size of its font as drawn, at the canvas's zoom: the line the canvas sets a label in
 * is a third higher again.
 */
export function labelHeights(page) {
  return page.evaluate(() => {
    const cy = window.__qm_cy;
    const width = cy.width();
    const height = cy.height();
    const heights = [];
    cy.nodes().forEach((n) => {
      if (!n.visible() || !n.data('name')) return;
      const box = n.renderedBoundingBox({ includeNodes: false, includeEdges: false, includeLabels: true, includeOverlays: false });
      if (!(box.h > 0) || box.x2 < 0 || box.y2 < 0 || box.x1 > width || box.y1 > height) return;
      heights.push(n.pstyle('font-size').pfValue * cy.zoom());
    });
    heights.sort((a, b) => a - b);
    const median = heights.length ? heights[Math.floor(heights.length / 2)] : null;
    return { heights, median };
  });
}

/**
 * The drawn edges whose path crosses a block other than their ends and the boxes
 * holding them: `{ total, crossing: [{ edge, through }] }`, with the paths of the
 * edge's ends and of the block it passes through. The path is the one the canvas
 * draws: straight lines, segments, or quadratic curves (sampled).
 */
export function edgeCrossings(page) {
  return page.evaluate(() => {
    const cy = window.__qm_cy;
    const pathOf = (n) => n.data('module_path') ?? n.data('name') ?? n.id();
    // Inside the block by more than a pixel: an edge that meets a border at its ends,
    // or runs along a box's edge, does not pass through it.
    const blocks = cy
      .nodes()
      .filter((n) => n.data('node_type') !== 'Layer')
      .map((n) => {
        const b = n.boundingBox({ includeLabels: false, includeOverlays: false, includeUnderlays: false });
        return { node: n, x1: b.x1 + 1, y1: b.y1 + 1, x2: b.x2 - 1, y2: b.y2 - 1 };
      });
    const inside = (b, x, y) => x > b.x1 && x < b.x2 && y > b.y1 && y < b.y2;
    // Liang-Barsky: does the segment run through the rectangle's inside?
    const segmentHits = (b, x1, y1, x2, y2) => {
      let t0 = 0;
      let t1 = 1;
      const dx = x2 - x1;
      const dy = y2 - y1;
      for (const [p, q] of [[-dx, x1 - b.x1], [dx, b.x2 - x1], [-dy, y1 - b.y1], [dy, b.y2 - y1]]) {
        if (p === 0) {
          if (q <= 0) return false;
        } else {
          const r = q / p;
          if (p < 0) t0 = Math.max(t0, r);
          else t1 = Math.min(t1, r);
          if (t0 >= t1) return false;
        }
      }
      return inside(b, x1 + dx * ((t0 + t1) / 2), y1 + dy * ((t0 + t1) / 2));
    };
    const polyline = (e) => {
      const rs = e._private.rscratch;
      const p = rs.allpts ?? [];
      const out = [];
      if (rs.edgeType === 'bezier' || rs.edgeType === 'multibezier' || rs.edgeType === 'self' || rs.edgeType === 'compound') {
        for (let i = 0; i + 5 < p.length; i += 4) {
          for (let k = 0; k <= 16; k++) {
            const t = k / 16;
            const a = (1 - t) * (1 - t);
            const b = 2 * (1 - t) * t;
            const c = t * t;
            out.push([a * p[i] + b * p[i + 2] + c * p[i + 4], a * p[i + 1] + b * p[i + 3] + c * p[i + 5]]);
          }
        }
      } else {
        for (let i = 0; i + 1 < p.length; i += 2) out.push([p[i], p[i + 1]]);
      }
      return out;
    };
    const crossing = [];
    let total = 0;
    cy.edges().forEach((e) => {
      if (!e.visible() || e.source().same(e.target())) return;
      total++;
      const ends = e.source().union(e.target());
      const exempt = new Set(ends.union(ends.ancestors()).map((n) => n.id()));
      const points = polyline(e);
      for (const b of blocks) {
        if (exempt.has(b.node.id())) continue;
        let hit = false;
        for (let i = 0; i + 1 < points.length && !hit; i++) hit = segmentHits(b, ...points[i], ...points[i + 1]);
        if (hit) {
          crossing.push({ edge: `${pathOf(e.source())} -> ${pathOf(e.target())}`, through: pathOf(b.node) });
          break;
        }
      }
    });
    return { total, crossing };
  });
}
