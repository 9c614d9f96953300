// Rows of the components panel: the workspace tree with the tangles touching each
// block, opened like the graph or, while searching, filtered to the matches.
import { walkBlocks, showsChildren, pathKey, isGroupBlock, groupPath } from '../lib/tree.js';

export const ROW_HEIGHT = 48;

/** Rows to render: from the row at the scroll offset less 8, view height plus 16 rows. */
export function visibleWindow(scrollTop, viewHeight, total) {
  const start = Math.max(Math.floor(scrollTop / ROW_HEIGHT) - 8, 0);
  const count = Math.ceil(viewHeight / ROW_HEIGHT) + 16;
  return { start, end: Math.min(start + count, total) };
}

/** Tangle indices by path key: a tangle touches every prefix of every member path. */
export function tanglesByPath(workspace, tangles) {
  const out = new Map();
  const add = (key, i) => {
    if (!out.has(key)) out.set(key, new Set());
    out.get(key).add(i);
  };
  (tangles ?? []).forEach((t, i) => {
    const members = t.members?.length ? t.members : (t.cycle ?? []);
    for (const m of members) {
      const path = m.split('::');
      for (let k = 1; k <= path.length; k++) add(pathKey(path.slice(0, k)), i);
    }
  });
  // A group gathers the tangles of its packages.
  for (const r of workspace.roots) {
    if (!isGroupBlock(r)) continue;
    const key = pathKey(groupPath(r.name));
    for (const c of r.children ?? []) for (const i of out.get(pathKey([c.name])) ?? []) add(key, i);
  }
  return out;
}

/** The smallest and largest known line counts, 0 to 10000 when none is known. */
export function locRange(workspace) {
  let min = Infinity;
  let max = -Infinity;
  walkBlocks(workspace, (b) => {
    if (typeof b.loc === 'number') {
      min = Math.min(min, b.loc);
      max = Math.max(max, b.loc);
    }
  });
  return min === Infinity ? { min: 0, max: 10000 } : { min, max };
}

/**
 * Gives each row a `key` no other row has. A path is not unique: a block may hold two
 * children of one name (a file `links.ts` beside a folder `links/`, a Go package
 * `resource` inside `resources/resource`), so the second and later rows of a path are
 * told apart by their count.
 */
function keyed(rows) {
  const seen = new Map();
  for (const row of rows) {
    const path = pathKey(row.path);
    const n = seen.get(path) ?? 0;
    seen.set(path, n + 1);
    row.key = n ? `${path}#${n}` : path;
  }
  return rows;
}

/** Path keys of the blocks that share their path with another block (see keyed). */
const sharedCache = new WeakMap();
function sharedPaths(workspace) {
  let shared = sharedCache.get(workspace);
  if (!shared) {
    const seen = new Set();
    shared = new Set();
    walkBlocks(workspace, (_block, path) => {
      const key = pathKey(path);
      if (seen.has(key)) shared.add(key);
      seen.add(key);
    });
    sharedCache.set(workspace, shared);
  }
  return shared;
}

/**
 * The name a row shows. Two blocks of one name in one block are a folder and a file
 * (`links/` beside `links.ts`): a row would not tell them apart by the name alone, so
 * each shows what it is, the folder with a slash, the file by its file name.
 */
export function entryName(block, shared) {
  if (!shared) return block.name;
  if (block.kind === 'Directory') return `${block.name}/`;
  const file = (block.path ?? '').split(/[\\/]/).pop();
  if (file && file !== block.name && file.startsWith(block.name)) return file;
  return (block.children ?? []).length ? `${block.name}/` : block.name;
}

/**
 * Rows for the tree. Without a search the graph's open/closed state decides; with one,
 * matching blocks keep their whole subtree and their ancestors only matching branches.
 * Each row has a unique `key` (see keyed) and the `name` it shows (see entryName).
 */
export function treeRows(workspace, state, search) {
  const { rows, matches } = unnamedRows(workspace, state, search);
  const shared = rows.length ? sharedPaths(workspace) : new Set();
  for (const row of rows) row.name = entryName(row.block, shared.has(pathKey(row.path)));
  return { rows, matches };
}

function unnamedRows(workspace, state, search) {
  const text = (search ?? '').trim().toLowerCase();
  const rows = [];
  if (!text) {
    walkBlocks(workspace, (block, path, level) => {
      const hasChildren = (block.children ?? []).length > 0;
      const open = hasChildren && showsChildren(state, path, level);
      rows.push({ block, path, level, hasChildren, open, match: false });
      return open;
    });
    return { rows: keyed(rows), matches: 0 };
  }
  // First pass: which blocks match or lie above a match; children of a match are kept whole.
  const keep = new Set();
  let matches = 0;
  const stack = [];
  walkBlocks(workspace, (block, path, level) => {
    while (stack.length && stack[stack.length - 1].level >= level) stack.pop();
    const isMatch = block.name.toLowerCase().includes(text);
    if (isMatch) matches++;
    const insideMatch = stack.some((s) => s.match);
    if (isMatch || insideMatch) {
      keep.add(pathKey(path));
      for (const s of stack) keep.add(s.key);
    }
    stack.push({ level, key: pathKey(path), match: isMatch || insideMatch });
  });
  walkBlocks(workspace, (block, path, level) => {
    if (!keep.has(pathKey(path))) return false;
    const hasChildren = (block.children ?? []).length > 0;
    rows.push({ block, path, level, hasChildren, open: hasChildren, match: block.name.toLowerCase().includes(text) });
    return true;
  });
  return { rows: keyed(rows), matches };
}
