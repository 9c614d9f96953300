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

/** Violations grouped by the depending side's package and module, in order of appearance. */
export function groupViolations(violations) {
  const groups = new Map();
  for (const v of violations) {
    const label = sidePath(v.from).join('::');
    if (!groups.has(label)) groups.set(label, { key: label, label, violations: [] });
    groups.get(label).violations.push(v);
  }
  return [...groups.values()];
}
