// The page's two workers, seen from its main thread: the analysis worker (the compiled
// module, page/src/worker/analysis.worker.js) and the layout worker (the layered layout
// engine). Both run off the main thread, so the page answers clicks while a large
// workspace is analysed or laid out.
//
// The workers are started by the page's first scripts (page/src/boot-layout.js and
// page/src/boot.js), before this code is compiled; `self.quillmeshBoot` holds them.

/** A request that a newer one replaced before it was answered. */
export class Superseded extends Error {
  constructor() {
    super('superseded by a newer request');
  }
}

/** A layout the engine did not finish within the time it was given; the engine gave it up. */
export class TooSlow extends Error {
  constructor(ms) {
    super(`not laid out within ${ms} ms`);
    this.ms = ms;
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

export class Engine {
  #analysis;
  #layout = null;
  #layoutBusy = false;
  #startLayoutWorker;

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
    this.started = Promise.all([analysis.started, this.#startLayout(boot.layout)]);
    /** When the first layout worker received, unpacked and ran the engine's script. */
    this.layoutBoot = boot.layout.times;
  }

  /** One operation of the analysis worker (see its `ops`). */
  call(op, ...args) {
    return this.#analysis.send({ op, args });
  }

  /**
   * Takes a fresh layout worker (the first is the one the page started at once); the
   * promise resolves once it runs. `layoutUp` resolves once
   * its engine is set up.
   */
  #startLayout({ worker, started } = this.#startLayoutWorker()) {
    this.#layout = new Channel(worker, (data, { resolve, reject, ...times }) => {
      if (data.error) reject(new WorkerError(data.error?.message ?? String(data.error)));
      else resolve({ graph: data.data, times: layoutTimes(times, data.timings) });
    });
    // The page draws with the layered algorithm only. The engine readies the rest of
    // itself on the first graph: a small layout to ready it beforehand ran into the
    // first graph nearly always (the analysis is done about when the engine is set up)
    // and held it back by its own length.
    this.layoutUp = this.#layout.send({ cmd: 'register', algorithms: ['layered'] });
    this.layoutUp.catch(() => {});
    return started;
  }

  /**
   * Lays out an ELK graph: { graph, times }, the graph laid out and how long its parts
   * took (layoutTimes). A layout still running is given up: its worker is stopped (its
   * promise rejects with Superseded) and a fresh one takes the new graph. So is one not
   * done within `deadline` ms (when given) of the engine being set up (a fresh worker
   * first reads and runs the engine's script), whose promise rejects with TooSlow.
   */
  async layout(graph, layoutOptions, deadline = 0) {
    if (this.#layoutBusy) this.cancelLayout();
    this.#layoutBusy = true;
    const channel = this.#layout;
    const up = this.layoutUp;
    let timer = null;
    try {
      const laying = channel.send({ cmd: 'layout', graph, layoutOptions, options: {} });
      if (!(deadline > 0)) return await laying;
      const late = up.then(
        () =>
          new Promise((_resolve, reject) => {
            timer = setTimeout(() => reject(new TooSlow(deadline)), deadline);
          }),
      );
      late.catch(() => {});
      return await Promise.race([laying, late]);
    } catch (e) {
      if (e instanceof TooSlow && channel === this.#layout) this.cancelLayout();
      throw e;
    } finally {
      clearTimeout(timer);
      if (channel === this.#layout) this.#layoutBusy = false;
    }
  }

  cancelLayout() {
    if (!this.#layoutBusy) return;
    this.#layoutBusy = false;
    this.#layout.terminate(new Superseded());
    this.#startLayout();
  }

  terminate() {
    this.#analysis.terminate(new WorkerError('the page closed its workers'));
    this.#layout?.terminate(new WorkerError('the page closed its workers'));
  }
}
