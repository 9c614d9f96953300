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
};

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
    { selector: '.review-unchanged', style: { opacity: 0.45 } },
  ];
}

/**
 * Review classes ("review-added", "review-removed", "review-unchanged") by element id:
 * blocks by their qualified name, edges by "source=>target" of their ends' names.
 */
export function reviewClasses(diff, elements) {
  const nodes = new Map();
  const edges = new Map();
  if (!diff) return { nodes, edges };
  const pathOf = new Map();
  for (const n of elements.nodes) {
    const path = n.data.module_path;
    if (path) pathOf.set(n.data.id, path);
    const status = path && diff.node_status?.[path];
    if (status) nodes.set(n.data.id, `review-${status}`);
  }
  for (const e of elements.edges) {
    const s = pathOf.get(e.data.source);
    const t = pathOf.get(e.data.target);
    const status = s && t && diff.edge_status?.[`${s}=>${t}`];
    if (status) edges.set(e.data.id, `review-${status}`);
  }
  return { nodes, edges };
}
