// The page's analysis module: the core library compiled to WebAssembly
// (page/generated/quillmesh_core.wasm with its loader quillmesh_core.mjs, built by
// page/wasm/build). Every operation takes JSON texts (and plain numbers or booleans)
// and returns a JSON text; a failure throws an Error whose message is the module's
// own text.
import createQuillmeshCore from '../../generated/quillmesh_core.mjs';

const OPERATIONS = [
  'validate_workspace_wasm',
  'process_workspace_data',
  'apply_layers_to_graph_wasm',
  'create_layer_diagram_wasm',
  'apply_rule_edges_to_graph_wasm',
  'filter_workspace_wasm',
  'calculate_architecture_metrics',
  'block_context_wasm',
  'suggest_layers_wasm',
  // The same on the workspaces the module's session keeps (page/src/worker/).
  'session_load_page',
  'session_validate',
  'session_graph',
  'session_edge_details',
  'session_metrics',
  'session_block_context',
  'session_suggest_layers',
];

let loading = null;

function wrap(module, name) {
  const call = module[name];
  return (...args) => {
    const answer = call(...args);
    if (!answer.ok) throw new Error(answer.error);
    return answer.value;
  };
}

/**
 * Instantiates the module once; later calls get the same object. `compiled` is the
 * compiled module (a WebAssembly.Module, or a promise of one): whoever holds its bytes
 * compiles it, so that the compilation runs while the loader starts. The loader never
 * looks for a file of its own.
 */
export async function loadAnalysis(compiled) {
  if (!loading) {
    let failed;
    const instantiation = new Promise((_resolve, reject) => (failed = reject));
    const started = createQuillmeshCore({
      locateFile: (name) => name,
      instantiateWasm(imports, receive) {
        Promise.resolve(compiled)
          .then((module) => WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module)))
          .catch(failed);
        return {};
      },
    });
    loading = Promise.race([started, instantiation]).then((module) => {
      const analysis = {};
      for (const name of OPERATIONS) analysis[name] = wrap(module, name);
      return Object.freeze(analysis);
    });
    // A failed start may be retried by the next call.
    loading.catch(() => {
      loading = null;
    });
  }
  return loading;
}
