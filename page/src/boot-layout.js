// The page's first script: a small classic script at the very top of the page, run as
// soon as the parser reaches it, before the workers' texts are even read. It makes
// both workers at once, so that their threads are set up while the browser reads the
// rest of the page; each then waits for its script. The layout worker (the layered
// layout engine, whose setting up is the longest step before the first graph) is sent
// its script by the next classic script, right behind the element that holds it; the
// analysis worker by the page's boot script (./boot.js), behind the page's data.
//
// The build puts the workers' scripts and the WebAssembly module into elements of
// their own (type text/x-quillmesh-packed), gzip-compressed and base64-encoded
// (vite.config.js): text the parser only reads, not a script the engine must compile.
//
// A page opened from file:// may not load a worker from a file, a blob: URL would be a
// request of its own, and a data: URL holds at most 2 MB, less than the layout engine:
// so each worker starts from a small data: URL whose script unpacks and runs the first
// text it is sent, keeping the messages that arrive meanwhile for the script it runs,
// in their order. A module sent along is compiled while the script is unpacked and
// run, as it streams out of the decompression; the script finds the compilation's
// promise in `self.compiledModule`.
//
// It leaves `self.quillmeshStart` for the scripts after it: the two waiting workers,
// the way to send a packed element's text to one, and a way to start another layout
// worker.
const BOOT = `
let early = [];
const bytes = (packed) => Uint8Array.fromBase64 ? Uint8Array.fromBase64(packed) : Uint8Array.from(atob(packed), (c) => c.charCodeAt(0));
const unpacked = (packed) => new Blob([bytes(packed)]).stream().pipeThrough(new DecompressionStream('gzip'));
const now = () => performance.timeOrigin + performance.now();
self.onmessage = async (first) => {
  const received = now();
  postMessage(null);
  self.onmessage = (e) => early.push(e);
  const { script, module } = first.data;
  if (module) {
    const wasm = new Response(unpacked(module), { headers: { 'content-type': 'application/wasm' } });
    self.compiledModule = WebAssembly.compileStreaming(wasm);
    self.compiledModule.catch(() => {});
  }
  const text = await new Response(unpacked(script)).text();
  const unpackedAt = now();
  (0, eval)(text);
  postMessage({ quillmeshBootTimes: { received, unpacked: unpackedAt, run: now() } });
  const handler = self.onmessage;
  for (const e of early) handler(e);
  early = null;
};`;

/** A worker waiting for its script: `feed(script, module)` sends it, once. */
function makeWorker() {
  const worker = new Worker(`data:text/javascript;charset=utf-8,${encodeURIComponent(BOOT)}`);
  // Resolves once the worker holds its script (or failed to start): its thread is set
  // up, and the messages sent before are handed over, in turns of this thread.
  const started = new Promise((resolve) => {
    const done = () => {
      worker.removeEventListener('message', done);
      worker.removeEventListener('error', done);
      resolve();
    };
    worker.addEventListener('message', done);
    worker.addEventListener('error', done);
  });
  // When the worker received its script, had it unpacked and had run it, in this
  // page's clock (ms since navigation).
  const times = new Promise((resolve) => {
    const take = (e) => {
      const t = e.data?.quillmeshBootTimes;
      if (!t) return;
      worker.removeEventListener('message', take);
      const at = (v) => v - performance.timeOrigin;
      resolve({ received: at(t.received), unpacked: at(t.unpacked), run: at(t.run) });
    };
    worker.addEventListener('message', take);
  });
  const feed = (script, module = null) => worker.postMessage({ script, module });
  return { worker, started, times, feed };
}

/** The text of a packed element, which leaves the page once read. */
function packed(id) {
  const element = document.getElementById(id);
  const text = element.textContent;
  element.remove();
  return text;
}

let layoutScript = null;
self.quillmeshStart = {
  layout: makeWorker(),
  analysis: makeWorker(),
  packed,
  feedLayout() {
    layoutScript = packed('qm-packed-layout');
    this.layout.feed(layoutScript);
  },
  startLayout() {
    const fresh = makeWorker();
    fresh.feed(layoutScript);
    return fresh;
  },
};
