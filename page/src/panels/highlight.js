// Highlighting on the graph canvas for the panels. The canvas rebuilds its elements on
// every graph run, so panels re-apply their highlight after each run.
import { FOCUS_MOST_ZOOM, HIGHLIGHT_CLASS as CLASS, HIGHLIGHT_STYLE, READABLE_ZOOM, fitZoom, panShowing, readableZoom } from '../lib/canvas.js';

/**
 * Adds the panels' style rules to the canvas unless its style sheet already has them;
 * the canvas may replace its whole sheet (a new edge opacity), so this is checked each time.
 */
export function ensureStyles(cy, rules) {
  const present = new Set(cy.style().json().map((r) => r.selector));
  const missing = Object.entries(rules).filter(([selector]) => !present.has(selector));
  if (!missing.length) return;
  let sheet = cy.style();
  for (const [selector, style] of missing) sheet = sheet.selector(selector).style(style);
  sheet.update();
}

/** The canvas given, else the one shown, with the highlight's style rules. */
function canvas(given = null) {
  const cy = given ?? (typeof window !== 'undefined' ? window.__qm_cy : null);
  if (cy) ensureStyles(cy, HIGHLIGHT_STYLE);
  return cy;
}

const pathOf = (n) => n.data('module_path') ?? n.data('name');

/** The runs of consecutive segments of a path joined by "::" (the path itself among them). */
function runs(path) {
  const segments = path.split('::');
  const out = [];
  for (let i = 0; i < segments.length; i++) {
    for (let j = i + 1; j <= segments.length; j++) out.push(segments.slice(i, j).join('::'));
  }
  return out;
}

/**
 * The paths of `ends` that a block of path `p` stands for or lies in: those that are a
 * run of p's segments, and those p is a run of (a shown ancestor, a block named by its
 * path within its package). `byRun` maps each run of every end to the ends it is a run of.
 */
function relatedEnds(p, ends, byRun) {
  const out = new Set(byRun.get(p));
  for (const r of runs(p)) if (ends.has(r)) out.add(r);
  return out;
}

/**
 * The edges of canvas `cy` that stand for one of `pairs` ((source path, target path)):
 * an edge whose ends are those blocks, or blocks they lie in or that lie in them. Each
 * block's ends are worked out once, and an edge is tested against the pairs of its
 * ends only: a tangle of a few thousand pairs on a graph of a thousand edges is matched
 * in a few milliseconds, not pair by pair for every edge.
 */
function edgesOfPairs(cy, pairs) {
  const ends = new Set(pairs.flat());
  const byRun = new Map();
  for (const end of ends) {
    for (const r of runs(end)) {
      if (!byRun.has(r)) byRun.set(r, []);
      byRun.get(r).push(end);
    }
  }
  const targetsOf = new Map();
  for (const [a, b] of pairs) {
    if (!targetsOf.has(a)) targetsOf.set(a, new Set());
    targetsOf.get(a).add(b);
  }
  const related = new Map();
  const relatedOf = (n) => {
    const id = n.id();
    if (!related.has(id)) {
      const p = pathOf(n);
      related.set(id, p ? relatedEnds(p, ends, byRun) : new Set());
    }
    return related.get(id);
  };
  return cy.edges().filter((e) => {
    const sources = relatedOf(e.source());
    if (!sources.size) return false;
    const targets = relatedOf(e.target());
    for (const a of sources) {
      const bs = targetsOf.get(a);
      if (!bs) continue;
      if (bs.size < targets.size) {
        for (const b of bs) if (targets.has(b)) return true;
      } else {
        for (const b of targets) if (bs.has(b)) return true;
      }
    }
    return false;
  });
}

// The canvas restyles every element a class is taken from or given to, whether it held
// the class or not, and then draws each afresh: on a large graph, one task of a second.
// So only the elements whose marking changes are touched.

export function clearHighlight() {
  canvas()?.elements(`.${CLASS}`).removeClass(CLASS);
}

/** The edges of canvas `cy` that draw one of the review's entries `keys` (see the pipeline's review_keys). */
function edgesOfReviewKeys(cy, keys) {
  const wanted = new Set(keys);
  return cy.edges().filter((e) => e.data('review_keys')?.some((key) => wanted.has(key)) ?? false);
}

/**
 * Highlights blocks by path, edges by (source path, target path) pairs and the edges
 * that draw review entries by their keys (`reviewKeys`); an edge or node of a shown
 * ancestor stands in for a hidden or closed block. On the canvas shown, or on `on`, one
 * about to be shown.
 */
export function highlight({ nodes = [], edges = [], edgeIds = [], reviewKeys = [] } = {}, on = null) {
  const cy = canvas(on);
  if (!cy) return;
  let marked = cy.collection();
  const wanted = new Set(nodes);
  if (wanted.size) {
    marked = marked.union(
      cy.nodes().filter((n) => {
        const p = pathOf(n);
        return p && wanted.has(p);
      }),
    );
  }
  if (edges.length) marked = marked.union(edgesOfPairs(cy, edges));
  if (reviewKeys.length) marked = marked.union(edgesOfReviewKeys(cy, reviewKeys));
  for (const id of edgeIds) marked = marked.union(cy.$id(id));
  const held = cy.elements(`.${CLASS}`);
  held.difference(marked).removeClass(CLASS);
  marked.difference(held).addClass(CLASS);
}

/** The room left around an entry a panel brings into view, CSS px. */
const FOCUS_PADDING = 40;

/** Half the side of the square around the point where an edge meets a box it ends at. */
const END_REACH = 30;

/** The union of bounding boxes ({x1, y1, x2, y2}), with its width and height. */
function unionBox(boxes) {
  const b = boxes.reduce((a, c) => ({ x1: Math.min(a.x1, c.x1), y1: Math.min(a.y1, c.y1), x2: Math.max(a.x2, c.x2), y2: Math.max(a.y2, c.y2) }));
  return { ...b, w: b.x2 - b.x1, h: b.y2 - b.y1 };
}

/**
 * Where an edge's ends are seen: a block it ends at whole, a box (an opened block)
 * where the edge meets it, since the whole of a large box would leave the edge too
 * small to find.
 */
function endBoxes(edge) {
  return [
    [edge.source(), () => edge.sourceEndpoint()],
    [edge.target(), () => edge.targetEndpoint()],
  ].map(([node, point]) => {
    if (!node.isParent()) return node.boundingBox();
    const p = point();
    return { x1: p.x - END_REACH, y1: p.y - END_REACH, x2: p.x + END_REACH, y2: p.y + END_REACH };
  });
}

/**
 * Brings the highlighted elements into view, at a zoom that shows them whole where that
 * can be read. Blocks alone are never shown at a zoom at which their labels cannot be
 * read (a block too large for that is shown from its beginning, see panShowing). An
 * edge is shown with both its ends, however far apart: at the readable zoom where they
 * fit at it, otherwise at the zoom where they fit, since an edge whose other end lies off
 * screen does not show what it joins. False when nothing is highlighted. On the canvas
 * shown, or on `on`.
 */
export function zoomToHighlight(on = null) {
  const cy = canvas(on);
  const marked = cy?.elements(`.${CLASS}`);
  if (!marked || marked.empty()) return false;
  const [width, height] = [cy.width(), cy.height()];
  const edges = marked.edges();
  if (edges.nonempty()) {
    const box = unionBox([...marked.nodes().map((n) => n.boundingBox()), ...edges.map(endBoxes).flat()]);
    const readable = readableZoom(box, width, height, FOCUS_PADDING, FOCUS_MOST_ZOOM);
    const zoom = Math.min(readable, fitZoom(box, width, height, FOCUS_PADDING));
    cy.viewport({ zoom, pan: panShowing(box, zoom, width, height, FOCUS_PADDING) });
    return true;
  }
  const box = marked.union(marked.connectedNodes()).boundingBox();
  const zoom = readableZoom(box, width, height, FOCUS_PADDING, FOCUS_MOST_ZOOM);
  cy.viewport({ zoom, pan: panShowing(box, zoom, width, height, FOCUS_PADDING) });
  return true;
}

/** The blocks of `paths` drawn on canvas `cy`, in the order of `paths`. */
function drawnMembers(cy, paths) {
  const order = new Map(paths.map((p, i) => [p, i]));
  return cy
    .nodes()
    .filter((n) => order.has(pathOf(n)))
    .sort((a, b) => order.get(pathOf(a)) - order.get(pathOf(b)));
}

/**
 * How many of the paths drawn as `drawn` lie in the view of canvas `cy`, and how many
 * outside it: { shown, outside }. A block counts as shown when it lies in the view
 * whole, or, larger than the view, covers part of it; a path drawn as several blocks
 * (one per source set) when one of them is.
 */
function seenIn(cy, drawn) {
  const view = cy.extent();
  const inView = (n) => {
    const b = n.boundingBox();
    const whole = b.x1 >= view.x1 && b.x2 <= view.x2 && b.y1 >= view.y1 && b.y2 <= view.y2;
    const larger = b.w > view.w || b.h > view.h;
    return whole || (larger && b.x1 < view.x2 && b.x2 > view.x1 && b.y1 < view.y2 && b.y2 > view.y1);
  };
  const shown = new Set(drawn.filter(inView).map(pathOf)).size;
  return { shown, outside: new Set(drawn.map(pathOf)).size - shown };
}

/**
 * Brings the blocks of `paths` into view at a zoom whose labels can be read: all of them
 * where they fit at it; otherwise as many as fit around the first drawn one, nearest
 * first. Returns { shown, outside }: how many of the paths drawn lie in the view and
 * how many outside it; null when none of them is drawn. On the canvas shown, or on `on`.
 */
export function zoomToMembers(paths, on = null) {
  const cy = canvas(on);
  if (!cy) return null;
  const drawn = drawnMembers(cy, paths);
  if (drawn.empty()) return null;
  const [width, height] = [cy.width(), cy.height()];
  const fits = (box) =>
    (box.x2 - box.x1) * READABLE_ZOOM <= width - 2 * FOCUS_PADDING && (box.y2 - box.y1) * READABLE_ZOOM <= height - 2 * FOCUS_PADDING;
  const all = unionBox(drawn.map((n) => n.boundingBox()));
  let box = all;
  if (!fits(all)) {
    const first = drawn[0];
    const at = first.position();
    const distance = (n) => (n.position().x - at.x) ** 2 + (n.position().y - at.y) ** 2;
    box = unionBox([first.boundingBox()]);
    for (const n of drawn.slice(1).sort((a, b) => distance(a) - distance(b))) {
      const grown = unionBox([box, n.boundingBox()]);
      if (fits(grown)) box = grown;
    }
  }
  const zoom = readableZoom(box, width, height, FOCUS_PADDING, FOCUS_MOST_ZOOM);
  cy.viewport({ zoom, pan: panShowing(box, zoom, width, height, FOCUS_PADDING) });
  return seenIn(cy, drawn);
}

/**
 * Where the blocks of `paths` lie against the view as it is, which is left as it is:
 * { shown, outside } as zoomToMembers answers, null when none of them is drawn. On the
 * canvas shown, or on `on`.
 */
export function membersSeen(paths, on = null) {
  const cy = canvas(on);
  if (!cy) return null;
  const drawn = drawnMembers(cy, paths);
  return drawn.empty() ? null : seenIn(cy, drawn);
}

/** The canvas' current path of a node id. */
export function nodePath(id) {
  const n = canvas()?.$id(id);
  return n && n.nonempty() ? pathOf(n) : id;
}
