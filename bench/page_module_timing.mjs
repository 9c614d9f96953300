// Times the page's analysis module (page/generated/quillmesh_core.wasm, built by
// page/wasm/build) under node on a generated workspace of about 5,000 blocks, the
// shape of bench/page_graph_bench.cpp. The first call includes the compilation of the
// module. Run: node bench/page_module_timing.mjs
import { readFileSync } from 'node:fs';
import { loadAnalysis } from '../page/src/lib/analysis.js';
const a = await loadAnalysis(WebAssembly.compile(readFileSync(new URL('../page/generated/quillmesh_core.wasm', import.meta.url))));
const pad = (n) => String(n).padStart(2, '0');
const roots = [];
for (let p = 0; p < 50; p++) {
  const children = [];
  for (let m = 0; m < 20; m++) {
    const subs = [];
    for (let s = 0; s < 4; s++) {
      const deps = [
        { package: `pkg_${pad((p + 1) % 50)}`, module_path: `m${pad((m + s) % 20)}::s00`, item: 'T', location: { file: 'a.rs', line: s, statement: 'use x;' } },
        { package: `pkg-${pad(p)}`, module_path: `m${pad((m + 1) % 20)}`, item: 'U', location: { file: 'a.rs', line: s, statement: 'use x;' } },
      ];
      if (p % 7 === 0) deps.push({ package: `pkg-${pad((p + 49) % 50)}`, module_path: `m${pad(m)}`, item: 'V' });
      subs.push({ name: `s${pad(s)}`, path: '', loc: 50, kind: 'Module', language: 'rust', dependencies: deps, children: [] });
    }
    children.push({ name: `m${pad(m)}`, path: '', loc: 200, kind: 'Module', language: 'rust', dependencies: [], children: subs });
  }
  roots.push({ name: `pkg-${pad(p)}`, path: '', loc: 4000, kind: 'Package', language: 'rust', dependencies: [], children });
}
const ws = JSON.stringify({ roots });
const cfg = JSON.stringify({ crossPackages: true, local: true, deduplicateEdges: true, enableEdgePropagation: true });
console.log = () => {};
for (const depth of [0, 0, 1, 2]) {
  const t = performance.now();
  const out = a.process_workspace_data(ws, depth, cfg, '[]', false, Number.MAX_SAFE_INTEGER, Number.MAX_SAFE_INTEGER, '[]', '[]', true, true);
  process.stdout.write(`depth ${depth}: ${(performance.now() - t).toFixed(0)} ms, ${JSON.parse(out).elements.edges.length} edges\n`);
}
const t = performance.now(); a.validate_workspace_wasm(ws, 'null'); process.stdout.write(`validate: ${(performance.now() - t).toFixed(0)} ms\n`);
const t2 = performance.now(); a.calculate_architecture_metrics(ws); process.stdout.write(`metrics: ${(performance.now() - t2).toFixed(0)} ms\n`);
