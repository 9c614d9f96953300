// Canvas styling: how blocks, layers and the markings of edges look, how a graph is
// handed to the layout and drawn along the routes it gives, and the zoom a reader
// can read.

/** The colours of the canvas, also shown by its legend. */
export const C = Object.freeze({
  text: '#1f2937',
  package: '#e0e7ff',
  packageBorder: '#6366f1',
  module: '#f8fafc',
  moduleBorder: '#94a3b8',
  workspace: '#f1f5f9',
  layer: 'rgba(250, 204, 21, 0.12)',
  layerBorder: '#ca8a04',
  edge: '#64748b',
  tangle: '#f59e0b',
  violation: '#dc2626',
  allowed: '#16a34a',
  added: '#16a34a',
  removed: '#dc2626',
  changed: '#d97706',
  selected: '#2563eb',
});

/** The size of a block's label (CSS px at zoom 1): the smallest text the canvas draws on a block. */
export const LABEL_FONT_SIZE = 12;
/** The smallest label a reader reads without effort, CSS px. */
export const READABLE_LABEL_PX = 9;
/** The zoom below which block labels are too small to read. */
export const READABLE_ZOOM = READABLE_LABEL_PX / LABEL_FONT_SIZE;

/** The typeface of the canvas's labels (the canvas's own default, named so that blockWidth measures with it). */
export const LABEL_FONT_FAMILY = 'Helvetica Neue, Helvetica, sans-serif';

/**
 * The labels' sizes and weights that differ from a block's, by class, in the order of
 * the style sheet (a later one wins): the sheet sets them, and blockWidth measures with them.
 */
const LABEL_FONTS = Object.freeze([
  ['package', { 'font-weight': 'bold' }],
  ['workspace', { 'font-size': 14 }],
  ['layer', { 'font-weight': 'bold', 'font-size': 14 }],
]);
const labelFont = (cls) => LABEL_FONTS.find(([c]) => c === cls)[1];

let measuringContext = null;
const textWidths = new Map();

/**
 * The width of a block that holds no others: that of its label, as the canvas measures
 * a label (a canvas's text width, rounded up), in the label's font. The canvas could size
 * a block by its label itself, but warns on every page that it will stop doing so. The
 * font is taken from the block's classes, not from its style: the canvas asks for the
 * width while it is still applying the style, the label's font perhaps not yet.
 */
export function blockWidth(node) {
  return labelWidth((cls) => node.hasClass(cls), node.data('name') ?? '');
}

/** The width of label `text` of a block whose classes `hasClass` tells (see blockWidth). */
function labelWidth(hasClass, text) {
  let size = LABEL_FONT_SIZE;
  let weight = 'normal';
  for (const [cls, font] of LABEL_FONTS) {
    if (!hasClass(cls)) continue;
    size = font['font-size'] ?? size;
    weight = font['font-weight'] ?? weight;
  }
  const css = `normal ${weight} ${size}px ${LABEL_FONT_FAMILY}`;
  const key = `${css}\u0000${text}`;
  let width = textWidths.get(key);
  if (width === undefined) {
    measuringContext ??= document.createElement('canvas').getContext('2d');
    measuringContext.font = css;
    width = Math.ceil(measuringContext.measureText(text).width);
    textWidths.set(key, width);
  }
  return width;
}

/**
 * What the layout is told of the size of block `n` of the canvas (see blockSizes): for
 * a box, `box`, that of its label, which the layout keeps room for above it; for any
 * other block, all it takes up with its label.
 */
export function measuredSize(n, box) {
  const d = box
    ? n.boundingBox({ includeNodes: false, includeEdges: false, includeLabels: true, includeOverlays: false })
    : n.layoutDimensions({ nodeDimensionsIncludeLabels: true });
  return { w: d.w, h: d.h };
}

/**
 * The sizes the layout is told of (measuredSize) for the blocks `nodes` (the graph's
 * elements), those in `boxes` being boxes: { sizes, labels }, by block id, the second
 * for the boxes. `measure(nodes)` measures blocks on a canvas styled as the page's,
 * answering the same, or null once the measurement is no longer wanted (then so is
 * this answer).
 *
 * Measuring a block has the canvas style it first, a fifth of a millisecond a block
 * and more: a tangle's view of 340 blocks waited 60 to 170 ms for it before its layout
 * could begin. But two blocks of one kind (a box or not, the same classes, both opened
 * or not: what the style sheet's rules for blocks tell apart) are drawn alike but for
 * their labels, on one line each, so they differ in size only by their labels' widths.
 * So one block of each kind is measured, and each other block of the kind is sized
 * from it and the two labels' widths; a block whose label is empty or runs over
 * several lines is measured itself.
 */
export async function blockSizes(nodes, boxes, measure) {
  const first = new Map();
  const measured = [];
  const alike = [];
  for (const n of nodes) {
    const name = n.data.name ?? '';
    const kind = name === '' || name.includes('\n') ? null : JSON.stringify([boxes.has(n.data.id), n.classes ?? '', !!n.data.expandable]);
    if (kind !== null && first.has(kind)) alike.push([n, first.get(kind)]);
    else {
      if (kind !== null) first.set(kind, n);
      measured.push(n);
    }
  }
  const found = await measure(measured);
  if (!found) return null;
  const width = (n) => {
    const classes = (n.classes ?? '').split(/\s+/);
    return labelWidth((cls) => classes.includes(cls), n.data.name);
  };
  for (const [n, like] of alike) {
    const of = boxes.has(n.data.id) ? found.labels : found.sizes;
    const size = of.get(like.data.id);
    of.set(n.data.id, { w: size.w + width(n) - width(like), h: size.h });
  }
  return found;
}

/** A box's padding around what it holds, as the canvas draws it (the ':parent' rule). */
export const BOX_PADDING = 16;
/** The gap between a box's label and the top of the box it names (text-margin-y). */
export const BOX_LABEL_GAP = 4;

/**
 * The panels' highlight (../panels/highlight.js), by class. It is part of the sheet from
 * the start: added on the first highlight instead, it restyled every element and drew
 * the whole graph afresh, a long task on a large graph for the first panel opened.
 */
export const HIGHLIGHT_CLASS = 'qm-highlight';
export const HIGHLIGHT_STYLE = Object.freeze({
  [`node.${HIGHLIGHT_CLASS}`]: { 'border-width': 4, 'border-color': C.selected, 'border-style': 'solid' },
  [`edge.${HIGHLIGHT_CLASS}`]: { width: 4, 'line-color': C.selected, 'target-arrow-color': C.selected, opacity: 1, 'z-index': 10 },
});

/**
 * Sets the edges' opacity of canvas `cy` (its style sheet is graphStyle's, with the
 * rules panels added after it, see ensureStyles). The sheet is made again from
 * graphStyle, whose rules hold functions that the canvas's own copy of its sheet turns
 * into text (a block's width), and the panels' rules are kept after it: the rules of a
 * highlighted, hovered or unchanged edge still override the opacity, and the sheet does
 * not grow. Nothing is done when the opacity is already that.
 */
export function setEdgeOpacity(cy, opacity) {
  const rules = cy.style().json();
  const edges = rules.find((r) => r.selector === 'edge' && r.style.opacity !== undefined);
  if (edges && Number(edges.style.opacity) === opacity) return;
  const own = graphStyle(opacity);
  const known = new Set(own.map((r) => r.selector));
  cy.style([...own, ...rules.filter((r) => !known.has(r.selector))]);
}

/** The style sheet; `edgeOpacity` applies to edges that are not hovered. */
export function graphStyle(edgeOpacity = 0.7) {
  return [
    {
      selector: 'node',
      style: {
        label: 'data(name)',
        'font-family': LABEL_FONT_FAMILY,
        'font-size': LABEL_FONT_SIZE,
        color: C.text,
        'text-valign': 'center',
        'text-halign': 'center',
        shape: 'round-rectangle',
        width: blockWidth,
        height: 28,
        padding: '8px',
        'background-color': C.module,
        'border-width': 1,
        'border-color': C.moduleBorder,
      },
    },
    {
      selector: ':parent',
      style: {
        'text-valign': 'top',
        'text-halign': 'center',
        'text-margin-y': -BOX_LABEL_GAP,
        'background-opacity': 0.35,
        padding: `${BOX_PADDING}px`,
      },
    },
    { selector: 'node.package', style: { 'background-color': C.package, 'border-color': C.packageBorder, ...labelFont('package') } },
    { selector: 'node.workspace', style: { 'background-color': C.workspace, 'border-style': 'dashed', ...labelFont('workspace') } },
    {
      selector: 'node.layer',
      style: {
        'background-color': C.layer,
        'background-opacity': 1,
        'border-color': C.layerBorder,
        'border-width': 2,
        ...labelFont('layer'),
      },
    },
    { selector: 'node[?expandable]', style: { 'border-style': 'double', 'border-width': 3 } },
    { selector: 'node:selected', style: { 'border-width': 3, 'border-color': C.selected } },
    {
      selector: 'edge',
      style: {
        width: 'data(stroke_width)',
        'line-color': C.edge,
        'target-arrow-color': C.edge,
        'target-arrow-shape': 'triangle',
        'arrow-scale': 0.9,
        'curve-style': 'bezier',
        opacity: edgeOpacity,
      },
    },
    {
      // A block's edge to itself: a loop above the block. The canvas's own loop, to the
      // upper left, could not be drawn from a block wider than about 110 px, whose body
      // then held one of the loop's control points.
      selector: 'edge:loop',
      style: { 'loop-direction': '0deg', 'loop-sweep': '-90deg' },
    },
    {
      // Along the route the layout gave (routeStyle).
      selector: 'edge.routed',
      style: {
        'curve-style': 'segments',
        'edge-distances': 'node-position',
        'segment-weights': 'data(segw)',
        'segment-distances': 'data(segd)',
        'source-endpoint': 'data(se)',
        'target-endpoint': 'data(te)',
      },
    },
    // Put in before its route is known (the canvas's prepare): not drawn, and its curve
    // not worked out, until its route is set.
    { selector: 'edge.unplaced', style: { display: 'none' } },
    { selector: 'edge.propagated-dependency', style: { 'line-style': 'dashed', 'line-dash-pattern': [4, 4] } },
    { selector: 'edge[?is_circular]', style: { 'line-color': C.tangle, 'target-arrow-color': C.tangle } },
    { selector: 'edge[?is_violation]', style: { 'line-color': C.violation, 'target-arrow-color': C.violation } },
    { selector: 'edge[?is_allowed]', style: { 'line-color': C.allowed, 'target-arrow-color': C.allowed, 'line-style': 'dotted' } },
    { selector: 'edge.animated', style: { 'line-style': 'dashed', 'line-dash-pattern': [8, 4] } },
    {
      selector: 'edge.labelled',
      style: { label: 'data(count)', 'font-size': 10, 'text-background-color': '#fff', 'text-background-opacity': 1, 'text-background-padding': '2px' },
    },
    { selector: 'edge.hovered', style: { opacity: 1 } },
    { selector: '.review-added', style: { 'border-color': C.added, 'border-width': 3, 'line-color': C.added, 'target-arrow-color': C.added } },
    {
      selector: '.review-removed',
      style: { 'border-color': C.removed, 'border-width': 3, 'border-style': 'dashed', 'line-color': C.removed, 'target-arrow-color': C.removed },
    },
    {
      selector: '.review-changed',
      style: { 'line-color': C.changed, 'target-arrow-color': C.changed, 'line-style': 'dashed', 'line-dash-pattern': [10, 3] },
    },
    { selector: '.review-unchanged', style: { opacity: 0.45 } },
    ...Object.entries(HIGHLIGHT_STYLE).map(([selector, style]) => ({ selector, style })),
  ];
}

/**
 * Review classes ("review-added", "review-removed", "review-changed", "review-unchanged")
 * by element id: blocks by their qualified name; edges by the status the analysis gave
 * each drawn edge from the dependencies it stands for (`edgeReview`, edge id to status).
 */
export function reviewClasses(diff, elements, edgeReview) {
  const nodes = new Map();
  const edges = new Map();
  if (!diff) return { nodes, edges };
  for (const n of elements.nodes) {
    const path = n.data.module_path;
    const status = path && diff.node_status?.[path];
    if (status) nodes.set(n.data.id, `review-${status}`);
  }
  for (const e of elements.edges) {
    const status = edgeReview?.[e.data.id];
    if (status) edges.set(e.data.id, `review-${status}`);
  }
  return { nodes, edges };
}

/**
 * Canvas nodes (`{data: {id, parent}}`) reordered so that every box comes ahead of the
 * blocks it holds, each level in its given order: the canvas drops the parent of a node
 * added before that parent, and a large graph is added part by part.
 */
export function parentsFirst(nodes) {
  const parentOf = new Map(nodes.map((n) => [n.data.id, n.data.parent]));
  const depth = new Map();
  const depthOf = (id) => {
    // Set before the parents are followed, so that a loop of parents ends.
    if (depth.has(id)) return depth.get(id);
    depth.set(id, 0);
    const parent = parentOf.get(id);
    const d = parent != null && parentOf.has(parent) ? depthOf(parent) + 1 : 0;
    depth.set(id, d);
    return d;
  };
  return nodes
    .map((n, i) => [depthOf(n.data.id), i, n])
    .sort((a, b) => a[0] - b[0] || a[1] - b[1])
    .map(([, , n]) => n);
}

/** How the layout treats a box: the canvas's padding, and the label drawn above it. */
const BOX_OPTIONS = Object.freeze({
  'elk.padding': `[top=${BOX_PADDING},left=${BOX_PADDING},bottom=${BOX_PADDING},right=${BOX_PADDING}]`,
  'elk.nodeLabels.placement': 'OUTSIDE V_TOP H_CENTER',
});

/**
 * The layered layout's input: every node (boxes hold their children; the measured
 * sizes are those of the others) and every edge but a block's edge to itself, which
 * the canvas draws as a loop beside the block. A box carries its label, which the
 * canvas draws above it, so that the layout keeps the label's room free and makes the
 * box as the canvas will: its children and their labels, and the padding around them.
 * With every edge laid out, the routes it gives pass no block (see edgeRoutes).
 */
export function elkGraph(elements, sizes, labels = new Map()) {
  const byId = new Map();
  const root = { id: '__qm_root', children: [], edges: [] };
  const boxes = new Set(elements.nodes.map((n) => n.data.parent));
  for (const n of elements.nodes) {
    const node = { id: n.data.id };
    const size = sizes.get(n.data.id);
    if (size) {
      node.width = size.w;
      node.height = size.h;
    }
    if (boxes.has(n.data.id)) {
      node.layoutOptions = BOX_OPTIONS;
      const label = labels.get(n.data.id);
      if (label?.w > 0 && label.h > 0) node.labels = [{ text: '', width: label.w, height: label.h }];
    }
    byId.set(n.data.id, node);
  }
  for (const n of elements.nodes) {
    const parent = n.data.parent && byId.get(n.data.parent);
    if (parent) (parent.children ??= []).push(byId.get(n.data.id));
    else root.children.push(byId.get(n.data.id));
  }
  for (const e of elements.edges) {
    const { id, source, target } = e.data;
    if (source !== target && byId.has(source) && byId.has(target)) root.edges.push({ id, sources: [source], targets: [target] });
  }
  return root;
}

/**
 * A made-up graph of the kind the page lays out on a large workspace, for the layout
 * engine to lay out before the reader asks for one (see Engine.warmUp): `boxes` boxes
 * of `inner` boxes of `blocks` blocks each, and `loose` blocks in no box. Each block
 * uses one block anywhere and, inside a box of more than three, `inside` blocks of its
 * box, which also makes loops. Boxes within boxes and edges that leave them, as the
 * page's graphs have, ready the engine for those graphs: laid out after three graphs
 * of this shape, graphs of 300 blocks and 700 edges and of 340 blocks and 1,600 edges
 * each took a sixth less than after three of boxes of blocks alone.
 */
export function warmUpGraph({ boxes, inner, blocks, inside, loose }) {
  let seed = 1;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return Math.floor((seed / 2147483648) * n);
  };
  const box = (id) => ({ id, layoutOptions: BOX_OPTIONS, labels: [{ text: '', width: 40 + random(80), height: 17 }], children: [] });
  const root = { id: '__qm_root', children: [], edges: [] };
  const leaves = [];
  const groups = [];
  for (let o = 0; o < boxes; o++) {
    const outer = box(`b${o}`);
    for (let i = 0; i < inner; i++) {
      const sub = box(`b${o}.${i}`);
      const group = [];
      for (let m = 0; m < blocks; m++) {
        const id = `b${o}.${i}.${m}`;
        sub.children.push({ id, width: 30 + random(60), height: 47 });
        group.push(id);
        leaves.push(id);
      }
      groups.push(group);
      outer.children.push(sub);
    }
    root.children.push(outer);
  }
  for (let l = 0; l < loose; l++) {
    const id = `l${l}`;
    root.children.push({ id, width: 30 + random(60), height: 47 });
    leaves.push(id);
    groups.push([id]);
  }
  const edge = (source, target) => root.edges.push({ id: `e${root.edges.length}`, sources: [source], targets: [target] });
  for (const group of groups) {
    for (let m = 0; m < group.length; m++) {
      if (group.length > 3) for (let k = 1; k <= inside; k++) edge(group[m], group[(m + 3 * k) % group.length]);
      edge(group[m], leaves[random(leaves.length)]);
    }
  }
  return root;
}

/**
 * What a graph's layout depends on, as one text: for each block its id, box, label and
 * the classes and flag that change its size; for each edge its id and ends; and the
 * layout's options. Two graphs of one text are laid out alike.
 */
export function layoutKey(elements, options) {
  const nodes = elements.nodes.map(({ data, classes }) => [data.id, data.parent ?? null, data.name ?? null, classes ?? '', !!data.expandable]);
  const edges = elements.edges.map(({ data }) => [data.id, data.source, data.target]);
  return JSON.stringify([nodes, edges, options]);
}

/** How hard the layered layout tries (see elkOptions), and how hard on a graph of DENSE_EDGES edges and more. */
const LAYOUT_THOROUGHNESS = 2;
const DENSE_THOROUGHNESS = 1;
const DENSE_EDGES = 900;

/**
 * The layered layout's options for a graph of `edges` edges. Edges are routed as
 * polylines: straight segments between the layers, passing every block that is not one
 * of their ends.
 */
export function elkOptions(layout, aspectRatio, edges = 0) {
  return {
    // How hard the engine tries to improve its layout: crossing minimisation's number
    // of randomised attempts, and the rounds linear-segment placement spends balancing.
    // At the engine's default (7) a graph of 350 blocks and 750 edges took it two to
    // three seconds; at 2, a third less, with 1% more crossings (at 1: a fifth more).
    // A graph of a thousand edges and more is a dense one, whose crossings are many
    // whichever way: at 1 the engine took a fifth less on the relayout bench's dense tangle.
    'elk.layered.thoroughness': edges >= DENSE_EDGES ? DENSE_THOROUGHNESS : LAYOUT_THOROUGHNESS,
    // The edges of a block leave it at one point and reach it at one point: without
    // that the engine gives each edge a port of its own on both its ends and on every
    // box it crosses, and orders and places them all. On a dense graph (a tangle of 40
    // modules opened, 340 blocks and 1,600 edges) that was most of its work: 8 s, and
    // 2.4 s merged; a web framework's page of 350 blocks and 750 edges took a third less.
    'elk.layered.mergeEdges': true,
    algorithm: 'layered',
    aspectRatio,
    'elk.direction': 'DOWN',
    'elk.hierarchyHandling': 'INCLUDE_CHILDREN',
    'elk.edgeRouting': 'POLYLINE',
    'elk.layered.spacing.nodeNodeBetweenLayers': layout.rankSeparation,
    'elk.spacing.nodeNode': 40,
    'elk.spacing.labelNode': BOX_LABEL_GAP,
    'elk.layered.layering.strategy': layout.layering,
    'elk.layered.nodePlacement.strategy': layout.nodePlacement,
    'elk.layered.crossingMinimization.strategy': layout.crossingMinimization,
  };
}

/**
 * Each laid-out edge's route in canvas coordinates: its points from the source's
 * border through its bends to the target's border. The layout gives them relative to
 * the edge's container (the innermost box holding both ends), whose corner is
 * relative to its own box in turn.
 */
export function edgeRoutes(laidOut) {
  const corner = new Map([[laidOut.id, { x: 0, y: 0 }]]);
  const edges = [...(laidOut.edges ?? [])];
  const stack = (laidOut.children ?? []).map((c) => [c, 0, 0]);
  while (stack.length) {
    const [node, dx, dy] = stack.pop();
    const x = dx + (node.x ?? 0);
    const y = dy + (node.y ?? 0);
    corner.set(node.id, { x, y });
    edges.push(...(node.edges ?? []));
    for (const c of node.children ?? []) stack.push([c, x, y]);
  }
  const routes = new Map();
  for (const e of edges) {
    const at = corner.get(e.container) ?? { x: 0, y: 0 };
    const points = [];
    for (const s of e.sections ?? []) {
      for (const p of [s.startPoint, ...(s.bendPoints ?? []), s.endPoint]) {
        if (p) points.push({ x: p.x + at.x, y: p.y + at.y });
      }
    }
    if (points.length >= 2) routes.set(e.id, points);
  }
  return routes;
}

const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi);

/**
 * How the canvas draws an edge along its route (edgeRoutes): the data of the
 * "routed" style, or null when it cannot. `source` and `target` are the ends as the
 * canvas holds them: `x`, `y` the centre and `box` the body ({x1, y1, x2, y2}).
 *
 * The canvas places a segmented edge's points relative to the line between the
 * centres of its ends (a weight along it, a distance beside it), and its ends at
 * given offsets from those centres. The route starts and ends on the layout's border
 * of each end; a box the canvas sizes tighter than the layout did has its end drawn on
 * the canvas's border, the route's own point kept beside it, so that the short piece
 * between them crosses only the gap inside the layout's box.
 */
export function routeStyle(route, source, target) {
  const vx = target.x - source.x;
  const vy = target.y - source.y;
  const length2 = vx * vx + vy * vy;
  if (!(length2 > 1e-6) || route.length < 2) return null;
  const onBorder = (p, box) => ({ x: clamp(p.x, box.x1, box.x2), y: clamp(p.y, box.y1, box.y2) });
  const first = route[0];
  const last = route[route.length - 1];
  const start = onBorder(first, source.box);
  const end = onBorder(last, target.box);
  const apart = (a, b) => Math.abs(a.x - b.x) > 0.5 || Math.abs(a.y - b.y) > 0.5;
  const points = route.slice(1, -1);
  if (apart(start, first)) points.unshift(first);
  if (apart(end, last)) points.push(last);
  if (!points.length) points.push({ x: (start.x + end.x) / 2, y: (start.y + end.y) / 2 });
  const length = Math.sqrt(length2);
  const weights = [];
  const distances = [];
  for (const p of points) {
    const dx = p.x - source.x;
    const dy = p.y - source.y;
    weights.push((dx * vx + dy * vy) / length2);
    distances.push((dy * vx - dx * vy) / length);
  }
  const offset = (p, end) => `${p.x - end.x}px ${p.y - end.y}px`;
  return { segw: weights, segd: distances, se: offset(start, source), te: offset(end, target) };
}

/**
 * Canvas positions (centres) of the measured blocks from the laid-out graph, whose
 * coordinates are top-left corners relative to the enclosing box.
 */
export function leafPositions(laidOut, sizes) {
  const out = new Map();
  const stack = (laidOut.children ?? []).map((c) => [c, 0, 0]);
  while (stack.length) {
    const [node, dx, dy] = stack.pop();
    const x = dx + (node.x ?? 0);
    const y = dy + (node.y ?? 0);
    const size = sizes.get(node.id);
    if (size) out.set(node.id, { x: x + size.w / 2, y: y + size.h / 2 });
    for (const c of node.children ?? []) stack.push([c, x, y]);
  }
  return out;
}

/** The zoom at which a bounding box fits a canvas of the given size with the padding. */
export function fitZoom(box, width, height, padding) {
  if (!(box.w > 0) || !(box.h > 0)) return 1;
  return Math.min((width - 2 * padding) / box.w, (height - 2 * padding) / box.h);
}

/** The most a panel's focus on one entry magnifies it: a single block is not blown up to fill the canvas. */
export const FOCUS_MOST_ZOOM = 1.5;

/** The zoom at which `box` fits, but never below the readable zoom nor above `most`. */
export function readableZoom(box, width, height, padding, most) {
  return clamp(fitZoom(box, width, height, padding), READABLE_ZOOM, Math.max(most, READABLE_ZOOM));
}

/**
 * The pan that shows `box` ({x1, y1, x2, y2}) at `zoom` on a canvas of the given size:
 * its middle in the middle of the canvas, except that a box too high for the canvas
 * shows its top (where a box has its label, and the layout its first blocks) at the
 * padding instead of a stretch of its inside.
 */
export function panShowing(box, zoom, width, height, padding = 0) {
  const y = (box.y2 - box.y1) * zoom <= height - 2 * padding ? height / 2 - ((box.y1 + box.y2) / 2) * zoom : padding - box.y1 * zoom;
  return { x: width / 2 - ((box.x1 + box.x2) / 2) * zoom, y };
}

/**
 * The view a graph opens at: the whole graph when it fits at a zoom whose labels can be
 * read, otherwise the readable zoom on `focus` (the largest package), the rest reached
 * by panning. `whole` and `focus` are bounding boxes; returns { zoom, pan }.
 */
export function openingView(whole, focus, width, height, padding, most) {
  const zoom = readableZoom(whole, width, height, padding, most);
  const box = fitZoom(whole, width, height, padding) >= READABLE_ZOOM || !focus ? whole : focus;
  return { zoom, pan: panShowing(box, zoom, width, height, padding) };
}
