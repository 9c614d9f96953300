// Calls every operation of the page's analysis module (through analysis.js, as the
// page does) on a small workspace, and checks that failures arrive as Errors.
// Run: node page/wasm/test.mjs (after page/wasm/build).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { loadAnalysis } from '../src/lib/analysis.js';

const compiled = WebAssembly.compile(readFileSync(new URL('../generated/quillmesh_core.wasm', import.meta.url)));

const reference = (pkg, item, modulePath = null) => ({ package: pkg, module_path: modulePath, item });
const block = (name, kind, deps = [], children = [], loc = 10) => ({
  name, path: '', loc, kind, language: 'rust', dependencies: deps, children,
});
// app::ui -> core::engine and core::engine -> app::ui: a tangle between packages, and a
// violation once layers forbid app -> core.
const workspace = JSON.stringify({
  roots: [
    block('app', 'Package', [], [block('ui', 'Module', [reference('core', 'Engine', 'engine')])], 100),
    block('core', 'Package', [], [block('engine', 'Module', [reference('app', 'View', 'ui')])], 50),
  ],
});
const layers = [
  { name: 'top', workspace_paths: [['app']] },
  { name: 'bottom', workspace_paths: [['core']] },
];
const rules = [{ from: { layer: 'core' }, to: { layer: 'app' } }];
const config = JSON.stringify({ layers, rules });
const edgeConfig = JSON.stringify({ crossPackages: true, local: true, deduplicateEdges: true, enableEdgePropagation: true });
const NO_LIMIT = Number.MAX_SAFE_INTEGER;

test('a module that does not compile fails the start, and the next start succeeds', async () => {
  await assert.rejects(loadAnalysis(WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 9, 9, 9, 9]))), WebAssembly.CompileError);
  assert.ok(await loadAnalysis(compiled));
});

test('every operation answers with JSON', async () => {
  const analysis = await loadAnalysis(compiled);
  assert.equal(await loadAnalysis(compiled), analysis, 'instantiated once');

  const validation = JSON.parse(analysis.validate_workspace_wasm(workspace, config));
  assert.ok(validation.rule_violations.length >= 1);
  assert.equal(validation.circular_dependencies.length, 1);
  assert.ok(Array.isArray(validation.circular_dependencies[0].suggested_cuts));
  assert.ok(validation.circular_dependencies[0].suggested_cuts.length >= 1);
  assert.deepEqual(JSON.parse(analysis.validate_workspace_wasm(workspace, 'null')).rule_violations, []);

  const processed = JSON.parse(analysis.process_workspace_data(
    workspace, 1, edgeConfig, '[]', false, NO_LIMIT, NO_LIMIT,
    JSON.stringify(validation.rule_violations), '[]', true, true));
  const { nodes, edges } = processed.elements;
  assert.deepEqual(nodes.map((n) => n.data.module_path), ['app', 'app::ui', 'core', 'core::engine']);
  assert.equal(edges.length, 2);
  assert.ok(edges.every((e) => e.data.is_circular));
  assert.ok(edges.some((e) => e.data.is_violation));
  assert.equal(processed.circular_dependencies.length, 1);

  const elements = JSON.stringify(processed.elements);
  const layered = JSON.parse(analysis.apply_layers_to_graph_wasm(elements, JSON.stringify(layers)));
  assert.deepEqual(layered.nodes.slice(0, 2).map((n) => n.data.id), ['layer_0', 'layer_1']);
  const diagram = JSON.parse(analysis.create_layer_diagram_wasm(elements, JSON.stringify(layers)));
  assert.equal(diagram.nodes.length, 2);
  assert.equal(diagram.edges.length, 2);
  const ruled = JSON.parse(analysis.apply_rule_edges_to_graph_wasm(
    JSON.stringify(layered), JSON.stringify([{ from: { layer: 'top' }, to: { layer: 'bottom' } }]),
    JSON.stringify(layers)));
  assert.ok(ruled.edges.some((e) => e.data.id === 'allowed_edge_layer_0_layer_1' && e.data.is_allowed));

  const filtered = JSON.parse(analysis.filter_workspace_wasm(workspace, '["core"]', NO_LIMIT, NO_LIMIT, -1));
  assert.deepEqual(filtered.roots.map((r) => r.name), ['core']);

  const metrics = JSON.parse(analysis.calculate_architecture_metrics(workspace));
  assert.equal(metrics.package_count, 2);
  assert.ok(metrics.quality_score > 0 && metrics.quality_score <= 100);

  const context = JSON.parse(analysis.block_context_wasm(workspace, config, 'app::ui'));
  assert.equal(context.node, 'app::ui');
  assert.equal(context.in_cycle, true);

  const suggestion = JSON.parse(analysis.suggest_layers_wasm(workspace, 'null'));
  assert.ok(['suggested', 'insufficient_structure'].includes(suggestion.status));
});

test('failures are Errors carrying the module message', async () => {
  const analysis = await loadAnalysis(compiled);
  const cases = [
    [() => analysis.validate_workspace_wasm('{"roots": 3}', 'null'), /^Invalid workspace JSON: /],
    [() => analysis.validate_workspace_wasm(workspace, '{"layers": 1}'), /^Invalid config JSON: /],
    [() => analysis.process_workspace_data(workspace, 0, 'nope', '[]', false, NO_LIMIT, NO_LIMIT, '[]', '[]', true, true),
      /^Invalid config JSON: /],
    [() => analysis.process_workspace_data(workspace, 0, edgeConfig, '{}', false, NO_LIMIT, NO_LIMIT, '[]', '[]', true, true),
      /^Invalid selected packages JSON: /],
    [() => analysis.apply_layers_to_graph_wasm('[', '[]'), /^Invalid elements JSON: /],
    [() => analysis.apply_rule_edges_to_graph_wasm('{"nodes":[],"edges":[]}', 'x', '[]'), /^Invalid rules JSON: /],
    [() => analysis.filter_workspace_wasm(workspace, 'null', NO_LIMIT, NO_LIMIT, -1), /^Invalid selected packages JSON: /],
    [() => analysis.calculate_architecture_metrics(''), /^Invalid workspace JSON: /],
    [() => analysis.block_context_wasm('{}', 'null', 'a'), /^Invalid workspace JSON: /],
    [() => analysis.suggest_layers_wasm(workspace, '[1]'), /^Invalid config JSON: /],
  ];
  for (const [call, message] of cases) assert.throws(call, (error) => error instanceof Error && message.test(error.message));
  // Unreadable violations and shown blocks are taken as empty, not as a failure.
  const processed = JSON.parse(analysis.process_workspace_data(
    workspace, 1, edgeConfig, '[]', false, NO_LIMIT, NO_LIMIT, 'garbage', 'garbage', true, true));
  assert.equal(processed.elements.nodes.length, 4);
});
