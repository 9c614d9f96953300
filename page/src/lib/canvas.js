// Canvas styling: how blocks, layers and the markings of edges look.

const C = {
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
};

/**
 * The panels' highlight (../panels/highlight.js), by class. It is part of the sheet from
 * the start: added on the first highlight instead, it restyled every element and drew
 * the whole graph afresh, a long task on a large graph for the first panel opened.
 */
export const HIGHLIGHT_CLASS = 'qm-highlight';
export const HIGHLIGHT_STYLE = Object.freeze({
  [`node.${HIGHLIGHT_CLASS}`]: { 'border-width': 4, 'border-color': '#2563eb', 'border-style': 'solid' },
  [`edge.${HIGHLIGHT_CLASS}`]: { width: 4, 'line-color': '#2563eb', 'target-arrow-color': '#2563eb', opacity: 1, 'z-index': 10 },
});

/** The style sheet; `edgeOpacity` applies to edges that are not hovered. */
export function graphStyle(edgeOpacity = 0.7) {
  return [
    {
      selector: 'node',
      style: {
        label: 'data(name)',
        'font-size': 12,
        color: C.text,
        'text-valign': 'center',
        'text-halign': 'center',
        shape: 'round-rectangle',
        width: 'label',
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
        'text-margin-y': -4,
        'background-opacity': 0.35,
        padding: '16px',
      },
    },
    { selector: 'node.package', style: { 'background-color': C.package, 'border-color': C.packageBorder, 'font-weight': 'bold' } },
    { selector: 'node.workspace', style: { 'background-color': C.workspace, 'border-style': 'dashed', 'font-size': 14 } },
    {
      selector: 'node.layer',
      style: {
        'background-color': C.layer,
        'background-opacity': 1,
        'border-color': C.layerBorder,
        'border-width': 2,
        'font-weight': 'bold',
        'font-size': 14,
      },
    },
    { selector: 'node[?expandable]', style: { 'border-style': 'double', 'border-width': 3 } },
    { selector: 'node:selected', style: { 'border-width': 3, 'border-color': '#2563eb' } },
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

/**
 * The layered layout's input: every node (boxes hold their children; the measured
 * sizes are those of the others) and every edge.
 */
export function elkGraph(elements, sizes) {
  const byId = new Map();
  const root = { id: '__qm_root', children: [], edges: [] };
  for (const n of elements.nodes) {
    const node = { id: n.data.id };
    const size = sizes.get(n.data.id);
    if (size) {
      node.width = size.w;
      node.height = size.h;
    }
    byId.set(n.data.id, node);
  }
  for (const n of elements.nodes) {
    const parent = n.data.parent && byId.get(n.data.parent);
    if (parent) (parent.children ??= []).push(byId.get(n.data.id));
    else root.children.push(byId.get(n.data.id));
  }
  const edges = elements.edges.filter((e) => byId.has(e.data.source) && byId.has(e.data.target));
  for (const e of edges.length > LAYOUT_ALL_EDGES ? layoutSkeleton(elements.nodes, edges) : edges) {
    root.edges.push({ id: e.data.id, sources: [e.data.source], targets: [e.data.target] });
  }
  return root;
}

/** Up to this many edges the layout takes them all; above, only the skeleton. */
export const LAYOUT_ALL_EDGES = 150;

/**
 * The edges that give a large graph its layers: those inside a strongly connected group
 * of blocks, and between groups only those no longer path also connects. An edge a -> c
 * beside a -> b -> c adds nothing to the layering but a long edge that the layout must
 * thread through every layer between; on a workspace's package graph most edges are
 * such shortcuts, and leaving them to the canvas alone (which draws every edge) makes
 * the layout several times faster and its picture narrower.
 */
export function layoutSkeleton(nodes, edges) {
  const index = new Map(nodes.map((n, i) => [n.data.id, i]));
  const n = nodes.length;
  const succ = Array.from({ length: n }, () => []);
  for (const e of edges) succ[index.get(e.data.source)].push(index.get(e.data.target));

  // Strongly connected components (Tarjan, iterative); they come out in reverse
  // topological order, so every component's successors are numbered before it.
  const order = new Int32Array(n).fill(-1);
  const low = new Int32Array(n);
  const component = new Int32Array(n).fill(-1);
  const stack = [];
  let counter = 0;
  let components = 0;
  for (let start = 0; start < n; start++) {
    if (order[start] >= 0) continue;
    const work = [[start, 0]];
    order[start] = low[start] = counter++;
    stack.push(start);
    while (work.length) {
      const frame = work[work.length - 1];
      const v = frame[0];
      if (frame[1] < succ[v].length) {
        const w = succ[v][frame[1]++];
        if (order[w] < 0) {
          order[w] = low[w] = counter++;
          stack.push(w);
          work.push([w, 0]);
        } else if (component[w] < 0) {
          low[v] = Math.min(low[v], order[w]);
        }
        continue;
      }
      work.pop();
      if (work.length) low[work[work.length - 1][0]] = Math.min(low[work[work.length - 1][0]], low[v]);
      if (low[v] === order[v]) {
        let w;
        do {
          w = stack.pop();
          component[w] = components;
        } while (w !== v);
        components++;
      }
    }
  }

  // What each component reaches, as bit sets, successors first.
  const words = Math.ceil(components / 32) || 1;
  const reach = new Uint32Array(components * words);
  const next = Array.from({ length: components }, () => new Set());
  for (let v = 0; v < n; v++) for (const w of succ[v]) if (component[v] !== component[w]) next[component[v]].add(component[w]);
  for (let c = 0; c < components; c++) {
    for (const d of next[c]) {
      reach[c * words + (d >>> 5)] |= 1 << (d & 31);
      for (let k = 0; k < words; k++) reach[c * words + k] |= reach[d * words + k];
    }
  }
  // c -> d is a shortcut when one of c's other successors reaches d.
  const shortcut = (c, d) => {
    for (const e of next[c]) if (e !== d && reach[e * words + (d >>> 5)] & (1 << (d & 31))) return true;
    return false;
  };
  return edges.filter((e) => {
    const c = component[index.get(e.data.source)];
    const d = component[index.get(e.data.target)];
    return c === d || !shortcut(c, d);
  });
}

/**
 * The layered layout's options. The canvas draws its own edge curves, so the layout
 * routes edges the cheap way (polyline) and spends its effort on layers and order.
 */
export function elkOptions(layout, aspectRatio) {
  return {
    algorithm: 'layered',
    aspectRatio,
    'elk.direction': 'DOWN',
    'elk.hierarchyHandling': 'INCLUDE_CHILDREN',
    'elk.edgeRouting': 'POLYLINE',
    'elk.layered.spacing.nodeNodeBetweenLayers': layout.rankSeparation,
    'elk.spacing.nodeNode': 40,
    'elk.layered.layering.strategy': layout.layering,
    'elk.layered.nodePlacement.strategy': layout.nodePlacement,
    'elk.layered.crossingMinimization.strategy': layout.crossingMinimization,
  };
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
