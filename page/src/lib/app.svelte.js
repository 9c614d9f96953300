// The application object: one per page. It holds what the page shows (the selected
// tab's workspace and configuration), the view state, the result of the last graph
// run, and the actions that change them. Panels receive it as their `app` prop.
//
// Analysis and layout run in the page's workers (./engine.js): this thread only asks,
// waits and draws, so the page answers clicks meanwhile. A change of the view while a
// run is in progress starts a new run at once; the older one is dropped.
import { changedPaths } from './data.js';
import { Superseded, TooSlow } from './engine.js';
import { NO_LIMIT, createRunner, nextTask, rankSeparationFor } from './pipeline.js';
import { fits, limitsBelow, listedEdges, packageSizes, smallerViews, viewsHolding } from './offers.js';
import * as tree from './tree.js';
import { clearHighlight } from '../panels/highlight.js';
import { elkOptions, warmUpGraph } from './canvas.js';

const TOAST_MS = 4000;
export const SAVE_NOT_AVAILABLE = 'Save to disk is not available in this environment';

/**
 * Above either count a graph is not laid out: one picture of that many blocks or
 * dependencies cannot be read (at a zoom whose labels can be, it spans dozens of
 * screens), and laying it out with every edge routed around the blocks takes the
 * layout engine minutes on the largest workspaces while the page draws it in tasks
 * that hold it. The page says how large the view would be and offers smaller ones
 * instead, which together show every part of it.
 */
export const DRAW_LIMITS = Object.freeze({ nodes: 400, edges: 2500 });

const EMPTY = Object.freeze({ nodes: [], edges: [] });

/**
 * A view the reader asks for is drawn within this many ms of their action, or the page
 * says it could not be and offers smaller views, as for a view too large to draw. Within
 * the draw limits most graphs take the layout engine well under a second; a dense one (a
 * tangle of a few dozen modules that use each other, opened with a thousand and more
 * edges) can take it many. So the engine is given what is left of this once the graph is
 * built, less the time drawing it will take (drawingMs), and goes on with a graph it did
 * not lay out in time: asked for again, or laid out anyway, it is drawn from that layout.
 */
export const DRAW_DEADLINE_MS = 2000;

/**
 * How long drawing a laid-out graph of `edges` edges takes at most, about: placing its
 * blocks and edges along their routes, fitting it to the view and the first frame.
 * Measured, from the layout's answer to the drawn graph: 130 to 200 ms for 120 edges,
 * 180 to 410 for 720, 220 to 330 for a thousand, 720 to 770 for a dense tangle's 1,600.
 */
const drawingMs = (edges) => 100 + 0.4 * edges;

/**
 * The page's first graph is drawn while the page opens, with no action of the reader's
 * to count from, by an engine just started: one two to three times as slow over its
 * first large graph. Its engine is given this many times DRAW_DEADLINE_MS once it is set
 * up.
 */
const OPENING_ALLOWANCE = 2;

/**
 * However late a graph is built, the layout engine is given this share of
 * DRAW_DEADLINE_MS: a view that waited long for its graph (a very large workspace on a
 * slow machine) would otherwise be refused whatever its layout, though a smaller one
 * would wait as long, and laying it out anyway builds its graph again.
 */
const LEAST_SHARE = 0.25;

/**
 * A page of this many blocks or more readies its layout engine for large graphs once
 * the reader first moves the pointer, scrolls or presses a key (see #warmUpOnce): it
 * lays out made-up graphs of the shapes of WARM_UP_GRAPHS in turn (see warmUpGraph).
 * A graph the reader asks for once the first is laid out follows the one under way in
 * that worker, the rest dropped (see Engine.warmUp), so the graphs are small: a tiny
 * one first, which ends soon after the worker is up, then small ones, which the graph
 * asked for waits little for, and last one of 400 edges, after which the worker counts
 * as warm. With three graphs of 400 to 700 edges instead, a tangle of laravel/framework
 * (41 blocks, 308 edges) picked 0.7 to 1 s after the reader first moved took 2.3 to
 * 2.8 s, waiting for the first graph or laid out in the cold first worker; now 1.1 to
 * 1.8 s. The engine readied whole lays graphs out as fast either way.
 */
const WARM_UP_BLOCKS = 150;
const WARM_UP_SMALL = Object.freeze({ boxes: 3, inner: 3, blocks: 8, inside: 2, loose: 6 });
const WARM_UP_GRAPHS = Object.freeze([
  { boxes: 2, inner: 2, blocks: 6, inside: 2, loose: 4 },
  ...Array(6).fill(WARM_UP_SMALL),
  { boxes: 5, inner: 3, blocks: 9, inside: 2, loose: 8 },
]);
const READER_EVENTS = ['pointermove', 'pointerdown', 'wheel', 'keydown'];

/**
 * The most edges of a view laid out before the reader asks for it (see #layOutAhead):
 * a readied engine lays such a view out in about half a second, and a layout the reader
 * asks for meanwhile waits for it.
 */
const AHEAD_EDGES = 1000;

function clone(v) {
  return v === null || v === undefined ? v : JSON.parse(JSON.stringify(v));
}

function samePath(a, b) {
  return a.length === b.length && a.every((s, i) => s === b[i]);
}

/** Whether two view states are alike: their sets (deselected, expanded) and lists compared by what they hold. */
function sameView(a, b) {
  const alike = (x, y) => {
    if (x === y) return true;
    if (x instanceof Set && y instanceof Set) return x.size === y.size && [...x].every((v) => y.has(v));
    if (Array.isArray(x) && Array.isArray(y)) return x.length === y.length && x.every((v, i) => alike(v, y[i]));
    return false;
  };
  return Object.keys({ ...a, ...b }).every((k) => alike(a[k], b[k]));
}

/** The module's operations on JSON texts, answered by the analysis worker (each returns a promise). */
function moduleApi(engine) {
  return new Proxy(
    {},
    {
      get: (_target, name) => (typeof name === 'string' ? (...args) => engine.call('module', name, $state.snapshot(args)) : undefined),
    },
  );
}

export class PageApp {
  page;
  tabIndex = $state(0);
  /** The configuration being edited (a copy: edits live in memory only). */
  config = $state.raw(null);
  view = $state.raw(null);
  /**
   * The view the reader chose: the depth, the blocks opened by hand, the filters. A
   * panel's entry (a tangle, a search hit) opens what it lies in from this view, not
   * from the view an earlier entry opened, so that entries picked one after the other
   * do not leave each other's blocks open.
   */
  #chosen = null;
  /**
   * The reader's actions on the view so far: a measurement for an action (a view that
   * holds an entry) changes the view only while no later action came.
   */
  #actions = 0;
  /** Bumped to re-run validation and the graph without another change. */
  validateTick = $state(0);
  /**
   * The entry a panel shows in the graph (see graphFocus), or null: the canvas marks
   * each graph with it before drawing it first.
   */
  focus = null;

  elements = $state.raw(EMPTY);
  /** Review statuses of the drawn edges by edge id (a changes page). */
  edgeReview = $state.raw({});
  violations = $state.raw(null);
  tangles = $state.raw(null);
  /** True while the validation behind `violations` and `tangles` is still on its way. */
  validating = $state(false);
  /** The number of tangles at the depth shown. */
  graphTangleCount = $state(0);
  /** Module failures of the last run, shown in the page. */
  errors = $state.raw([]);
  ready = $state(false);
  loadError = $state(null);
  runs = $state(0);
  /** The newest run's step while it works: { phase: 'analysis' } or { phase: 'layout', nodes, edges }. */
  progress = $state.raw(null);
  /**
   * The view asked for is too large to draw: { nodes, edges } of the graph it would be,
   * with `packages`, the size of each package's view ({ name, nodes, edges }), and
   * `slow` when it is within the limits but the layout engine did not lay it out in time,
   * and `cold` then when the engine was not warm yet (see Engine.warmUp).
   */
  oversized = $state.raw(null);
  /** The longest from the reader's action to the drawn graph, ms (DRAW_DEADLINE_MS; 0: no limit; tests give their own). */
  drawDeadline = DRAW_DEADLINE_MS;
  /** The fewest blocks of a page that readies its layout engine for large graphs (WARM_UP_BLOCKS; 0: none does; tests give their own). */
  warmUpBlocks = WARM_UP_BLOCKS;
  /** Whether the reader asked for the view not laid out in time to be laid out however long it takes. */
  #patient = false;
  /**
   * The smaller views of an oversized one that can be drawn, once measured (null
   * meanwhile): `depth` and `tangles` each null or { view, nodes, edges }, `packages`
   * the packages whose view fits ({ name, nodes, edges }).
   */
  offers = $state.raw(null);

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

  /** The module's own operations on JSON texts, each answering with a promise. */
  api;
  /**
   * When things happened (performance.now()), for the benchmark: `workers` once both
   * workers run, `mounted` once the interface is built, `ready` once the analysis
   * module is up, `layoutUp` once the layout engine is (`layoutBoot`: when its worker
   * received the engine's script, had it unpacked and had run it); for the last run
   * drawn, when it was asked for, when its analysis was done, when the layout was asked
   * for (the blocks measured) and done, the parts of the layout's time (`layoutParts`,
   * see Engine.layout), and when it was drawn, or for a view not drawn, when the page
   * said so (`refused`); `warmUp`, how long readying the layout engine took, ms, once
   * done (see #warmUpOnce); `ahead`, when the deeper view was laid out ahead, or given
   * up (see #layOutAhead).
   */
  timings = { workers: null, mounted: null, ready: null, layoutBoot: null, layoutUp: null, run: null, warmUp: [], ahead: null };
  /** Whether the page waits for the reader to ready its layout engine (see #warmUpOnce). */
  #warmUpArmed = false;

  #engine;
  #canvas = null;
  #attachCanvas;
  /** Resolves with the canvas once it is mounted: a run may begin before it is. */
  #canvasAttached = new Promise((resolve) => (this.#attachCanvas = resolve));
  #toastId = 0;
  #runner;
  /** The run that drew the graph shown: the worker keeps its edges' details under it. */
  #drawn = 0;
  /** The run of the view too large to draw: the worker keeps its edges' details under it. */
  #undrawn = 0;
  /** The edges of a view the engine did not lay out in time (the worker lists those of a view too large). */
  #slowEdges = null;
  /** When the canvas, its blocks measured, last asked the layout worker for positions. */
  #layoutAsked = null;
  /** The parts of the time of the layout last answered (see Engine.layout). */
  #layoutParts = null;
  /** The time the layout engine is given for the graph of the newest run (see Engine.layout). */
  #layoutLimit = {};
  /** The newest graph run's generation: a measurement asked for under it gives way to a newer run. */
  #generation = 0;

  constructor(page, engine) {
    this.page = page;
    this.#engine = engine;
    this.api = moduleApi(engine);
    this.#runner = createRunner(async (current, generation) => {
      // The layout engine does not ready itself while a graph is built, laid out and drawn.
      const release = engine.holdReadying();
      try {
        await this.#run(current, generation);
      } finally {
        release();
      }
    });
    this.#selectTab(0);
    engine.opened.then(
      () => {
        this.timings.ready = performance.now();
        this.ready = true;
      },
      (e) => {
        console.error('QuillMesh: the analysis module could not start:', e.message);
        this.loadError = e.message;
      },
    );
    engine.started.then(() => (this.timings.workers = performance.now()));
    engine.layoutBoot.then((t) => (this.timings.layoutBoot = t));
    engine.layoutUp.then(
      () => (this.timings.layoutUp = performance.now()),
      () => {},
    );
    // The worker reads the first tab's workspace and builds its first graph while this
    // thread builds the interface; the graph waits for the canvas to be laid out.
    engine.call('prepare', 0, this.tab.group).catch(() => {});
    this.requestRun();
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
  /** True while a graph run is in progress. */
  get busy() {
    return this.#runner.running;
  }

  #selectTab(i) {
    this.tabIndex = i;
    this.config = clone(this.tab.config);
    let view = tree.defaultViewState(this.workspace);
    if (this.review) view = tree.reveal(view, this.workspace, changedPaths(this.diff));
    this.view = view;
    this.#chosen = view;
    this.#actions++;
    this.selection = null;
    this.panel = { active: this.page.review ? 'review' : 'summary', params: null };
  }

  selectTab(i) {
    if (i === this.tabIndex || i < 0 || i >= this.page.tabs.length) return;
    this.#selectTab(i);
    this.requestRun();
  }

  // ---- workers and canvas -------------------------------------------------------

  attachCanvas(canvas) {
    this.#canvas = canvas;
    this.#attachCanvas(canvas);
  }

  requestRun() {
    if (this.loadError !== null) return;
    this.#runner.request();
  }

  #finish() {
    this.progress = null;
    this.runs++;
  }

  #fail(messages) {
    this.errors = messages;
    this.elements = EMPTY;
    this.edgeReview = {};
    this.graphTangleCount = 0;
    this.oversized = null;
    this.offers = null;
    this.validating = false;
    this.#canvas?.clear();
    this.#finish();
  }

  /** What the analysis worker builds the graph of view `state` from. */
  #graphRequest(state, generation) {
    return {
      tab: this.tabIndex,
      group: this.tab.group,
      generation,
      config: this.config,
      state,
      review: this.review,
      shown: tree.shownTree(this.workspace, state),
      limits: DRAW_LIMITS,
    };
  }

  async #run(current, generation) {
    this.#generation = generation;
    const times = { requested: performance.now() };
    const tabIndex = this.tabIndex;
    const request = this.#graphRequest(this.view, generation);
    this.progress = { phase: 'analysis' };
    let result;
    try {
      result = await this.#call('pipeline', request);
    } catch (e) {
      // A module that could not start says so once, in its own message.
      if (e instanceof Superseded || !current() || this.loadError !== null) return;
      console.error(`QuillMesh: ${e.operation ?? 'graph update'}:`, e.cause ?? e.message);
      this.#fail([e.message]);
      return;
    }
    await this.#canvasAttached;
    if (!current()) return;
    times.analysed = performance.now();
    times.worker = result.timings;
    for (const f of result.failures) console.error(`QuillMesh: ${f.operation}:`, f.cause);
    this.errors = result.errors;
    this.violations = result.violations;
    this.tangles = result.tangles;
    this.validating = !result.validated;
    this.graphTangleCount = result.graphTangleCount;
    // Without rules the graph came first; the validation (tangles, cuts) follows while
    // the graph is laid out, and the run is complete when both are in.
    const validation = result.validated ? null : this.#call('validate', tabIndex, request.group, request.config, request.review);
    validation?.catch(() => {});

    if (result.oversized) {
      this.#slowEdges = null;
      await this.#notDrawn(result.oversized, request, validation, current, generation, times);
      return;
    }
    const nodes = result.elements.nodes.length;
    const edges = result.elements.edges.length;
    if (!this.layout.rankSeparationChosen) {
      this.layout.rankSeparation = rankSeparationFor(edges);
      this.layout.rankSeparationChosen = true;
    }
    this.progress = { phase: 'layout', nodes, edges };
    this.#layoutLimit = this.#limitFor(times.requested, edges);
    // The panels take in the analysis in this task, the canvas measures the blocks in
    // the next: a large graph does not hold the page for both at once.
    await nextTask();
    if (!current()) return;
    let laidOut;
    this.#layoutAsked = null;
    this.#layoutParts = null;
    try {
      // The review's statuses of the edges: the canvas puts the graph in while it is laid out.
      laidOut = await this.#canvas.layout(result.elements, this.layout, this.review ? result.review : {});
    } catch (e) {
      if (e instanceof Superseded || !current()) return;
      if (e instanceof TooSlow) {
        // Not drawn: the view is said to take too long, its edges listed, smaller views offered.
        const { elements } = result;
        this.#slowEdges = listedEdges(elements);
        const size = { nodes: elements.nodes.length, edges: elements.edges.length, packages: packageSizes(elements), slow: true, cold: e.cold };
        await this.#notDrawn(size, request, validation, current, generation, times);
        return;
      }
      console.error('QuillMesh: layout failed:', e.message);
      this.#fail([...result.errors, `Layout failed: ${e.message}`]);
      return;
    }
    if (!current()) return;
    times.layoutAsked = this.#layoutAsked;
    times.layoutParts = this.#layoutParts;
    times.laidOut = performance.now();
    // A graph drawn before keeps its layout: nothing was measured or laid out.
    times.reused = this.#layoutAsked === null;
    this.oversized = null;
    this.offers = null;
    this.#drawn = generation;
    this.elements = result.elements;
    this.edgeReview = this.review ? result.review : {};
    times.show = await this.#canvas.show(result.elements, laidOut, this.layout);
    if (!current()) return;
    times.drawn = performance.now();
    this.timings.run = times;
    if (await this.#settle(validation, current)) this.#finish();
    this.#warmUpOnce();
  }

  /**
   * Readies the layout engine for large graphs on a large workspace, once the first
   * graph is drawn and the reader first does something on the page (see Engine.warmUp):
   * the engine takes two to three times as long over the first large graph of a fresh
   * worker as over later ones. Not before: a page left open and unused does no work.
   */
  #warmUpOnce() {
    if (this.#warmUpArmed) return;
    this.#warmUpArmed = true;
    let blocks = 0;
    tree.walkBlocks(this.workspace, () => void blocks++);
    if (!(this.warmUpBlocks > 0) || blocks < this.warmUpBlocks || typeof window === 'undefined') return;
    const start = () => {
      for (const type of READER_EVENTS) window.removeEventListener(type, start, true);
      const graphs = WARM_UP_GRAPHS.map(warmUpGraph);
      const edges = Math.max(...graphs.map((g) => g.edges.length));
      this.#engine.warmUp(graphs, elkOptions(this.layout, this.#canvas.aspectRatio(), edges), this.timings.warmUp).then((readied) => readied && this.#layOutAhead());
    };
    for (const type of READER_EVENTS) window.addEventListener(type, start, { capture: true, passive: true });
  }

  /**
   * Lays out the view one level deeper than the one shown, the one a reader most often
   * asks for next, once the engine is readied, and keeps its layout (see the canvas's
   * layOutAhead): going deeper then needs no layout. Not for a view of more than
   * AHEAD_EDGES edges, and given up once the reader changes the view. `timings.ahead`
   * is when it was done.
   */
  async #layOutAhead() {
    const generation = this.#generation;
    const depth = this.view.depth + 1;
    const unchanged = () => !this.busy && generation === this.#generation;
    try {
      if (!unchanged() || this.oversized !== null || depth > tree.maxDepth(this.workspace)) return;
      const state = tree.setDepth(this.view, depth);
      const limits = { ...DRAW_LIMITS, edges: Math.min(DRAW_LIMITS.edges, AHEAD_EDGES) };
      const ahead = await this.#call('ahead', { ...this.#graphRequest(state, generation), limits });
      if (ahead && unchanged()) await this.#canvas.layOutAhead(ahead.elements, this.layout, this.review ? ahead.review : {}, unchanged);
    } catch {
      // Given up for a measurement the page began, or failed: the view is laid out when asked for.
    } finally {
      this.timings.ahead = performance.now();
    }
  }

  /**
   * A view not drawn, too large to draw or not laid out in time (`size`, see oversized):
   * the canvas is emptied, the smaller views that can be drawn are measured, and the run
   * is complete once they and the validation are in.
   */
  async #notDrawn(size, request, validation, current, generation, times) {
    this.oversized = size;
    this.offers = null;
    this.#undrawn = generation;
    times.refused = performance.now();
    this.timings.run = times;
    this.elements = EMPTY;
    this.edgeReview = {};
    this.#canvas.clear();
    const measured = this.#measureOffers(request, size, current);
    if (await this.#settle(validation, current)) {
      await measured;
      this.#finish();
    }
  }

  /**
   * Measures the smaller views of a view too large to draw, and keeps those that can be
   * drawn as the offers. The worker builds each graph without laying it out; a newer
   * run stops it.
   */
  async #measureOffers(request, oversized, current) {
    request = { ...request, limits: limitsBelow(request.limits, oversized) };
    const choices = smallerViews(request.state);
    const lists = [choices.depth, choices.tangles].map((views) => views.map((state) => ({ state, shown: tree.shownTree(this.workspace, state) })));
    let found;
    try {
      found = await this.#call('measure', { ...request, shown: undefined, choices: lists });
    } catch (e) {
      if (e instanceof Superseded || !current()) return;
      console.error(`QuillMesh: ${e.operation ?? 'smaller views'}:`, e.cause ?? e.message);
      found = [null, null];
    }
    if (!current()) return;
    const pick = (views, f) => (f ? { view: views[f.index], nodes: f.nodes, edges: f.edges } : null);
    // Packages only when there are several: the view of the only one is the view itself.
    const packages = oversized.packages.length > 1 ? oversized.packages.filter((p) => fits(p, request.limits)) : [];
    this.offers = { depth: pick(choices.depth, found[0]), tangles: pick(choices.tangles, found[1]), packages };
  }

  /**
   * Opens the largest view that can be drawn and holds the blocks of `paths` (lists of
   * names), for an entry that lies in a view too large to draw or not laid out in
   * time (then one of fewer edges, see limitsBelow): the view with them
   * opened at a lower depth, else their packages alone (see viewsHolding). Returns the
   * number of graph runs after which it is drawn, or null when no such view exists (the
   * page says so) or a newer run took over.
   */
  async openViewHolding(paths) {
    const views = viewsHolding(this.#chosen, this.workspace, paths);
    // Not the view the engine did not lay out in time, nor one as large: opened again, it
    // would be found too slow again, and opened again, until the engine's late layout came.
    const limits = limitsBelow(DRAW_LIMITS, this.oversized);
    const generation = this.#generation;
    // A later action or graph run takes over from this one: its view is not opened.
    const action = ++this.#actions;
    const current = () => generation === this.#generation && action === this.#actions;
    let found;
    try {
      [found] = await this.#call('measure', {
        tab: this.tabIndex,
        group: this.tab.group,
        generation,
        config: this.config,
        review: this.review,
        limits,
        choices: [views.map((state) => ({ state, shown: tree.shownTree(this.workspace, state) }))],
      });
    } catch (e) {
      if (e instanceof Superseded || !current()) return null;
      console.error(`QuillMesh: ${e.operation ?? 'smaller views'}:`, e.cause ?? e.message);
      found = null;
    }
    if (!current()) return null;
    if (!found) {
      const what = paths.length === 1 ? paths[0].join('::') : `these ${paths.length} blocks`;
      this.toast(`No view small enough to draw holds ${what}.`);
      return null;
    }
    this.#open(views[found.index]);
    return this.runs + 1;
  }

  /** Takes in a validation that followed the graph; false when a newer run took over. */
  async #settle(validation, current) {
    if (!validation) return true;
    try {
      const { violations, tangles } = await validation;
      if (!current()) return false;
      this.violations = violations;
      this.tangles = tangles;
    } catch (e) {
      if (e instanceof Superseded || !current()) return false;
      console.error(`QuillMesh: ${e.operation ?? 'validation'}:`, e.cause ?? e.message);
      this.errors = [...this.errors, e.message];
    }
    this.validating = false;
    return true;
  }

  /** Whether the layout engine is given a time (see DRAW_DEADLINE_MS): not once the reader asked for the view to be laid out anyway. */
  get timed() {
    return !this.#patient && this.drawDeadline > 0;
  }

  /**
   * The time the layout engine is given for a graph of `edges` edges of a run asked for
   * at `requested` (see Engine.layout): what is left of DRAW_DEADLINE_MS once the drawing
   * is set aside, at least LEAST_SHARE of it, or for the page's first graph,
   * OPENING_ALLOWANCE.
   */
  #limitFor(requested, edges) {
    if (!this.timed) return {};
    // No run has drawn a graph or said why not: this is the page's first graph.
    if (this.#drawn === 0 && this.#undrawn === 0) return { within: this.drawDeadline * OPENING_ALLOWANCE };
    const least = performance.now() + this.drawDeadline * LEAST_SHARE;
    return { by: Math.max(requested + this.drawDeadline - drawingMs(edges), least) };
  }

  /**
   * Lays out the view the engine did not lay out in time however long it takes, on the
   * reader's request: a busy machine may have held the engine back. The next change of
   * the view gives the engine its time limit again.
   */
  layOutAnyway() {
    if (!this.oversized?.slow) return;
    this.#patient = true;
    this.requestRun();
  }

  /** Re-runs validation and the graph on request (the rules panel's validate action). */
  validate() {
    this.requestRun();
  }

  // ---- analysis on request ---------------------------------------------------------

  /**
   * One operation of the analysis worker. Its arguments are copied as plain values:
   * the view state and the rules are reactive proxies, which a message cannot carry.
   */
  #call(op, ...args) {
    return this.#engine.call(op, ...$state.snapshot(args));
  }

  /** Lays out an ELK graph of a view the reader may ask for next (see Engine.layOutAhead). */
  layOutAhead(graph, options) {
    return this.#engine.layOutAhead(graph, options);
  }

  /** Lays out an ELK graph in the layout worker (a newer layout gives up the running one). */
  async runLayout(graph, options) {
    this.#layoutAsked = performance.now();
    const { graph: laidOut, times } = await this.#engine.layout(graph, options, this.#layoutLimit);
    this.#layoutParts = times;
    return laidOut;
  }

  /** The details (imports) of one drawn edge, or of one listed edge of a view too large to draw. */
  edgeDetails(edgeId) {
    return this.#call('details', this.oversized ? this.#undrawn : this.#drawn, edgeId);
  }
  /** The edges of the view too large to draw (their details asked for with edgeDetails). */
  undrawnEdges() {
    return this.#slowEdges && this.oversized?.slow ? Promise.resolve(this.#slowEdges) : this.#call('undrawnEdges', this.#undrawn);
  }
  blockContext(pathText) {
    return this.#call('blockContext', this.tabIndex, this.tab.group, this.config, pathText);
  }
  /**
   * The metrics of what the graph draws for the view state: the blocks it shows (by
   * the depth, the blocks opened and closed, the hidden ones), within the selected
   * packages and the line-count window.
   */
  metrics(view = this.view) {
    return this.#call(
      'metrics',
      this.tabIndex,
      this.tab.group,
      view.selectedPackages,
      view.minLoc ?? NO_LIMIT,
      view.maxLoc ?? NO_LIMIT,
      tree.shownTree(this.workspace, view),
    );
  }
  suggestLayers() {
    return this.#call('suggestLayers', this.tabIndex, this.tab.group, this.config);
  }

  // ---- view state -----------------------------------------------------------------

  /** The reader's own change of the view: it becomes the view they chose. */
  setView(view) {
    this.#chosen = view;
    this.#open(view);
  }
  /** Shows a view: the reader's, or one opened for an entry of a panel. */
  #open(view) {
    this.#actions++;
    this.#patient = false;
    this.view = view;
    this.requestRun();
  }
  /** The number of the reader's actions on the view so far: a panel's entry goes with the one that showed it. */
  get actions() {
    return this.#actions;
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
  /**
   * Opens what the paths lie in, for an entry a panel shows: the view the reader chose
   * with those blocks opened, without what an earlier entry opened. True when that
   * changed the view (a new graph follows), false when the view shown is that already.
   */
  reveal(paths) {
    const view = this.#revealed(paths);
    if (sameView(view, this.view)) {
      // Nothing to draw, yet an action: a view still being measured for an earlier entry is not opened.
      this.#actions++;
      return false;
    }
    this.#open(view);
    return true;
  }
  /** Whether reveal would change the view shown: an entry picked again would open blocks. */
  revealOpens(paths) {
    return !sameView(this.#revealed(paths), this.view);
  }
  #revealed(paths) {
    return tree.reveal(this.#chosen, this.workspace, paths);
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
