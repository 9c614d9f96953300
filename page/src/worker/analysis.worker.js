// The analysis worker: the page's compiled module runs here, off the page's main
// thread, so that no analysis of a large workspace freezes the page. It reads the
// page's data once, keeps each tab's workspace in the module's session, and answers
// the main thread's requests (page/src/lib/engine.js):
//
//   {id, op, args} -> {id, value} | {id, error}
//
// Graph runs carry a generation: a run still queued when a newer one arrives is
// skipped, and a run in progress stops between its steps.
import { loadAnalysis } from '../lib/analysis.js';
import { AnalysisError, nextTask, readValidation, ruleSet, runGraphPipeline } from '../lib/pipeline.js';
import { slimTangle } from '../panels/tangles.js';
import { fits, listedEdges, packageSizes } from '../lib/offers.js';

let analysis = null;
let pageData = null;
const handles = new Map(); // tab -> the session's handle of its workspace
const validations = new Map(); // tab + configuration text -> validation text
let latest = 0; // the newest graph generation asked for

// The worker's start compiles the module while this script is unpacked and run
// (page/src/lib/engine.js).
const ready = loadAnalysis(self.compiledModule).then((a) => (analysis = a));

const validationKey = (tab, config) => `${tab}\u0000${config ? JSON.stringify(config) : 'null'}`;

// Validations are kept for the last few configurations: rules edited in the page come
// and go, and a large workspace's validation text runs to megabytes.
const KEPT_VALIDATIONS = 4;

function validationText(tab, handle, config) {
  const key = validationKey(tab, config);
  if (!validations.has(key)) {
    validations.set(key, analysis.session_validate(handle, config ? JSON.stringify(config) : 'null'));
    if (validations.size > KEPT_VALIDATIONS) validations.delete(validations.keys().next().value);
  }
  return validations.get(key);
}

function handleOf(tab, group) {
  if (!handles.has(tab)) handles.set(tab, Number(analysis.session_load_page(pageData, group)));
  return handles.get(tab);
}

class Superseded extends Error {}

// The session keeps no graph built under this generation: smaller views are measured
// under it, and the graph whose edges the page lists keeps its details.
const MEASURED = 0;

// The edges of the newest graph too large to draw, for the Dependencies panel.
let undrawn = { generation: -1, edges: [] };

// Without rules nothing can break one: a graph needs no violations, and the validation
// (the tangles and their cuts) waits until the graph is on its way.
function deferValidation(tab, config) {
  const { layers, rules } = ruleSet(config);
  return !layers.length && !rules.length && !validations.has(validationKey(tab, config));
}

// The calls of a graph built under MEASURED, which the session does not keep.
function measuredCalls(tab, handle, config) {
  return {
    validate: () => validationText(tab, handle, config),
    graph: (...args) => analysis.session_graph(handle, MEASURED, ...args),
  };
}

function checkCurrent(generation) {
  if (generation < latest) throw new Superseded();
}

const ops = {
  // The page's data text, as the main thread read it from the page.
  open(text) {
    pageData = text;
    return true;
  },

  // Reads a tab's workspace ahead of its first graph.
  prepare(tab, group) {
    handleOf(tab, group);
    return true;
  },

  async pipeline({ tab, group, generation, config, state, review, shown, limits }) {
    latest = Math.max(latest, generation);
    // Lets queued messages in: a newer graph request marks older ones superseded.
    await nextTask();
    checkCurrent(generation);
    // Where the time goes, for the benchmark: reading the workspace (once per tab), the
    // validation (once per configuration), the graph, and everything else of the run.
    const timings = { load: 0, validate: 0, graph: 0, total: 0 };
    const start = performance.now();
    const timed = (phase, run) => {
      const t = performance.now();
      try {
        return run();
      } finally {
        timings[phase] += performance.now() - t;
      }
    };
    const handle = timed('load', () => handleOf(tab, group));
    checkCurrent(generation);
    const calls = {
      validate: () => timed('validate', () => validationText(tab, handle, config)),
      graph: (...args) => timed('graph', () => analysis.session_graph(handle, generation, ...args)),
    };
    const result = runGraphPipeline(analysis, calls, { config, state, review, shown, deferValidation: deferValidation(tab, config) });
    checkCurrent(generation);
    if (result.tangles) result.tangles = result.tangles.map(slimTangle);
    delete result.graphTangles;
    // A graph the page will not draw stays here: on the largest workspaces its blocks
    // and edges alone held the page for most of a second as they arrived.
    const nodes = result.elements.nodes.length;
    const edges = result.elements.edges.length;
    if (limits && (nodes > limits.nodes || edges > limits.edges)) {
      result.oversized = { nodes, edges, packages: packageSizes(result.elements) };
      undrawn = { generation, edges: listedEdges(result.elements) };
      result.elements = { nodes: [], edges: [] };
      result.review = {};
    }
    timings.total = performance.now() - start;
    return { ...result, timings };
  },

  /**
   * The blocks and edges of a view the reader may ask for next and the review's
   * statuses of its edges, { elements, review }, built as a graph run would build them
   * now, or null where that view draws nothing or is too large to draw. Built under
   * MEASURED: the graph shown keeps its details.
   */
  ahead({ tab, group, config, state, review, shown, limits }) {
    const calls = measuredCalls(tab, handleOf(tab, group), config);
    const result = runGraphPipeline(analysis, calls, { config, state, review, shown, deferValidation: deferValidation(tab, config) });
    const size = { nodes: result.elements.nodes.length, edges: result.elements.edges.length };
    return size.nodes && fits(size, limits) ? { elements: result.elements, review: result.review } : null;
  },

  // The edges of a graph too large to draw, which need no drawing to be listed.
  undrawnEdges(generation) {
    return undrawn.generation === generation ? undrawn.edges : [];
  },

  /**
   * The sizes of smaller views of one too large to draw. `choices` are lists of view
   * states (each with its shown tree), largest first: of each list the first view that
   * fits the limits and draws anything is taken, as { index, nodes, edges }, or null.
   * Gives up (Superseded) once a newer graph is asked for.
   */
  async measure({ tab, group, generation, config, review, limits, choices }) {
    const key = validationKey(tab, config);
    const calls = measuredCalls(tab, handleOf(tab, group), config);
    const out = [];
    for (const options of choices) {
      let found = null;
      for (let index = 0; index < options.length && !found; index++) {
        await nextTask();
        checkCurrent(generation);
        const { state, shown } = options[index];
        const { elements } = runGraphPipeline(analysis, calls, { config, state, review, shown, deferValidation: !validations.has(key) });
        const size = { nodes: elements.nodes.length, edges: elements.edges.length };
        if (fits(size, limits)) found = { index, ...size };
      }
      out.push(found);
    }
    return out;
  },

  // The validation of a tab's workspace under a configuration (kept per configuration).
  validate(tab, group, config, review) {
    try {
      const { violations, tangles } = readValidation(validationText(tab, handleOf(tab, group), config), review);
      return { violations, tangles: tangles.map(slimTangle) };
    } catch (e) {
      throw new AnalysisError('validate_workspace_wasm', e);
    }
  },

  details(generation, edgeId) {
    return JSON.parse(analysis.session_edge_details(generation, edgeId));
  },

  metrics(tab, group, selected, minLoc, maxLoc, shown) {
    return JSON.parse(analysis.session_metrics(handleOf(tab, group), JSON.stringify(selected), minLoc, maxLoc, JSON.stringify(shown)));
  },

  blockContext(tab, group, config, path) {
    return JSON.parse(analysis.session_block_context(handleOf(tab, group), config ? JSON.stringify(config) : 'null', path));
  },

  suggestLayers(tab, group, config) {
    return JSON.parse(analysis.session_suggest_layers(handleOf(tab, group), config ? JSON.stringify(config) : 'null'));
  },

  // One of the module's own operations on JSON texts, as the page's interface names them.
  module(name, args) {
    return analysis[name](...args);
  },
};

self.onmessage = async (event) => {
  const { id, op, args } = event.data;
  try {
    await ready;
    const value = await ops[op](...args);
    self.postMessage({ id, value });
  } catch (e) {
    if (e instanceof Superseded) self.postMessage({ id, superseded: true });
    else self.postMessage({ id, error: e?.message ?? String(e), operation: e?.operation ?? null, cause: e?.cause ?? null });
  }
};
