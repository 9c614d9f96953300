// Graph views: the built-in ones, and the mapping between a saved view's settings
// (ViewConfig) and the page's view state.
import { DEFAULT_EDGES, groupPath, isGroupBlock, pathKey, walkBlocks } from './tree.js';

function viewConfig(depth, edges, extra = {}) {
  return { depth, showOnlyCircularDeps: false, dependencyConfig: { ...DEFAULT_EDGES, ...edges }, ...extra };
}

/** Views offered without configuration, before the saved ones. */
export function builtinViews(workspace, tangles) {
  const roots = workspace.roots;
  const grouped = roots.some(isGroupBlock);
  const blocks = roots.reduce((n, r) => n + (isGroupBlock(r) ? (r.children ?? []).length : 1), 0);
  const depth = grouped ? 2 : 1;
  const views = [];
  if (blocks >= 2) views.push({ name: 'Between packages', builtin: true, config: viewConfig(depth, { local: false }) });
  views.push({ name: 'Within packages', builtin: true, config: viewConfig(depth, { crossPackages: false }) });
  if (tangles && tangles.length) {
    const expanded = new Map();
    for (const r of roots) if (isGroupBlock(r)) expanded.set(pathKey(groupPath(r.name)), groupPath(r.name));
    for (const t of tangles) {
      for (const member of t.members ?? t.cycle ?? []) {
        const path = member.split('::');
        for (let i = 1; i < path.length; i++) expanded.set(pathKey(path.slice(0, i)), path.slice(0, i));
      }
    }
    views.push({
      name: 'All tangles',
      builtin: true,
      config: { ...viewConfig(0, {}), showOnlyCircularDeps: true, expandedNodes: [...expanded.values()] },
    });
  }
  return views;
}

/** The settings of the current state as a ViewConfig; empty path lists are left out. */
export function viewFromState(state) {
  const config = { depth: state.depth };
  if (state.selectedPackages.length) config.selectedPackages = [...state.selectedPackages];
  if (state.deselected.size) config.deselectedNodes = [...state.deselected].map((k) => JSON.parse(k));
  if (state.minLoc !== null) config.minLoc = state.minLoc;
  if (state.maxLoc !== null) config.maxLoc = state.maxLoc;
  config.showOnlyCircularDeps = state.showOnlyCircular;
  config.dependencyConfig = { ...state.edges };
  if (state.expanded.size) config.expandedNodes = [...state.expanded].map((k) => JSON.parse(k));
  return config;
}

function keys(paths) {
  return new Set((paths ?? []).filter(Array.isArray).map(pathKey));
}

/** The state with a view's settings applied. A list of selected nodes hides every other block. */
export function applyView(state, config, workspace) {
  let deselected = keys(config.deselectedNodes);
  if (Array.isArray(config.selectedNodes)) {
    const selected = keys(config.selectedNodes);
    deselected = new Set();
    walkBlocks(workspace, (_block, path) => {
      const k = pathKey(path);
      if (!selected.has(k)) deselected.add(k);
    });
  }
  const expanded = keys(config.expandedNodes);
  return {
    ...state,
    depth: Number.isInteger(config.depth) ? config.depth : state.depth,
    selectedPackages: Array.isArray(config.selectedPackages) ? [...config.selectedPackages] : [],
    deselected,
    minLoc: config.minLoc ?? null,
    maxLoc: config.maxLoc ?? null,
    showOnlyCircular: !!config.showOnlyCircularDeps,
    edges: { ...DEFAULT_EDGES, ...(config.dependencyConfig ?? {}) },
    expanded,
    mixed: expanded.size > 0,
  };
}

function sameSet(a, b) {
  return a.size === b.size && [...a].every((k) => b.has(k));
}

/** Whether the state differs from what the view would set. */
export function viewDiffers(state, config, workspace) {
  const v = applyView(state, config, workspace);
  const edgeKeys = Object.keys(DEFAULT_EDGES);
  return (
    v.depth !== state.depth ||
    v.minLoc !== state.minLoc ||
    v.maxLoc !== state.maxLoc ||
    v.showOnlyCircular !== state.showOnlyCircular ||
    v.selectedPackages.length !== state.selectedPackages.length ||
    v.selectedPackages.some((p, i) => p !== state.selectedPackages[i]) ||
    edgeKeys.some((k) => v.edges[k] !== state.edges[k]) ||
    !sameSet(v.deselected, state.deselected) ||
    !sameSet(v.expanded, state.expanded)
  );
}

/** Built-in views first, then the configuration's saved views. */
export function allViews(workspace, config, tangles) {
  const saved = Array.isArray(config?.views) ? config.views.filter((v) => v && typeof v.name === 'string' && v.config) : [];
  return [...builtinViews(workspace, tangles), ...saved];
}
