// The page's boot script: a classic script after the page's data and the analysis
// worker's packed texts, in front of the application's module. It sends the analysis
// worker (made by ./boot-layout.js, waiting) its script and the compiled module before
// the application's own code is even compiled, so that it unpacks, compiles and starts
// alongside it; the layout worker has its script already.
//
// It leaves `self.quillmeshBoot` for page/src/lib/engine.js: the running workers, and a
// way to start another layout worker. A page without data runs none (null).
const { layout, analysis, packed, startLayout } = self.quillmeshStart;
delete self.quillmeshStart;
const data = document.getElementById('qm-data');
const script = packed('qm-packed-analysis');
const module = packed('qm-packed-module');
const boot = data && data.textContent.trim() ? { analysis, layout, startLayout } : null;
if (boot) analysis.feed(script, module);
else {
  layout.worker.terminate();
  analysis.worker.terminate();
}
self.quillmeshBoot = boot;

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
// of the interface's and the graph canvas's text are laid out, out of sight, one per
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
      box.getBoundingClientRect();
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  }
  box.remove();
  const context = document.createElement('canvas').getContext('2d');
  for (const font of CANVAS_FONTS) {
    context.font = `${font} ${CANVAS_FAMILY}`;
    context.measureText(SAMPLE);
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
}
if (boot) parsed.then(layOutFonts);

Promise.all([parsed, boot?.analysis.started, boot?.layout.started]).then(() => {
  const held = document.getElementById('qm-app');
  if (!held) return;
  const app = document.createElement('script');
  app.type = 'module';
  app.textContent = held.textContent;
  held.remove();
  document.head.append(app);
});
