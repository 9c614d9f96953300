// The view state of the graph and the tree of blocks it shows.
//
// Block paths are lists of names from the package down; a workspace group is the one
// segment "ws:" + its name and its packages start paths of their own. Sets of paths are
// keyed by the JSON text of the list. State values are never changed in place: every
// operation returns a new state, so the interface can compare and keep old ones.

export const pathKey = (path) => JSON.stringify(path);
export const groupPath = (name) => ['ws:' + name];

export function isGroupBlock(block) {
  return block?.kind === 'Workspace';
}

export const DEFAULT_EDGES = Object.freeze({
  crossPackages: true,
  local: true,
  deduplicateEdges: true,
  enableEdgePropagation: true,
});

export function defaultViewState(workspace) {
  return {
    depth: workspace.roots.length === 1 ? 1 : 0,
    selectedPackages: [],
    minLoc: null,
    maxLoc: null,
    showOnlyCircular: false,
    showOnlyTangleEdges: false,
    showOnlyViolationEdges: false,
    highlightDependencies: true,
    highlightViolations: true,
    layerMode: 'containers',
    showRuleEdges: true,
    showDependencies: true,
    edges: { ...DEFAULT_EDGES },
    deselected: new Set(),
    expanded: new Set(),
    mixed: false,
  };
}

/** Calls visit(block, path, level, parentPath) for every block, parents before children. */
export function walkBlocks(workspace, visit) {
  const stack = [];
  for (let i = workspace.roots.length - 1; i >= 0; i--) {
    const root = workspace.roots[i];
    stack.push([root, isGroupBlock(root) ? groupPath(root.name) : [root.name], 0, null]);
  }
  while (stack.length) {
    const [block, path, level, parent] = stack.pop();
    if (visit(block, path, level, parent) === false) continue;
    const children = block.children ?? [];
    for (let i = children.length - 1; i >= 0; i--) {
      const c = children[i];
      const childPath = isGroupBlock(block) && level === 0 ? [c.name] : [...path, c.name];
      stack.push([c, childPath, level + 1, path]);
    }
  }
}

export function showsChildren(state, path, level) {
  if (level < state.depth) return true;
  if (state.expanded.has(pathKey(path))) return true;
  // A block named like its package opens with the package, by the depth or by hand, as
  // the graph draws it: left closed here, the Metrics panel measured a Python package's
  // own folder as one block while the graph drew every module in it.
  return path.length === 2 && path[0] === path[1] && (level - 1 < state.depth || state.expanded.has(pathKey([path[0]])));
}

export function isSelected(state, path) {
  for (let i = 1; i <= path.length; i++) {
    if (state.deselected.has(pathKey(path.slice(0, i)))) return false;
  }
  return true;
}

/** The shown tree handed to the analysis module: {name, isSelected, isWorkspace, children}. */
export function shownTree(workspace, state) {
  const out = [];
  const byPath = new Map();
  walkBlocks(workspace, (block, path, level, parent) => {
    const node = { name: block.name, isSelected: isSelected(state, path), children: [] };
    if (isGroupBlock(block) && level === 0) node.isWorkspace = true;
    const key = pathKey(path);
    byPath.set(key, node);
    if (parent === null) out.push(node);
    else byPath.get(pathKey(parent)).children.push(node);
    return showsChildren(state, path, level);
  });
  return out;
}

/** Paths of the blocks whose children are shown now. */
function openPaths(workspace, state) {
  const open = [];
  walkBlocks(workspace, (block, path, level) => {
    if (!(block.children ?? []).length || !showsChildren(state, path, level)) return false;
    open.push(pathKey(path));
    return true;
  });
  return open;
}

export function setDepth(state, depth) {
  return { ...state, depth, expanded: new Set(), mixed: false };
}

export function expand(state, path) {
  const expanded = new Set(state.expanded);
  expanded.add(pathKey(path));
  return { ...state, expanded, mixed: true };
}

/**
 * Closes one block. A depth above 0 opens blocks implicitly, so it is first turned
 * into explicit expansions: everything else the depth had opened stays open.
 */
export function collapse(state, workspace, path) {
  let expanded = new Set(state.expanded);
  let depth = state.depth;
  if (depth > 0) {
    for (const k of openPaths(workspace, state)) expanded.add(k);
    depth = 0;
  }
  expanded.delete(pathKey(path));
  return { ...state, depth, expanded, mixed: true };
}

/**
 * Opens every proper prefix of each path (and the group holding its package). The
 * state itself comes back when each of them was open already (by the depth or by
 * hand), so that a caller can tell that nothing changed.
 */
export function reveal(state, workspace, paths) {
  const groupOf = new Map();
  for (const root of workspace.roots) {
    if (!isGroupBlock(root)) continue;
    for (const c of root.children ?? []) groupOf.set(c.name, groupPath(root.name));
  }
  const expanded = new Set(state.expanded);
  const open = (path, level) => {
    if (!showsChildren(state, path, level)) expanded.add(pathKey(path));
  };
  for (const path of paths) {
    // Inside a group a package is one level below its group.
    const grouped = groupOf.has(path[0]);
    if (grouped) open(groupOf.get(path[0]), 0);
    for (let i = 1; i < path.length; i++) open(path.slice(0, i), grouped ? i : i - 1);
  }
  // Blocks opened beyond the depth: the depth slider's label reads "Mixed".
  return expanded.size === state.expanded.size ? state : { ...state, expanded, mixed: true };
}

/** Hides a block; deselections below it become redundant and are dropped. */
export function hide(state, path) {
  const key = pathKey(path);
  const deselected = new Set();
  for (const k of state.deselected) {
    const p = JSON.parse(k);
    const below = p.length > path.length && path.every((s, i) => p[i] === s);
    if (!below) deselected.add(k);
  }
  deselected.add(key);
  return { ...state, deselected };
}

/** Shows a block: the deselection of every prefix of its path goes. */
export function show(state, path) {
  const deselected = new Set(state.deselected);
  for (let i = 1; i <= path.length; i++) deselected.delete(pathKey(path.slice(0, i)));
  return { ...state, deselected };
}

export function hasGroups(workspace) {
  return workspace.roots.some(isGroupBlock);
}

/** The deepest level below which a block still has children: the useful range of the depth slider. */
export function maxDepth(workspace) {
  let max = 0;
  walkBlocks(workspace, (block, _path, level) => {
    if ((block.children ?? []).length) max = Math.max(max, level + 1);
  });
  return max;
}
