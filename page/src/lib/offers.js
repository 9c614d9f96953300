// Smaller views of one too large to draw. The page offers only those that it can draw,
// so each is measured before it is offered: the views of one package are read off the
// graph of the whole view; a lower depth and the tangles only are built by the analysis
// worker (its `measure`) without being laid out.
import { isGroupBlock, reveal, setDepth } from './tree.js';

const CONTAINERS = new Set(['Layer', 'Workspace']);

/**
 * The size of each package's view, read off the graph of the view with every package:
 * the view of one package draws the same blocks of it, the boxes holding them (its
 * workspace group, layers) and the edges between two of them. Packages in the order
 * of the graph, as { name, nodes, edges }.
 */
export function packageSizes(elements) {
  const byId = new Map(elements.nodes.map((n) => [n.data.id, n.data]));
  const packageOf = new Map();
  const boxesOf = new Map(); // package name -> the ids of the boxes holding its blocks
  const find = (id) => {
    if (packageOf.has(id)) return packageOf.get(id);
    // The chain of boxes up to the top, outermost first.
    const chain = [];
    for (let at = byId.get(id); at; at = at.parent ? byId.get(at.parent) : null) chain.unshift(at);
    const top = chain.findIndex((d) => !CONTAINERS.has(d.node_type));
    const name = top < 0 ? null : chain[top].name;
    packageOf.set(id, name);
    if (name !== null) {
      if (!boxesOf.has(name)) boxesOf.set(name, new Set());
      for (const d of chain.slice(0, top)) boxesOf.get(name).add(d.id);
    }
    return name;
  };
  const sizes = new Map();
  for (const n of elements.nodes) {
    const name = find(n.data.id);
    if (name === null) continue;
    if (!sizes.has(name)) sizes.set(name, { name, nodes: 0, edges: 0 });
    sizes.get(name).nodes++;
  }
  for (const e of elements.edges) {
    const name = find(e.data.source);
    if (name !== null && name === find(e.data.target)) sizes.get(name).edges++;
  }
  for (const [name, size] of sizes) size.nodes += boxesOf.get(name).size;
  return [...sizes.values()];
}

/** The edges of a graph as the Dependencies panel lists them, without their details, each with the paths of its ends. */
export function listedEdges(elements) {
  const pathOf = new Map(elements.nodes.map((n) => [n.data.id, n.data.module_path ?? n.data.name]));
  return elements.edges.map(({ data }) => ({
    data: {
      id: data.id,
      source: data.source,
      target: data.target,
      weight: data.weight,
      is_circular: data.is_circular,
      is_violation: data.is_violation,
      is_allowed: data.is_allowed,
      source_path: pathOf.get(data.source),
      target_path: pathOf.get(data.target),
    },
  }));
}

/**
 * The smaller views to measure, largest first in each list: `depth` each lower depth
 * down to 0 (or, at depth 0 with blocks opened by hand, all closed), `tangles` the
 * tangles only at the view's depth.
 */
export function smallerViews(view) {
  const depth = [];
  if (view.depth > 0) for (let d = view.depth - 1; d >= 0; d--) depth.push(setDepth(view, d));
  else if (view.expanded.size) depth.push(setDepth(view, 0));
  const tangles = view.showOnlyCircular ? [] : [{ ...view, showOnlyCircular: true }];
  return { depth, tangles };
}

/**
 * The views that hold the blocks of `paths` (lists of names) opened, largest first:
 * the view itself and each lower depth down to 0 (all closed, at depth 0 with blocks
 * opened by hand), then the same limited to the packages the blocks lie in, when the
 * view shows others. For an entry in a view too large to draw: the first of them that
 * can be drawn is opened.
 */
export function viewsHolding(view, workspace, paths) {
  const depths = [view];
  for (let d = view.depth - 1; d >= 0; d--) depths.push(setDepth(view, d));
  if (view.depth === 0 && view.expanded.size) depths.push(setDepth(view, 0));
  const opened = depths.map((state) => reveal(state, workspace, paths));
  const packages = [...new Set(paths.map((p) => p[0]))].sort();
  const same = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);
  const all = workspace.roots.flatMap((r) => (isGroupBlock(r) ? (r.children ?? []) : [r])).length;
  if (packages.length >= all || same([...view.selectedPackages].sort(), packages)) return opened;
  return [...opened, ...opened.map((state) => ({ ...state, selectedPackages: packages }))];
}

/**
 * The limits a view shown instead of `oversized` keeps to: `limits`, and for a view the
 * engine did not lay out in time (which is within them), fewer edges than it has, which
 * the engine's time follows. Without that, the view itself would be found again.
 */
export function limitsBelow(limits, oversized) {
  return oversized?.slow ? { ...limits, edges: Math.min(limits.edges, oversized.edges - 1) } : limits;
}

/** Whether a graph of this size is drawn. */
export function fits(size, limits) {
  return size.nodes > 0 && size.nodes <= limits.nodes && size.edges <= limits.edges;
}
