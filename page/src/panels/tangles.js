// The tangles panel's reading of the module's tangle records.

export function severity(memberCount) {
  if (memberCount >= 5) return 'Critical';
  if (memberCount >= 3) return 'High';
  return 'Medium';
}

export function members(tangle) {
  if (Array.isArray(tangle.members) && tangle.members.length) return tangle.members;
  const cycle = tangle.cycle ?? [];
  return [...new Set(cycle)];
}

/** A tangle between packages has no `package`; one inside a package is a module tangle. */
export function tangleKind(tangle) {
  return tangle.package === null || tangle.package === undefined ? 'package' : 'module';
}

/** The closed loops: the enumerated ones, else the evidence read as one loop. */
export function loops(tangle) {
  if (Array.isArray(tangle.cycles) && tangle.cycles.length) return tangle.cycles;
  if (Array.isArray(tangle.evidence) && tangle.evidence.length) return [tangle.evidence];
  return [];
}

export function loopCountText(tangle) {
  const n = loops(tangle).length;
  return `${n}${tangle.cycles_truncated ? '+' : ''} ${n === 1 && !tangle.cycles_truncated ? 'loop' : 'loops'}`;
}

const plural = (n, word) => `${n} ${n === 1 ? word : word + 's'}`;

/** The same import statement listed once: `use a::{x, y}` is two references but one import. */
function distinctLocations(locations) {
  const seen = new Set();
  return locations.filter((l) => {
    const key = `${l.file}\u0000${l.line}\u0000${l.statement}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

/** The cut's own locations, else those of the loop edge it removes; each import once. */
export function cutLocations(tangle, cut) {
  if (Array.isArray(cut.locations) && cut.locations.length) return distinctLocations(cut.locations);
  for (const loop of loops(tangle)) {
    for (const e of loop) {
      if (e.from === cut.from && e.to === cut.to && (e.locations ?? []).length) return distinctLocations(e.locations);
    }
  }
  return [];
}

/**
 * "resolves 2 of 3 loops · 4 imports": the references the cut removes, counted as the
 * command line counts them (its `reference_count`), whatever number of statements
 * they are written in.
 */
export function cutText(tangle, cut) {
  const n = loops(tangle).length;
  return `resolves ${cut.cycles_broken} of ${plural(n, 'loop')} · ${plural(cut.reference_count ?? 0, 'import')}`;
}

/**
 * A tangle as the page holds it: the same record, lighter. The locations behind every
 * edge of every enumerated loop and deep edge run to megabytes on a large workspace;
 * the panel shows them only for the cuts, so each cut gets its locations (its own, else
 * those of the loop edge it removes) and the loops and deep edges keep their ends only.
 */
export function slimTangle(tangle) {
  const out = { ...tangle };
  if (Array.isArray(tangle.suggested_cuts)) {
    out.suggested_cuts = tangle.suggested_cuts.map((cut) => ({ ...cut, locations: cutLocations(tangle, cut) }));
  }
  if (Array.isArray(tangle.cycles)) out.cycles = tangle.cycles.map((loop) => loop.map(({ from, to }) => ({ from, to })));
  if (Array.isArray(tangle.deep_edges)) out.deep_edges = tangle.deep_edges.map(({ source, target }) => ({ source, target }));
  return out;
}

/** Pairs of member paths whose edges a selected tangle highlights. */
export function tangleEdges(tangle) {
  if (Array.isArray(tangle.deep_edges) && tangle.deep_edges.length) {
    return tangle.deep_edges.map((e) => [e.source, e.target]);
  }
  const cycle = tangle.cycle ?? [];
  const pairs = [];
  for (let i = 0; i + 1 < cycle.length; i++) pairs.push([cycle[i], cycle[i + 1]]);
  return pairs;
}
