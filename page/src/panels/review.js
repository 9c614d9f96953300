// The review panel's lists of a structural comparison.
import { HIGHLIGHT_CLASS } from '../lib/canvas.js';
import { isGroupBlock } from '../lib/tree.js';

const sorted = (list) => [...list].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));

export function reviewLists(diff) {
  const edges = Object.entries(diff?.edge_status ?? {});
  const nodes = Object.entries(diff?.node_status ?? {});
  const pick = (entries, status) => sorted(entries.filter(([, s]) => s === status).map(([k]) => k));
  return [
    { marker: '+ dep', title: 'Added dependencies', kind: 'edge', status: 'added', keys: pick(edges, 'added') },
    { marker: '- dep', title: 'Removed dependencies', kind: 'edge', status: 'removed', keys: pick(edges, 'removed') },
    { marker: '+ comp', title: 'Added components', kind: 'node', status: 'added', keys: pick(nodes, 'added') },
    { marker: '- comp', title: 'Removed components', kind: 'node', status: 'removed', keys: pick(nodes, 'removed') },
  ];
}

export const edgeLabel = (key) => key.split('=>').join(' → ');

/** A package name as the graph matches it: '-' and '_' read alike. */
const packageKey = (name) => name.replaceAll('-', '_');

/**
 * The packages an edge entry (its key, "source=>target") names that lie outside the
 * workspace (a library it uses, say): the graph draws the workspace's own blocks only,
 * so such an entry has no edge in it. Empty when both ends are the workspace's.
 */
export function outsidePackages(key, workspace) {
  const own = new Set();
  for (const root of workspace?.roots ?? []) for (const p of isGroupBlock(root) ? (root.children ?? []) : [root]) own.add(packageKey(p.name));
  const ends = key.split('=>').map((end) => end.split('::')[0]);
  return [...new Set(ends.filter((p) => !own.has(packageKey(p))))];
}

/**
 * Whether the highlighted elements of canvas `cy` lie in its view: { shown, outside },
 * how many of them the view shows (whole or in part) and how many it does not; null when
 * nothing is highlighted.
 */
export function highlightSeen(cy) {
  const marked = cy?.elements(`.${HIGHLIGHT_CLASS}`);
  if (!marked || marked.empty()) return null;
  const view = cy.extent();
  const meets = (b) => b.x1 < view.x2 && b.x2 > view.x1 && b.y1 < view.y2 && b.y2 > view.y1;
  const shown = marked.filter((e) => meets(e.boundingBox())).length;
  return { shown, outside: marked.length - shown };
}
