// The graph pipeline: validation, graph building, layers, rule edges. It runs in the
// analysis worker (page/src/worker/analysis.worker.js) on the workspace the module's
// session keeps; `runPipeline` runs it on the module's plain JSON operations.
import { shownTree } from './tree.js';

export const NO_LIMIT = Number.MAX_SAFE_INTEGER;

/** Resolves in a later task of the thread: what waits in its queue runs first. */
export const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

/**
 * Lets the page answer input and draw, then resumes: where the browser can, ahead of
 * other work queued meanwhile (work in slices that waited behind every queued task
 * would end later than it need), otherwise in a later task.
 */
const yieldToPage = () => (globalThis.scheduler?.yield ? globalThis.scheduler.yield() : nextTask());

/** How long one task of `inSlices` runs before it lets the page answer again. */
export const SLICE_MS = 40;

/**
 * The clock of work done in slices, so that work on a large graph never holds the page
 * long: call the function it returns between two steps of the work. Once the task has
 * run SLICE_MS, it lets the page answer (see yieldToPage), then asks `live()`
 * whether the work is still wanted; it resolves false once not, true to go on.
 */
export function slicer(live, sliceMs = SLICE_MS) {
  let start = performance.now();
  return async () => {
    if (performance.now() - start < sliceMs) return true;
    await yieldToPage();
    start = performance.now();
    return live();
  };
}

/**
 * Calls `step` on each item of `items` (anything with a length and indices) in slices
 * (see slicer): false once `live()` said the work is no longer wanted, true once every
 * item was taken.
 */
export async function inSlices(items, step, live, sliceMs = SLICE_MS) {
  const goOn = slicer(live, sliceMs);
  for (let i = 0; i < items.length; i++) {
    if (i > 0 && !(await goOn())) return false;
    step(items[i]);
  }
  return true;
}

/** A module call failed; the message names the operation and carries the module's text. */
export class AnalysisError extends Error {
  constructor(operation, cause) {
    const text = cause?.message ?? String(cause);
    super(`${operation} failed: ${text}`);
    this.operation = operation;
    this.cause = text;
  }
}

function call(operation, run) {
  try {
    return JSON.parse(run());
  } catch (e) {
    throw new AnalysisError(operation, e);
  }
}

export function ruleSet(config) {
  return {
    layers: Array.isArray(config?.layers) ? config.layers : [],
    rules: Array.isArray(config?.rules) ? config.rules : [],
  };
}

/** Violations and tangles from the validation's text; review pages show no tangles. */
export function readValidation(text, review) {
  const v = JSON.parse(text);
  return { violations: v.rule_violations ?? [], tangles: review ? [] : (v.circular_dependencies ?? []) };
}

/**
 * One run. `calls.validate(configJson)` and `calls.graph(...)` are validate_workspace_wasm
 * and process_workspace_data on the shown workspace; `api` gives the decorations; `shown`
 * is the shown tree. Returns { elements, validated, violations, tangles, graphTangles,
 * graphTangleCount, review, errors, failures }. Validation failing does not stop the
 * graph, but its error is reported instead of an empty list of findings
 * (tangles/violations are then null, never []); `failures` holds {operation, cause} of
 * each such error for the console. A failure of the graph build throws an AnalysisError.
 *
 * With `deferValidation` the graph is built without validating first (`validated`
 * false, tangles and violations null): the caller knows there is no rule to break, so
 * the graph needs no violations, and validates later.
 */
export function runGraphPipeline(api, calls, { config, state, review, shown, deferValidation = false }) {
  const errors = [];
  const failures = [];
  const { layers, rules } = ruleSet(config);

  let violations = null;
  let tangles = null;
  if (!deferValidation) {
    try {
      ({ violations, tangles } = readValidation(calls.validate(config ? JSON.stringify(config) : 'null'), review));
    } catch (e) {
      const error = new AnalysisError('validate_workspace_wasm', e);
      errors.push(error.message);
      failures.push({ operation: error.operation, cause: error.cause });
    }
  }

  const processed = call('process_workspace_data', () =>
    calls.graph(
      state.depth,
      JSON.stringify(state.edges),
      JSON.stringify(state.selectedPackages),
      state.showOnlyCircular,
      state.minLoc ?? NO_LIMIT,
      state.maxLoc ?? NO_LIMIT,
      JSON.stringify(violations ?? []),
      JSON.stringify(shown),
      state.highlightDependencies,
      state.highlightViolations,
    ),
  );
  let elements = processed.elements ?? { nodes: [], edges: [] };

  if (review) {
    for (const e of elements.edges) e.data.is_circular = false;
  }

  if (state.layerMode !== 'off' && layers.length) {
    const op = state.layerMode === 'diagram' ? 'create_layer_diagram_wasm' : 'apply_layers_to_graph_wasm';
    elements = call(op, () => api[op](JSON.stringify(elements), JSON.stringify(layers)));
  } else if (state.layerMode === 'diagram') {
    elements = { nodes: [], edges: [] };
  }

  if (rules.length && state.showRuleEdges && state.layerMode !== 'off') {
    elements = call('apply_rule_edges_to_graph_wasm', () =>
      api.apply_rule_edges_to_graph_wasm(JSON.stringify(elements), JSON.stringify(rules), JSON.stringify(layers)),
    );
  }

  if (!state.showDependencies) {
    elements = { ...elements, edges: elements.edges.filter((e) => e.data.is_allowed) };
  }

  // Each edge names the review's entries it draws (their keys), for a picked entry's
  // highlight: a dependency on an item, or on a crate another re-exports, is drawn on an
  // edge to the block that holds it, whose path is not the entry's.
  const reviewKeys = processed.review_keys ?? {};
  for (const e of elements.edges) {
    const keys = reviewKeys[e.data.id];
    if (keys) e.data.review_keys = keys;
  }

  const graphTangles = processed.circular_dependencies ?? [];
  return {
    elements,
    validated: !deferValidation,
    violations,
    tangles,
    graphTangles,
    graphTangleCount: processed.tangle_count ?? graphTangles.length,
    review: processed.review ?? {},
    errors,
    failures,
  };
}

/** One run on the module's operations over JSON texts, for a workspace given as a value. */
export function runPipeline(api, { workspace, config, state, review }) {
  const text = JSON.stringify(workspace);
  const calls = {
    validate: (configJson) => api.validate_workspace_wasm(text, configJson),
    graph: (...args) => api.process_workspace_data(text, ...args),
  };
  return runGraphPipeline(api, calls, { config, state, review, shown: shownTree(workspace, state) });
}

/**
 * Runs the newest request. A request made while a run is in progress starts at once;
 * the older run learns that it was superseded through its `current()` and stops at its
 * next step, so a long run never holds back what the user asked for last.
 * `running` is true until the newest run has finished.
 */
export function createRunner(job) {
  let newest = 0;
  let finished = 0;
  return {
    request() {
      const mine = ++newest;
      const current = () => mine === newest;
      Promise.resolve()
        .then(() => job(current, mine))
        .catch((e) => console.error('QuillMesh: graph update failed:', e))
        .finally(() => {
          finished = Math.max(finished, mine);
        });
    },
    get running() {
      return finished < newest;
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
