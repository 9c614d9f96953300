// The rules panel's list of violations and the rule that would allow one.

const norm = (s) => String(s).replace(/-/g, '_');

/** The first layer, in configuration order, one of whose paths is a prefix of the path. */
export function layerForPath(layers, path) {
  for (const l of layers) {
    for (const p of l.workspace_paths ?? []) {
      if (p.length && p.length <= path.length && p.every((s, i) => norm(s) === norm(path[i]))) return l;
    }
  }
  return null;
}

function sidePath(side) {
  const path = side?.package ? [side.package] : [];
  if (side?.module) path.push(...side.module.split('::'));
  return path;
}

/** A selector for one side: its layer when it lies in one, else its workspace path. */
function sideSelector(layers, side) {
  const path = sidePath(side);
  const layer = layerForPath(layers, path);
  return layer ? { layer: layer.name } : { workspace_path: path };
}

export function violationSelectors(violation, layers) {
  return { from: sideSelector(layers, violation.from), to: sideSelector(layers, violation.to) };
}

const sidePathText = (side) => sidePath(side).join('::');

/**
 * Violations grouped by the depending side's package and module, in order of appearance.
 * Within a group, the violations of one statement towards one target (`use a::{x, y}`
 * gives one per imported item) are one entry listing the items.
 */
export function groupViolations(violations) {
  const groups = new Map();
  for (const v of violations) {
    const label = sidePathText(v.from);
    if (!groups.has(label)) groups.set(label, { key: label, label, entries: new Map() });
    const to = sidePathText(v.to);
    const at = v.location ? `${v.location.file}\u0000${v.location.line}\u0000${v.location.statement}` : '';
    const entries = groups.get(label).entries;
    const key = `${to}\u0000${at}`;
    if (!entries.has(key)) entries.set(key, { key, to, location: v.location ?? null, items: [], violation: v });
    const item = v.to?.item;
    if (item && !entries.get(key).items.includes(item)) entries.get(key).items.push(item);
  }
  return [...groups.values()].map((g) => ({ key: g.key, label: g.label, entries: [...g.entries.values()] }));
}
