// The graph pipeline: validation, graph building, layers, rule edges.
import { shownTree } from './tree.js';

const NO_LIMIT = Number.MAX_SAFE_INTEGER;

/** A module call failed; the message names the operation and carries the module's text. */
export class AnalysisError extends Error {
  constructor(operation, cause) {
    super(`${operation} failed: ${cause?.message ?? String(cause)}`);
    this.operation = operation;
  }
}

function call(api, operation, ...args) {
  try {
    return JSON.parse(api[operation](...args));
  } catch (e) {
    console.error(`QuillMesh: ${operation}:`, e);
    throw new AnalysisError(operation, e);
  }
}

export function ruleSet(config) {
  return {
    layers: Array.isArray(config?.layers) ? config.layers : [],
    rules: Array.isArray(config?.rules) ? config.rules : [],
  };
}

/**
 * One run: returns { elements, violations, tangles, errors }. Validation failing does
 * not stop the graph, but its error is reported instead of an empty list of findings
 * (tangles/violations are then null, never []). A failure of the graph build throws.
 */
export function runPipeline(api, { workspace, config, state, review }) {
  const errors = [];
  const { layers, rules } = ruleSet(config);
  const workspaceJson = JSON.stringify(workspace);

  let violations = null;
  let tangles = null;
  try {
    const v = call(api, 'validate_workspace_wasm', workspaceJson, config ? JSON.stringify(config) : 'null');
    violations = v.rule_violations ?? [];
    tangles = review ? [] : (v.circular_dependencies ?? []);
  } catch (e) {
    errors.push(e.message);
  }

  const processed = call(
    api,
    'process_workspace_data',
    workspaceJson,
    state.depth,
    JSON.stringify(state.edges),
    JSON.stringify(state.selectedPackages),
    state.showOnlyCircular,
    state.minLoc ?? NO_LIMIT,
    state.maxLoc ?? NO_LIMIT,
    JSON.stringify(violations ?? []),
    JSON.stringify(shownTree(workspace, state)),
    state.highlightDependencies,
    state.highlightViolations,
  );
  let elements = processed.elements ?? { nodes: [], edges: [] };

  if (review) {
    for (const e of elements.edges) e.data.is_circular = false;
  }

  if (state.layerMode !== 'off' && layers.length) {
    const op = state.layerMode === 'diagram' ? 'create_layer_diagram_wasm' : 'apply_layers_to_graph_wasm';
    elements = call(api, op, JSON.stringify(elements), JSON.stringify(layers));
  } else if (state.layerMode === 'diagram') {
    elements = { nodes: [], edges: [] };
  }

  if (rules.length && state.showRuleEdges && state.layerMode !== 'off') {
    elements = call(api, 'apply_rule_edges_to_graph_wasm', JSON.stringify(elements), JSON.stringify(rules), JSON.stringify(layers));
  }

  if (!state.showDependencies) {
    elements = { ...elements, edges: elements.edges.filter((e) => e.data.is_allowed) };
  }

  return { elements, violations, tangles, graphTangles: processed.circular_dependencies ?? [], errors };
}

/**
 * Runs one job at a time. A request arriving while a job runs is remembered and run
 * once after it (with the state of that moment), so the last change is never lost.
 */
export function createRunner(job) {
  let running = false;
  let pending = false;
  async function loop() {
    running = true;
    try {
      do {
        pending = false;
        try {
          await job();
        } catch (e) {
          console.error('QuillMesh: graph update failed:', e);
        }
      } while (pending);
    } finally {
      running = false;
    }
  }
  return {
    request() {
      if (running) {
        pending = true;
        return;
      }
      loop();
    },
    get running() {
      return running;
    },
  };
}

/** Rank separation of the layered layout, chosen once from the first graph's edge count. */
export function rankSeparationFor(edgeCount) {
  if (edgeCount < 50) return 50;
  if (edgeCount < 200) return 150;
  if (edgeCount < 450) return 250;
  if (edgeCount < 900) return 550;
  if (edgeCount < 1400) return 900;
  return 1000;
}
