// Saved and built-in views, and how they map onto the graph's view state.
import { pathKey, walkBlocks, isGroupBlock, groupPath } from '../lib/tree.js';

function packageCount(workspace) {
  let n = 0;
  for (const r of workspace.roots) n += isGroupBlock(r) ? (r.children ?? []).length : 1;
  return n;
}

const edgesOf = (crossPackages, local) => ({ crossPackages, local, deduplicateEdges: false, enableEdgePropagation: true });

/** The views every workspace offers, before the configuration's own. */
export function builtinViews(workspace, tangles) {
  const depth = workspace.roots.some(isGroupBlock) ? 2 : 1;
  const view = (name, edges) => ({ name, builtin: true, config: { depth, showOnlyCircularDeps: false, dependencyConfig: edges } });
  const out = [];
  if (packageCount(workspace) >= 2) out.push(view('Between packages', edgesOf(true, false)));
  out.push(view('Within packages', edgesOf(false, true)));
  if (tangles && tangles.length) {
    const expanded = new Map();
    for (const r of workspace.roots) if (isGroupBlock(r)) expanded.set(pathKey(groupPath(r.name)), groupPath(r.name));
    for (const t of tangles) {
      for (const m of t.members?.length ? t.members : (t.cycle ?? [])) {
        const path = m.split('::');
        for (let i = 1; i < path.length; i++) expanded.set(pathKey(path.slice(0, i)), path.slice(0, i));
      }
    }
    out.push({
      name: 'All tangles',
      builtin: true,
      config: {
        depth: 0,
        showOnlyCircularDeps: true,
        dependencyConfig: { crossPackages: true, local: true, deduplicateEdges: true, enableEdgePropagation: true },
        expandedNodes: [...expanded.values()],
      },
    });
  }
  return out;
}

const keysToPaths = (set) => [...set].map((k) => JSON.parse(k));

/** The saved form of the current state; empty deselected/expanded lists are left out. */
export function viewFromState(state) {
  const config = { depth: state.depth };
  if (state.selectedPackages.length) config.selectedPackages = [...state.selectedPackages];
  if (state.deselected.size) config.deselectedNodes = keysToPaths(state.deselected);
  if (state.minLoc !== null && state.minLoc !== undefined) config.minLoc = state.minLoc;
  if (state.maxLoc !== null && state.maxLoc !== undefined) config.maxLoc = state.maxLoc;
  config.showOnlyCircularDeps = state.showOnlyCircular;
  config.dependencyConfig = { ...state.edges };
  if (state.expanded.size) config.expandedNodes = keysToPaths(state.expanded);
  return config;
}

function allPaths(workspace) {
  const out = [];
  walkBlocks(workspace, (_b, path) => {
    out.push(path);
  });
  return out;
}

/** The view state a saved view asks for, on top of the current display settings. */
export function stateFromView(state, config, workspace) {
  let deselected;
  if (Array.isArray(config.deselectedNodes)) {
    deselected = new Set(config.deselectedNodes.map(pathKey));
  } else if (Array.isArray(config.selectedNodes)) {
    const keep = new Set(config.selectedNodes.map(pathKey));
    deselected = new Set(allPaths(workspace).map(pathKey).filter((k) => !keep.has(k)));
  } else {
    deselected = new Set();
  }
  const expanded = new Set((config.expandedNodes ?? []).map(pathKey));
  return {
    ...state,
    depth: config.depth ?? 0,
    selectedPackages: [...(config.selectedPackages ?? [])],
    minLoc: config.minLoc ?? null,
    maxLoc: config.maxLoc ?? null,
    showOnlyCircular: !!config.showOnlyCircularDeps,
    edges: { ...state.edges, ...(config.dependencyConfig ?? {}) },
    deselected,
    expanded,
    mixed: expanded.size > 0,
  };
}

const sameSet = (a, b) => a.size === b.size && [...a].every((k) => b.has(k));
const EDGE_KEYS = ['crossPackages', 'local', 'deduplicateEdges', 'enableEdgePropagation'];

/** Whether two view states show different things. */
export function statesDiffer(a, b) {
  return (
    a.depth !== b.depth ||
    (a.minLoc ?? null) !== (b.minLoc ?? null) ||
    (a.maxLoc ?? null) !== (b.maxLoc ?? null) ||
    a.showOnlyCircular !== b.showOnlyCircular ||
    a.selectedPackages.length !== b.selectedPackages.length ||
    a.selectedPackages.some((p, i) => p !== b.selectedPackages[i]) ||
    EDGE_KEYS.some((k) => a.edges[k] !== b.edges[k]) ||
    !sameSet(a.deselected, b.deselected) ||
    !sameSet(a.expanded, b.expanded)
  );
}
