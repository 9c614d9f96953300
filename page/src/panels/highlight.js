// Highlighting on the graph canvas for the panels. The canvas rebuilds its elements on
// every graph run, so panels re-apply their highlight after each run.
import { FOCUS_MOST_ZOOM, HIGHLIGHT_CLASS as CLASS, HIGHLIGHT_STYLE, panShowing, readableZoom } from '../lib/canvas.js';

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

function canvas() {
  const cy = typeof window !== 'undefined' ? window.__qm_cy : null;
  if (cy) ensureStyles(cy, HIGHLIGHT_STYLE);
  return cy;
}

const pathOf = (n) => n.data('module_path') ?? n.data('name');

/** True when `a` is `b` or lies inside it. */
function within(a, b) {
  return a === b || a.startsWith(b + '::') || a.endsWith('::' + b) || a.includes('::' + b + '::');
}

// The canvas restyles every element a class is taken from or given to, whether it held
// the class or not, and then draws each afresh: on a large graph, one task of a second.
// So only the elements whose marking changes are touched.

export function clearHighlight() {
  canvas()?.elements(`.${CLASS}`).removeClass(CLASS);
}

/**
 * Highlights blocks by path and edges by (source path, target path) pairs; an edge or
 * node of a shown ancestor stands in for a hidden or closed block.
 */
export function highlight({ nodes = [], edges = [], edgeIds = [] } = {}) {
  const cy = canvas();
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
  if (edges.length) {
    marked = marked.union(
      cy.edges().filter((e) => {
        const s = pathOf(e.source());
        const t = pathOf(e.target());
        return s && t && edges.some(([a, b]) => (within(a, s) || within(s, a)) && (within(b, t) || within(t, b)));
      }),
    );
  }
  for (const id of edgeIds) marked = marked.union(cy.$id(id));
  const held = cy.elements(`.${CLASS}`);
  held.difference(marked).removeClass(CLASS);
  marked.difference(held).addClass(CLASS);
}

/** The room left around an entry a panel brings into view, CSS px. */
const FOCUS_PADDING = 40;

/**
 * Brings the highlighted elements (an edge with its ends) into view, at a zoom that
 * shows them whole where that can be read, and never one at which their labels cannot
 * (then from their beginning, see panShowing). False when nothing is highlighted.
 */
export function zoomToHighlight() {
  const cy = canvas();
  const marked = cy?.elements(`.${CLASS}`);
  if (!marked || marked.empty()) return false;
  const box = marked.union(marked.connectedNodes()).boundingBox();
  const zoom = readableZoom(box, cy.width(), cy.height(), FOCUS_PADDING, FOCUS_MOST_ZOOM);
  cy.viewport({ zoom, pan: panShowing(box, zoom, cy.width(), cy.height(), FOCUS_PADDING) });
  return true;
}

/** The canvas' current path of a node id. */
export function nodePath(id) {
  const n = canvas()?.$id(id);
  return n && n.nonempty() ? pathOf(n) : id;
}
