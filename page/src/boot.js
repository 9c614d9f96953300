// The page's first script: a classic script in front of the application's module, run
// as soon as the parser reaches it. It starts the page's two workers (the analysis
// worker with the compiled module, and the layout worker with the layered layout
// engine) before the application's own code is even compiled, so that they unpack,
// compile and start alongside it. The build puts the workers' scripts and the
// WebAssembly module in front of this text, gzip-compressed and base64-encoded, as
// PACKED.analysis, PACKED.module and PACKED.layout (vite.config.js).
//
// A page opened from file:// may not load a worker from a file, a blob: URL would be a
// request of its own, and a data: URL holds at most 2 MB, less than the layout engine:
// so each worker starts from a small data: URL whose script unpacks and runs the first
// text it is sent, keeping the messages that arrive meanwhile for the script it runs,
// in their order. A module sent along is compiled
// while the script is unpacked and run, as it streams out of the decompression; the
// script finds the compilation's promise in `self.compiledModule`.
//
// It leaves `self.quillmeshBoot` for page/src/lib/engine.js: the running workers, and a
// way to start another layout worker. A page without data starts none (null).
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

const data = document.getElementById('qm-data');
const boot = data && data.textContent.trim() ? (() => {
  const layoutScript = PACKED.layout;
  return {
    analysis: startWorker(PACKED.analysis, PACKED.module),
    layout: startWorker(layoutScript),
    startLayout: () => startWorker(layoutScript),
  };
})() : null;
self.quillmeshBoot = boot;
// The analysis worker's texts are its own now; only the layout worker may start again.
PACKED.analysis = PACKED.module = null;

// The application's module waits in an element of its own (#qm-app, which the build
// fills) and runs once the document is read and the workers run: a worker's thread is
// set up in turns of this thread, and compiling the module would hold this thread for
// a while before they could start.
const parsed = new Promise((resolve) => {
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', resolve, { once: true });
  else resolve();
});

// The first text laid out looks up the page's fonts, each family of its lists in each
// weight and size, through calls to the browser that wait for their answers: a tenth
// of a second or more, which the interface's first layout and the graph's first
// measuring would pay in long tasks. While this thread waits for the workers, samples
// of the interface's and the graph canvas's text are laid out, out of sight, a few per
// task; the lookups stay cached for the page.
const SAMPLE = 'QuillMesh 0123456789 \u2192 \u2026 \u00b7 \u2014';
const TEXT_SIZES = [10, 12, 14, 16, 18, 24];
const CANVAS_FONTS = ['normal 10px', 'normal 12px', 'bold 12px', 'bold 14px', 'normal 14px'];
const CANVAS_FAMILY = 'Helvetica Neue, Helvetica, sans-serif';
async function layOutFonts() {
  const box = document.createElement('div');
  box.setAttribute('aria-hidden', 'true');
  box.style.cssText = 'position:absolute;top:0;left:-10000px;visibility:hidden;white-space:nowrap';
  document.body.append(box);
  for (const [weight, look] of [[400, ''], [500, ''], [600, ''], [700, ''], [400, 'font-mono']]) {
    for (const size of TEXT_SIZES) {
      const sample = document.createElement('span');
      sample.className = look;
      sample.style.cssText = `font-size:${size}px;font-weight:${weight}`;
      sample.textContent = SAMPLE;
      box.append(sample);
    }
    box.getBoundingClientRect();
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  box.remove();
  const context = document.createElement('canvas').getContext('2d');
  for (const font of CANVAS_FONTS) {
    context.font = `${font} ${CANVAS_FAMILY}`;
    context.measureText(SAMPLE);
  }
}
if (boot) parsed.then(layOutFonts);

Promise.all([parsed, boot?.analysis.started, boot?.layout.started]).then(() => {
  const held = document.getElementById('qm-app');
  if (!held) return;
  const script = document.createElement('script');
  script.type = 'module';
  script.textContent = held.textContent;
  held.remove();
  document.head.append(script);
});
