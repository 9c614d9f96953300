// The page's two workers, seen from its main thread: the analysis worker (the compiled
// module, page/src/worker/analysis.worker.js) and the layout worker (the layered layout
// engine). Both run off the main thread, so the page answers clicks while a large
// workspace is analysed or laid out.
//
// The build puts the workers' scripts and the WebAssembly module into the page,
// gzip-compressed and base64-encoded. A page opened from file:// may not load a worker
// from a file, a blob: URL would be a request of its own, and a data: URL holds at most
// 2 MB, less than the layout engine: so each worker starts from a small data: URL whose
// script unpacks and runs the first text it is sent, keeping the messages that arrive
// meanwhile for the script it runs; of those, a message marked `ahead` is left out
// when others wait behind it. A module sent along is compiled while the script is
// unpacked and run, as it streams out of the decompression; the script finds the
// compilation's promise in `self.compiledModule`.
import analysisCode from '../worker/analysis.worker.js?worker-code';
import analysisModule from '../../generated/quillmesh_core.wasm?worker-binary';
import layoutCode from 'elkjs/lib/elk-worker.min.js?worker-script';

const BOOT = `
const early = [];
const bytes = (packed) => Uint8Array.fromBase64 ? Uint8Array.fromBase64(packed) : Uint8Array.from(atob(packed), (c) => c.charCodeAt(0));
const unpacked = (packed) => new Blob([bytes(packed)]).stream().pipeThrough(new DecompressionStream('gzip'));
self.onmessage = async (first) => {
  postMessage(null);
  self.onmessage = (e) => early.push(e);
  const { script, module } = first.data;
  if (module) {
    const wasm = new Response(unpacked(module), { headers: { 'content-type': 'application/wasm' } });
    self.compiledModule = WebAssembly.compileStreaming(wasm);
    self.compiledModule.catch(() => {});
  }
  (0, eval)(await new Response(unpacked(script)).text());
  early.forEach((e, i) => (e.data?.ahead && i < early.length - 1) || self.onmessage(e));
};`;

/**
 * A worker running BOOT, sent its script (and module). `started` resolves once the
 * worker holds them, or failed to start: its thread is set up, and the messages sent
 * before are handed over, in turns of this thread, which must leave room for them.
 */
function startWorker(script, module = null) {
  const worker = new Worker(`data:text/javascript;charset=utf-8,${encodeURIComponent(BOOT)}`);
  worker.postMessage({ script, module });
  const started = new Promise((resolve) => {
    const done = () => {
      worker.removeEventListener('message', done);
      worker.removeEventListener('error', done);
      resolve();
    };
    worker.addEventListener('message', done);
    worker.addEventListener('error', done);
  });
  return { worker, started };
}

/** A request that a newer one replaced before it was answered. */
export class Superseded extends Error {
  constructor() {
    super('superseded by a newer request');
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

/** Request/answer over a worker's messages; `format` builds the message of one request. */
class Channel {
  #worker;
  #next = 0;
  #pending = new Map();

  constructor(worker, answer) {
    this.#worker = worker;
    worker.onmessage = (event) => {
      const entry = this.#pending.get(event.data?.id);
      if (!entry) return;
      this.#pending.delete(event.data.id);
      answer(event.data, entry);
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      this.failAll(new WorkerError(event.message || 'the worker stopped'));
    };
  }

  send(message) {
    const id = this.#next++;
    return new Promise((resolve, reject) => {
      this.#pending.set(id, { resolve, reject });
      this.#worker.postMessage({ ...message, id });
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

// A small graph of the shape the page lays out: boxes, blocks inside them, edges across.
const WARM_UP = (() => {
  const leaf = (id) => ({ id, width: 80, height: 45 });
  const children = [];
  const edges = [];
  for (let b = 0; b < 4; b++) {
    children.push({ id: `b${b}`, children: [0, 1, 2].map((l) => leaf(`b${b}l${l}`)) });
    for (let l = 0; l < 3; l++) edges.push({ id: `e${b}${l}`, sources: [`b${b}l${l}`], targets: [`b${(b + 1) % 4}l${(l + 1) % 3}`] });
  }
  return { id: 'warm-up', children, edges };
})();
const WARM_UP_OPTIONS = {
  algorithm: 'layered',
  'elk.direction': 'DOWN',
  'elk.hierarchyHandling': 'INCLUDE_CHILDREN',
  'elk.edgeRouting': 'POLYLINE',
  'elk.layered.layering.strategy': 'NETWORK_SIMPLEX',
  'elk.layered.nodePlacement.strategy': 'LINEAR_SEGMENTS',
  'elk.layered.crossingMinimization.strategy': 'LAYER_SWEEP',
};

export class Engine {
  #analysis;
  #layout = null;
  #layoutBusy = false;

  /**
   * Starts both workers at once and hands the page's data text to the analysis worker.
   * `started` resolves once both workers run (or failed to start).
   */
  constructor(dataText) {
    const analysis = startWorker(analysisCode, analysisModule);
    this.#analysis = new Channel(analysis.worker, (data, { resolve, reject }) => {
      if (data.superseded) reject(new Superseded());
      else if ('error' in data) reject(new WorkerError(data.error, data.operation, data.cause));
      else resolve(data.value);
    });
    this.opened = this.call('open', dataText);
    // A page without usable data closes the workers before anyone waits for this.
    this.opened.catch(() => {});
    this.started = Promise.all([analysis.started, this.#startLayout()]);
  }

  /** One operation of the analysis worker (see its `ops`). */
  call(op, ...args) {
    return this.#analysis.send({ op, args });
  }

  /**
   * A fresh layout worker; the promise resolves once it runs. `layoutUp` resolves once
   * its engine is set up.
   */
  #startLayout() {
    const { worker, started } = startWorker(layoutCode);
    this.#layout = new Channel(worker, (data, { resolve, reject }) => {
      if (data.error) reject(new WorkerError(data.error?.message ?? String(data.error)));
      else resolve(data.data);
    });
    // The page draws with the layered algorithm only. A first small layout while the
    // analysis still works readies the engine (its classes, its compiled code), so that
    // the first real graph does not pay for that; when the first real graph came in
    // while the engine was still being set up, it readies the engine itself, and the
    // small one is left out. Nobody waits for its answer.
    this.layoutUp = this.#layout.send({ cmd: 'register', algorithms: ['layered'] });
    this.layoutUp.catch(() => {});
    worker.postMessage({ cmd: 'layout', graph: WARM_UP, layoutOptions: WARM_UP_OPTIONS, options: {}, ahead: true });
    return started;
  }

  /**
   * Lays out an ELK graph. A layout still running is given up: its worker is stopped
   * (its promise rejects with Superseded) and a fresh one takes the new graph.
   */
  async layout(graph, layoutOptions) {
    if (this.#layoutBusy) this.cancelLayout();
    this.#layoutBusy = true;
    const channel = this.#layout;
    try {
      return await channel.send({ cmd: 'layout', graph, layoutOptions, options: {} });
    } finally {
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
