// Stand-in for the generated analysis module, for work on the interface only
// (QM_FAKE_ANALYSIS=1). Same operations and signatures; crude graph, no findings.
function build(workspace, shown) {
  const nodes = [];
  const edges = [];
  const idOf = new Map();
  let n = 0;
  function add(block, shownBlock, path, parent) {
    const id = `node_${++n}`;
    idOf.set(path.join('::'), id);
    const kind = block.kind ?? 'Module';
    nodes.push({
      data: { id, name: block.name, parent: parent ?? undefined, loc: block.loc ?? undefined, node_type: kind, module_path: path.join('::') },
      classes: kind === 'Workspace' ? 'workspace' : kind === 'Package' ? 'package' : 'module',
    });
    const byName = new Map((block.children ?? []).map((c) => [c.name, c]));
    for (const s of shownBlock?.children ?? []) {
      const c = byName.get(s.name);
      if (c) add(c, s, kind === 'Workspace' ? [c.name] : [...path, c.name], id);
    }
  }
  workspace.roots.forEach((r, i) => add(r, shown[i], [r.kind === 'Workspace' ? 'ws:' + r.name : r.name], null));
  const seen = new Set();
  function refs(block, path) {
    for (const d of block.dependencies ?? []) {
      let target = [d.package, ...(d.module_path ? d.module_path.split('::') : [])];
      while (target.length && !idOf.has(target.join('::'))) target = target.slice(0, -1);
      let source = [...path];
      while (source.length && !idOf.has(source.join('::'))) source = source.slice(0, -1);
      if (!target.length || !source.length) continue;
      const s = idOf.get(source.join('::'));
      const t = idOf.get(target.join('::'));
      if (s === t || seen.has(s + t)) continue;
      seen.add(s + t);
      edges.push({ data: { id: `edge_${edges.length + 1}`, source: s, target: t, edge_type: 'Direct', dependency_details: [], is_circular: false, is_violation: false, is_allowed: false, weight: 1, stroke_width: 1 }, classes: 'module-dependency' });
    }
    for (const c of block.children ?? []) refs(c, block.kind === 'Workspace' ? [c.name] : [...path, c.name]);
  }
  for (const r of workspace.roots) refs(r, [r.kind === 'Workspace' ? 'ws:' + r.name : r.name]);
  return { nodes, edges };
}

export async function loadAnalysis() {
  const same = (elements) => elements;
  return {
    validate_workspace_wasm: () => JSON.stringify({ rule_violations: [], circular_dependencies: [] }),
    process_workspace_data: (ws, _depth, _edges, _sel, _io, _min, _max, _v, shown) =>
      JSON.stringify({ elements: build(JSON.parse(ws), JSON.parse(shown)), circular_dependencies: [] }),
    apply_layers_to_graph_wasm: same,
    create_layer_diagram_wasm: () => JSON.stringify({ nodes: [], edges: [] }),
    apply_rule_edges_to_graph_wasm: same,
    filter_workspace_wasm: (ws) => ws,
    calculate_architecture_metrics: () => { throw new Error('not available in the stand-in module'); },
    block_context_wasm: () => { throw new Error('not available in the stand-in module'); },
    suggest_layers_wasm: () => JSON.stringify({ status: 'insufficient_structure', reason: 'stand-in module' }),
  };
}
