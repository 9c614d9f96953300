// The application object: one per page. It holds what the page shows (the selected
// tab's workspace and configuration), the view state, the result of the last graph
// run, and the actions that change them. Panels receive it as their `app` prop.
import { changedPaths } from './data.js';
import { createRunner, rankSeparationFor, runPipeline } from './pipeline.js';
import * as tree from './tree.js';
import { clearHighlight } from '../panels/highlight.js';

const TOAST_MS = 4000;
export const SAVE_NOT_AVAILABLE = 'Save to disk is not available in this environment';

function clone(v) {
  return v === null || v === undefined ? v : JSON.parse(JSON.stringify(v));
}

function samePath(a, b) {
  return a.length === b.length && a.every((s, i) => s === b[i]);
}

export class PageApp {
  page;
  tabIndex = $state(0);
  /** The configuration being edited (a copy: edits live in memory only). */
  config = $state.raw(null);
  view = $state.raw(null);
  /** Bumped to re-run validation and the graph without another change. */
  validateTick = $state(0);

  elements = $state.raw({ nodes: [], edges: [] });
  violations = $state.raw(null);
  tangles = $state.raw(null);
  graphTangles = $state.raw([]);
  /** Module failures of the last run, shown in the page. */
  errors = $state.raw([]);
  ready = $state(false);
  loadError = $state(null);
  runs = $state(0);

  layout = $state({
    rankSeparation: 400,
    rankSeparationChosen: false,
    layering: 'NETWORK_SIMPLEX',
    nodePlacement: 'LINEAR_SEGMENTS',
    crossingMinimization: 'LAYER_SWEEP',
    animateEdges: true,
    edgeLabels: false,
    edgeOpacity: 0.7,
  });

  panel = $state({ active: null, params: null });
  toasts = $state([]);
  selection = $state.raw(null);

  #api = null;
  #canvas = null;
  #toastId = 0;
  #runner;

  constructor(page) {
    this.page = page;
    this.#runner = createRunner(() => this.#run());
    this.#selectTab(0);
  }

  get tab() {
    return this.page.tabs[this.tabIndex];
  }
  get workspace() {
    return this.tab.workspace;
  }
  get language() {
    return this.tab.language;
  }
  get diff() {
    return this.tab.diff;
  }
  get review() {
    return this.tab.diff !== null;
  }
  get label() {
    return this.page.label;
  }
  get layers() {
    return Array.isArray(this.config?.layers) ? this.config.layers : [];
  }
  get rules() {
    return Array.isArray(this.config?.rules) ? this.config.rules : [];
  }
  get api() {
    return this.#api;
  }
  /** True while a graph run is in progress (or one is waiting behind it). */
  get busy() {
    return this.#runner.running;
  }

  #selectTab(i) {
    this.tabIndex = i;
    this.config = clone(this.tab.config);
    let view = tree.defaultViewState(this.workspace);
    if (this.review) view = tree.reveal(view, this.workspace, changedPaths(this.diff));
    this.view = view;
    this.selection = null;
    this.panel = { active: this.page.review ? 'review' : 'summary', params: null };
  }

  selectTab(i) {
    if (i === this.tabIndex || i < 0 || i >= this.page.tabs.length) return;
    this.#selectTab(i);
    this.requestRun();
  }

  // ---- module and canvas -------------------------------------------------------

  attachModule(api) {
    this.#api = api;
    this.ready = true;
    this.requestRun();
  }

  attachCanvas(canvas) {
    this.#canvas = canvas;
    this.requestRun();
  }

  requestRun() {
    if (!this.#api || !this.#canvas) return;
    this.#runner.request();
  }

  async #run() {
    const input = { workspace: this.workspace, config: this.config, state: this.view, review: this.review };
    let result;
    try {
      result = runPipeline(this.#api, input);
    } catch (e) {
      this.errors = [e.message];
      this.elements = { nodes: [], edges: [] };
      this.graphTangles = [];
      await this.#canvas.render(this.elements, this.layout);
      this.runs++;
      return;
    }
    if (!this.layout.rankSeparationChosen) {
      this.layout.rankSeparation = rankSeparationFor(result.elements.edges.length);
      this.layout.rankSeparationChosen = true;
    }
    this.errors = result.errors;
    this.violations = result.violations;
    this.tangles = result.tangles;
    this.graphTangles = result.graphTangles;
    this.elements = result.elements;
    try {
      await this.#canvas.render(result.elements, this.layout);
    } catch (e) {
      console.error('QuillMesh: layout failed:', e);
      this.errors = [...this.errors, `Layout failed: ${e.message}`];
      this.elements = { nodes: [], edges: [] };
      await this.#canvas.render(this.elements, this.layout);
    }
    this.runs++;
  }

  /** Re-runs validation and the graph on request (the rules panel's validate action). */
  validate() {
    this.requestRun();
  }

  // ---- view state -----------------------------------------------------------------

  setView(view) {
    this.view = view;
    this.requestRun();
  }
  updateView(changes) {
    this.setView({ ...this.view, ...changes });
  }
  setDepth(depth) {
    this.setView(tree.setDepth(this.view, depth));
  }
  expand(path) {
    this.setView(tree.expand(this.view, path));
  }
  collapse(path) {
    this.setView(tree.collapse(this.view, this.workspace, path));
  }
  reveal(paths) {
    this.setView(tree.reveal(this.view, this.workspace, paths));
  }
  hide(path) {
    this.setView(tree.hide(this.view, path));
  }
  show(path) {
    this.setView(tree.show(this.view, path));
  }
  setEdges(changes) {
    this.updateView({ edges: { ...this.view.edges, ...changes } });
  }
  /** "Show groups": containers when on, no layers when off. */
  setShowGroups(on) {
    this.updateView({ layerMode: on ? 'containers' : 'off' });
  }
  /** "Show groups only": the layer diagram when on, containers when off. */
  setShowGroupsOnly(on) {
    if (this.view.layerMode === 'off') return;
    this.updateView({ layerMode: on ? 'diagram' : 'containers' });
  }
  setLayout(changes, relayout = true) {
    Object.assign(this.layout, changes);
    if (relayout) this.requestRun();
  }

  // ---- configuration edits (memory only) ---------------------------------------

  setConfig(config) {
    this.config = config;
    this.requestRun();
  }
  #editRules(edit) {
    const config = clone(this.config) ?? {};
    config.layers = Array.isArray(config.layers) ? config.layers : [];
    config.rules = Array.isArray(config.rules) ? config.rules : [];
    edit(config);
    this.setConfig(config);
  }
  layerOf(path) {
    return this.layers.find((l) => (l.workspace_paths ?? []).some((p) => samePath(p, path))) ?? null;
  }
  /** Adds the block to the named layer; a new name creates the layer. */
  assignToLayer(path, name) {
    this.#editRules((config) => {
      let layer = config.layers.find((l) => l.name === name);
      if (!layer) {
        layer = { name, workspace_paths: [] };
        config.layers.push(layer);
      }
      layer.workspace_paths = layer.workspace_paths ?? [];
      if (!layer.workspace_paths.some((p) => samePath(p, path))) layer.workspace_paths.push([...path]);
    });
  }
  removeFromLayer(path) {
    this.#editRules((config) => {
      for (const l of config.layers) {
        if (l.workspace_paths) l.workspace_paths = l.workspace_paths.filter((p) => !samePath(p, path));
      }
    });
  }
  allowsInternal(name) {
    return this.rules.some((r) => r.from?.layer === name && r.to?.layer === name && !r.from.workspace_path && !r.to.workspace_path);
  }
  setInternalDependencies(name, allow) {
    this.#editRules((config) => {
      const internal = (r) => r.from?.layer === name && r.to?.layer === name && !r.from.workspace_path && !r.to.workspace_path;
      config.rules = config.rules.filter((r) => !internal(r));
      if (allow) config.rules.push({ from: { layer: name }, to: { layer: name } });
    });
  }
  /** Deletes a layer and every rule naming it on either side. */
  deleteLayer(name) {
    this.#editRules((config) => {
      config.layers = config.layers.filter((l) => l.name !== name);
      config.rules = config.rules.filter((r) => r.from?.layer !== name && r.to?.layer !== name);
    });
  }
  saveToDisk() {
    this.toast(SAVE_NOT_AVAILABLE);
  }

  // ---- panels, toasts, events ----------------------------------------------------

  openPanel(id, params = null) {
    // A panel's highlight belongs to it: the next panel starts from a clean graph.
    if (id !== this.panel.active) clearHighlight();
    this.panel = { active: id, params };
  }
  closePanel() {
    clearHighlight();
    this.panel = { active: null, params: null };
  }
  openConnections(path, mode = 'all') {
    this.openPanel('connections', { path, mode });
  }
  select(selection) {
    this.selection = selection;
  }

  toast(message, ms = TOAST_MS, kind = 'info') {
    const id = ++this.#toastId;
    this.toasts = [...this.toasts, { id, message, kind }];
    setTimeout(() => {
      this.toasts = this.toasts.filter((t) => t.id !== id);
    }, ms);
  }

  /** Usage events go nowhere: this page sends nothing over the network. */
  track(_event, _properties) {}
}
