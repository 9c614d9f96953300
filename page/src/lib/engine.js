// The page's two workers, seen from its main thread: the analysis worker (the compiled
// module, page/src/worker/analysis.worker.js) and the layout worker (the layered layout
// engine). Both run off the main thread, so the page answers clicks while a large
// workspace is analysed or laid out.
//
// The workers are started by the page's first scripts (page/src/boot-layout.js and
// page/src/boot.js), before this code is compiled; `self.quillmeshBoot` holds them.

/**
 * A request that a newer one replaced before it was answered. A layout given up so goes
 * on in its worker: `late`, when set, resolves with its { graph, times } once laid out
 * (or rejects, should its worker fail or be stopped).
 */
export class Superseded extends Error {
  constructor(late = null) {
    super('superseded by a newer request');
    this.late = late;
  }
}

/**
 * A layout the engine did not finish within the time it was given. The engine goes on
 * with it: `late` settles once it is laid out, as for Superseded. `cold`: the worker
 * laying it out was not warm yet (see LayoutWorker), and a warm one might have made it.
 */
export class TooSlow extends Error {
  constructor(late = null, cold = false) {
    super('not laid out in time');
    this.late = late;
    this.cold = cold;
  }
}

/** A failure the analysis worker reported, with the module operation it came from. */
export class WorkerError extends Error {
  constructor(message, operation = null, cause = null) {
    super(message);
    this.operation = operation;
    this.cause = cause;
  }
}

/**
 * Request/answer over a worker's messages. `answer(data, entry)` settles a request:
 * `entry` holds its promise's `resolve` and `reject`, and the moments (this page's
 * clock) it was `sent` (the message being copied), `posted` (copied), its answer
 * `arrived` and was `read` (copied out of its message).
 */
class Channel {
  #worker;
  #next = 0;
  #pending = new Map();
  /** Whether the worker stopped with an error: it answers nothing more. */
  broken = false;

  constructor(worker, answer) {
    this.#worker = worker;
    worker.onmessage = (event) => {
      const arrived = performance.now();
      const data = event.data;
      const entry = this.#pending.get(data?.id);
      if (!entry) return;
      this.#pending.delete(data.id);
      answer(data, { ...entry, arrived, read: performance.now() });
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      this.broken = true;
      this.failAll(new WorkerError(event.message || 'the worker stopped'));
    };
  }

  send(message) {
    const id = this.#next++;
    return new Promise((resolve, reject) => {
      const entry = { resolve, reject, sent: performance.now() };
      this.#pending.set(id, entry);
      this.#worker.postMessage({ ...message, id });
      entry.posted = performance.now();
    });
  }

  failAll(error) {
    for (const { reject } of this.#pending.values()) reject(error);
    this.#pending.clear();
  }

  terminate(error) {
    this.#worker.terminate();
    this.failAll(error);
  }
}

/**
 * The parts of one layout's time, ms: copying the graph into its message (`send`), from
 * there until the worker had it (`toWorker`: the message's way, the worker finishing
 * what it did, copying the graph out), the engine's own work (`engine`), from there
 * until this thread had the answer (`answer`: copying it into its message, the way,
 * this thread finishing what it did) and copying it out (`read`). The worker's parts
 * are null when it did not time them.
 */
function layoutTimes({ sent, posted, arrived, read }, worker) {
  const at = (v) => v - performance.timeOrigin;
  const received = worker ? at(worker.received) : null;
  const laidOut = worker ? at(worker.laidOut) : null;
  return {
    send: posted - sent,
    toWorker: worker ? received - posted : null,
    engine: worker ? laidOut - received : null,
    answer: worker ? arrived - laidOut : null,
    read: read - arrived,
  };
}

/**
 * The most layout workers the page keeps. A layout the reader no longer waits for is
 * left to finish in its worker, as stopping it would throw away what the engine's code
 * has learnt (see LayoutWorker): a newer layout takes the other worker meanwhile.
 */
const LAYOUT_WORKERS = 2;

/** The key of the layouts that ready a worker (see Engine.warmUp). */
const WARM_UP = 'warm-up';

/**
 * A graph of this many edges or more leaves the engine's code compiled for large graphs
 * (see LayoutWorker).
 */
const WARM_EDGES = 300;

/**
 * One layout worker: the layered layout engine in a thread of its own, and the layout
 * it works on. The engine is a large program compiled to JavaScript, and the browser
 * makes fast machine code of it only once it has run a while: a fresh worker takes
 * two to three times as long over its first large graph as over the next ones. So a
 * worker is kept as long as it may be of use, and is `warm` once it laid out a large
 * graph.
 */
class LayoutWorker {
  /** The layout it works on ({ key, laying }), null when idle. */
  job = null;
  warm = false;

  constructor({ worker, started }) {
    this.started = started;
    this.channel = new Channel(worker, (data, { resolve, reject, ...times }) => {
      if (data.error) reject(new WorkerError(data.error?.message ?? String(data.error)));
      else resolve({ graph: data.data, times: layoutTimes(times, data.timings) });
    });
    // The page draws with the layered algorithm only. The engine readies the rest of
    // itself on the first graph: a small layout to ready it beforehand ran into the
    // first graph nearly always (the analysis is done about when the engine is set up)
    // and held it back by its own length.
    this.up = this.channel.send({ cmd: 'register', algorithms: ['layered'] });
    this.up.catch(() => {});
  }

  /**
   * Starts laying out `graphs` in turn (the graph laid out last counts): the job's
   * `laying` settles with its { graph, times }. Its `done` counts the layouts finished.
   * Each graph after the first waits for `mayGo()`, when given; once the job is cut
   * short (`cutShort()`), it ends with the layout under way, or at once if waiting.
   */
  run(key, graphs, layoutOptions, mayGo = null) {
    // Whether a large graph was sent: a job cut short may end before its large ones.
    let large = false;
    const send = (graph) => {
      large ||= countEdges(graph) >= WARM_EDGES;
      return this.channel.send({ cmd: 'layout', graph, layoutOptions, options: {} });
    };
    let cutNow;
    const cut = new Promise((resolve) => (cutNow = resolve));
    const job = {
      key,
      laying: null,
      done: 0,
      cut: false,
      cutShort() {
        job.cut = true;
        cutNow();
      },
    };
    let laying = send(graphs[0]);
    for (const graph of graphs.slice(1)) {
      laying = laying.then(async (answer) => {
        job.done++;
        if (!job.cut && mayGo) await Promise.race([mayGo(), cut]);
        return job.cut ? answer : send(graph);
      });
    }
    job.laying = laying;
    this.job = job;
    const done = () => {
      if (this.job === job) this.job = null;
    };
    laying.then(
      () => {
        if (large) this.warm = true;
        done();
      },
      done,
    );
    return job;
  }

  terminate(error) {
    this.job = null;
    this.channel.terminate(error);
  }
}

/** What a layout job is known by: the same graph with the same options is one job. */
const jobKey = (graph, layoutOptions) => JSON.stringify([graph, layoutOptions]);

/** The edges of an ELK graph, those held by its boxes included. */
function countEdges(graph) {
  let count = 0;
  const stack = [graph];
  while (stack.length) {
    const node = stack.pop();
    count += node.edges?.length ?? 0;
    for (const child of node.children ?? []) stack.push(child);
  }
  return count;
}

export class Engine {
  #analysis;
  #startLayoutWorker;
  #workers = [];
  /** The layout request the page waits for: { reject } gives it up. */
  #waiting = null;
  /** How many holds keep readying back (see holdReadying), and who waits for none. */
  #holds = 0;
  #unheldWaiters = [];

  /**
   * Starts both workers at once and hands the page's data text to the analysis worker.
   * `started` resolves once both workers run (or failed to start).
   */
  constructor(dataText) {
    const boot = self.quillmeshBoot;
    this.#startLayoutWorker = boot.startLayout;
    const { analysis } = boot;
    this.#analysis = new Channel(analysis.worker, (data, { resolve, reject }) => {
      if (data.superseded) reject(new Superseded());
      else if ('error' in data) reject(new WorkerError(data.error, data.operation, data.cause));
      else resolve(data.value);
    });
    this.opened = this.call('open', dataText);
    // A page without usable data closes the workers before anyone waits for this.
    this.opened.catch(() => {});
    const first = this.#addWorker(boot.layout);
    this.started = Promise.all([analysis.started, first.started]);
    /** When the first layout worker received, unpacked and ran the engine's script. */
    this.layoutBoot = boot.layout.times;
    /** Resolves once the first layout worker's engine is set up. */
    this.layoutUp = first.up;
  }

  /** One operation of the analysis worker (see its `ops`). */
  call(op, ...args) {
    return this.#analysis.send({ op, args });
  }

  /** Takes a layout worker: a fresh one, unless given the one the page started at once. */
  #addWorker(started = this.#startLayoutWorker()) {
    const worker = new LayoutWorker(started);
    this.#workers.push(worker);
    return worker;
  }

  /**
   * The worker for a new layout (one stopped by an error is dropped): an idle warm one;
   * else one readying itself that has laid out its first graph; else an idle one; else a
   * fresh one while there is room; else room is made by stopping the busy worker least
   * worth keeping: a cold one, else the one that took up its layout last.
   */
  #workerForLayout() {
    for (const w of this.#workers.filter((w) => w.channel.broken)) w.terminate(new WorkerError('the worker stopped'));
    this.#workers = this.#workers.filter((w) => !w.channel.broken);
    const idle = this.#workers.filter((w) => !w.job);
    const warm = idle.find((w) => w.warm);
    if (warm) return warm;
    // A worker readying itself (see warmUp) that has laid out its first graph, or laying
    // a view out ahead (see layOutAhead), is further along than a worker that has not:
    // the new layout follows the one it is on, and the rest of its readying is dropped.
    // A message broker's tangle of 1,600 edges took a fresh engine 2.8 to 3 s, one
    // readied once 1.7 to 2.2 s and twice 1.1 to 1.4 s.
    const readying = this.#workers.find((w) => w.job?.ahead || (w.job?.key === WARM_UP && w.job.done > 0));
    if (readying) {
      readying.job.cutShort();
      return readying;
    }
    if (idle.length) return idle[0];
    if (this.#workers.length >= LAYOUT_WORKERS) {
      const stopped = this.#workers.find((w) => !w.warm) ?? this.#workers.at(-1);
      stopped.terminate(new Superseded());
      this.#workers = this.#workers.filter((w) => w !== stopped);
    }
    return this.#addWorker();
  }

  /**
   * Lays out an ELK graph: { graph, times }, the graph laid out and how long its parts
   * took (layoutTimes). A newer request gives this one up: its promise rejects with
   * Superseded, while the engine goes on with the graph (the error's `late`). The same
   * graph asked for again while it is laid out waits for that layout. A layout not done
   * in time rejects with TooSlow, and goes on likewise: not done by the moment `by`
   * (performance.now()'s clock), or not within `within` ms of its engine being set up (a
   * fresh worker first reads and runs the engine's script) and the layout it follows in
   * its worker being done. Either is 0 for no limit.
   */
  async layout(graph, layoutOptions, { by = 0, within = 0 } = {}) {
    this.#waiting?.reject();
    const key = jobKey(graph, layoutOptions);
    const running = this.#workers.find((w) => w.job?.key === key);
    const worker = running ?? this.#workerForLayout();
    const before = running ? null : worker.job?.laying.catch(() => {});
    const { laying } = running ? running.job : worker.run(key, [graph], layoutOptions);
    const timers = [];
    const waiting = {};
    this.#waiting = waiting;
    const givenUp = new Promise((_resolve, reject) => {
      waiting.reject = () => reject(new Superseded(laying));
      // Whether the engine was warm is read when the time is up: a worker readying
      // itself may have become warm before it took this layout up.
      const late = () => reject(new TooSlow(laying, !worker.warm));
      if (by > 0) timers.push(setTimeout(late, Math.max(0, by - performance.now())));
      if (within > 0) {
        Promise.all([worker.up, before]).then(
          () => {
            if (this.#waiting === waiting) timers.push(setTimeout(late, within));
          },
          () => {},
        );
      }
    });
    try {
      return await Promise.race([laying, givenUp]);
    } finally {
      for (const timer of timers) clearTimeout(timer);
      if (this.#waiting === waiting) this.#waiting = null;
    }
  }

  /**
   * Readies a layout worker for large graphs by laying out `graphs` in turn (see
   * LayoutWorker), in a worker of its own, each once nothing holds readying back (see
   * holdReadying). A layout the page asks for meanwhile goes to another worker until
   * this one has laid out its first graph, and after that follows the layout under way
   * here, the readying cut short (see #workerForLayout). Nothing is done once a worker
   * is warm, or when there is no room for another. `took` receives how long it took, ms,
   * once done. Resolves with whether a worker was readied.
   */
  async warmUp(graphs, layoutOptions, took = []) {
    if (this.#workers.some((w) => w.warm) || this.#workers.length >= LAYOUT_WORKERS) return false;
    const worker = this.#addWorker();
    try {
      await worker.up;
      const start = performance.now();
      // A graph the reader asked for meanwhile may have taken the worker up.
      for (;;) {
        await this.#unheld();
        if (!worker.job) break;
        await worker.job.laying.catch(() => {});
      }
      if (!worker.warm) {
        if (worker.channel.broken || !this.#workers.includes(worker)) return false;
        await worker.run(WARM_UP, graphs, layoutOptions, () => this.#unheld()).laying;
      }
      took.push(performance.now() - start);
      return true;
    } catch {
      return false;
    }
  }

  /**
   * Holds readying (see warmUp) back until the function it returns is called: no
   * made-up graph is sent meanwhile. While the page builds, lays out and draws a graph
   * in another worker, readying took processors and turns of the page's thread from
   * both: a tangle of 450 edges picked as the reader first moved was laid out in 1.1 to
   * 1.5 s and drawn in 0.7 to 1 s more; held back, in 0.75 to 1.2 s and 0.3 to 0.65 s.
   */
  holdReadying() {
    this.#holds++;
    let held = true;
    return () => {
      if (!held) return;
      held = false;
      if (--this.#holds > 0) return;
      for (const resolve of this.#unheldWaiters.splice(0)) resolve();
    };
  }

  /** Resolves once nothing holds readying back. */
  #unheld() {
    return this.#holds === 0 ? Promise.resolve() : new Promise((resolve) => this.#unheldWaiters.push(resolve));
  }

  /**
   * Lays out a graph the reader may ask for next in an idle warm worker, if there is
   * one: resolves with the graph laid out, or null. A layout asked for meanwhile
   * follows it in that worker, and the same graph asked for waits for it (see layout).
   */
  async layOutAhead(graph, layoutOptions) {
    const worker = this.#workers.find((w) => w.warm && !w.job);
    if (!worker) return null;
    const job = worker.run(jobKey(graph, layoutOptions), [graph], layoutOptions);
    job.ahead = true;
    try {
      return (await job.laying).graph;
    } catch {
      return null;
    }
  }

  terminate() {
    const error = new WorkerError('the page closed its workers');
    this.#analysis.terminate(error);
    for (const w of this.#workers) w.terminate(error);
    this.#workers = [];
  }
}
