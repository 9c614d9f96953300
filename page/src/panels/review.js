// The review panel's lists of a structural comparison.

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
