// The page's first script: a classic script at the top of the page, in front of its
// data, run as soon as the parser reaches it. It starts the layout worker (the layered
// layout engine), whose setting up is the longest step before the first graph, while
// the browser still reads the rest of the page. The build puts the worker's script in
// front of this text, gzip-compressed and base64-encoded, as PACKED.layout
// (vite.config.js); the second script (./boot.js) starts the analysis worker and the
// application.
//
// A page opened from file:// may not load a worker from a file, a blob: URL would be a
// request of its own, and a data: URL holds at most 2 MB, less than the layout engine:
// so each worker starts from a small data: URL whose script unpacks and runs the first
// text it is sent, keeping the messages that arrive meanwhile for the script it runs,
// in their order. A module sent along is compiled
// while the script is unpacked and run, as it streams out of the decompression; the
// script finds the compilation's promise in `self.compiledModule`.
//
// It leaves `self.quillmeshStart` for ./boot.js: the way to start a worker, the layout
// worker, and a way to start another one.
const BOOT = `
let early = [];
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
  const handler = self.onmessage;
  for (const e of early) handler(e);
  early = null;
};`;

function startWorker(script, module = null) {
  const worker = new Worker(`data:text/javascript;charset=utf-8,${encodeURIComponent(BOOT)}`);
  worker.postMessage({ script, module });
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
  return { worker, started };
}

const layoutScript = PACKED.layout;
self.quillmeshStart = {
  startWorker,
  layout: startWorker(layoutScript),
  startLayout: () => startWorker(layoutScript),
};
