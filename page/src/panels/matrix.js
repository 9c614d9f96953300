// The dependencies panel's list and dependency structure matrix over the edges drawn.

export const MATRIX_LIMIT = 60;

/** The number of imports an edge stands for (its details, which the graph carries as its weight). */
export function detailCount(edge) {
  return edge.data.weight ?? 0;
}

const byId = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

/** Code dependency edges between blocks: layer boxes and rule edges are not dependencies. */
export function dependencyEdges(elements) {
  const layerIds = new Set(elements.nodes.filter((n) => n.data.node_type === 'Layer').map((n) => n.data.id));
  return elements.edges.filter((e) => !e.data.is_allowed && !layerIds.has(e.data.source) && !layerIds.has(e.data.target));
}

/** The edges heaviest first (most dependency details); ties keep the graph's order. */
export function heaviestFirst(edges) {
  return edges
    .map((e, i) => [e, i])
    .sort((a, b) => detailCount(b[0]) - detailCount(a[0]) || a[1] - b[1])
    .map(([e]) => e);
}

/** Distinct blocks the edges touch, in id order. */
export function connectedBlocks(edges) {
  const ids = new Set();
  for (const e of edges) {
    ids.add(e.data.source);
    ids.add(e.data.target);
  }
  return [...ids].sort(byId);
}

export function tooManyNotice(count) {
  return `The graph shows ${count} connected blocks, too many for the matrix here. Lower the depth or collapse nodes, or use the list.`;
}

/**
 * Strongly connected components over the blocks in id order (successors in id order
 * too), each sorted by id, listed in reverse order of completion: what others depend
 * on comes after them. Iterative, so long chains cannot exhaust the call stack.
 */
export function dependencyOrder(ids, edges) {
  const succ = new Map(ids.map((id) => [id, []]));
  for (const e of edges) {
    if (succ.has(e.data.source) && succ.has(e.data.target)) succ.get(e.data.source).push(e.data.target);
  }
  for (const list of succ.values()) list.sort(byId);
  const index = new Map();
  const low = new Map();
  const onStack = new Set();
  const stack = [];
  const components = [];
  let counter = 0;
  for (const start of ids) {
    if (index.has(start)) continue;
    const work = [[start, 0]];
    index.set(start, counter);
    low.set(start, counter++);
    stack.push(start);
    onStack.add(start);
    while (work.length) {
      const frame = work[work.length - 1];
      const [v, i] = frame;
      const next = succ.get(v);
      if (i < next.length) {
        frame[1]++;
        const w = next[i];
        if (!index.has(w)) {
          index.set(w, counter);
          low.set(w, counter++);
          stack.push(w);
          onStack.add(w);
          work.push([w, 0]);
        } else if (onStack.has(w)) {
          low.set(v, Math.min(low.get(v), index.get(w)));
        }
        continue;
      }
      work.pop();
      if (work.length) {
        const parent = work[work.length - 1][0];
        low.set(parent, Math.min(low.get(parent), low.get(v)));
      }
      if (low.get(v) === index.get(v)) {
        const component = [];
        let w;
        do {
          w = stack.pop();
          onStack.delete(w);
          component.push(w);
        } while (w !== v);
        components.push(component.sort(byId));
      }
    }
  }
  return components.reverse().flat();
}

export function cellText(count) {
  return count > 99 ? '99+' : String(count);
}

/**
 * The matrix: rows depend on columns. Each cell holds the edge (if any), its count,
 * its kind ("violation", "circular" or "plain") and, for plain cells, the percentage
 * of the text colour it is shaded with.
 */
export function buildMatrix(edges, order) {
  const ids = connectedBlocks(edges);
  const rows = order === 'path' ? ids : dependencyOrder(ids, edges);
  const at = new Map(rows.map((id, i) => [id, i]));
  let max = 0;
  for (const e of edges) {
    if (!e.data.is_circular && !e.data.is_violation) max = Math.max(max, detailCount(e));
  }
  const cells = new Map();
  for (const e of edges) {
    const count = detailCount(e);
    const kind = e.data.is_violation ? 'violation' : e.data.is_circular ? 'circular' : 'plain';
    let shade = null;
    if (kind === 'plain' && count > 0) {
      const t = max <= 1 ? 0.5 : Math.log(count) / Math.log(max);
      shade = 12 + 23 * t;
    }
    const key = `${at.get(e.data.source)},${at.get(e.data.target)}`;
    const prev = cells.get(key);
    if (prev) {
      prev.count += count;
      prev.edges.push(e);
    } else {
      cells.set(key, { count, kind, shade, edges: [e] });
    }
  }
  return { rows, cells };
}

/** An edge's evidence: its imports (details) grouped by source module, in order of appearance. */
export function evidenceGroups(details) {
  const groups = new Map();
  for (const d of details ?? []) {
    const key = d.source_module ?? '';
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(d);
  }
  return [...groups].map(([module, details]) => ({ module, details }));
}
