import { existsSync, readFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { build, defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { slimLayoutEngine } from './scripts/slim-layout-engine.mjs';
import tailwindcss from '@tailwindcss/vite';
import { viteSingleFile } from 'vite-plugin-singlefile';

const here = (p) => fileURLToPath(new URL(p, import.meta.url));
const realAnalysis = here('./src/lib/analysis.js');

// The analysis module is generated from the C++ core (page/wasm/build). For work on
// the interface without it, QM_FAKE_ANALYSIS=1 swaps in a small stand-in; it is never
// part of a normal build, which fails instead of shipping the stand-in.
function analysisModule() {
  const useFake = process.env.QM_FAKE_ANALYSIS === '1';
  return {
    name: 'quillmesh-analysis-module',
    enforce: 'pre',
    resolveId(source, importer) {
      if (!importer || !/[/\\]lib[/\\]analysis\.js$/.test(source) && source !== './lib/analysis.js') return null;
      if (useFake) return here('./dev/fake-analysis.js');
      if (!existsSync(realAnalysis)) {
        this.error('page/src/lib/analysis.js is missing: run page/wasm/build first');
      }
      return null;
    },
  };
}

// The workers' scripts and the WebAssembly module as the page carries them: gzip-
// compressed and base64-encoded texts, each in an element of its own that the page's
// first scripts (src/boot-layout.js and src/boot.js) read and send to the workers
// before the application's module is compiled. They are most of the page's weight,
// and every byte of the page is decoded and scanned before it runs; as element text
// they are only read, never compiled as a script.
const packed = (id, content) =>
  `<script type="text/x-quillmesh-packed" id="${id}">${gzipSync(content, { level: 9 }).toString('base64')}</script>\n    `;

async function bundleWorker(entry) {
  const result = await build({
    configFile: false,
    logLevel: 'warn',
    plugins: [analysisModule()],
    // The module's loader asks for its own address only to find a separate .wasm
    // file; the module is inside it, and a worker script run from a text has none.
    define: { 'import.meta.url': '""' },
    build: {
      write: false,
      target: 'es2022',
      minify: true,
      reportCompressedSize: false,
      lib: { entry, formats: ['iife'], name: 'quillmeshWorker', fileName: 'worker' },
      rollupOptions: { output: { inlineDynamicImports: true } },
    },
  });
  return (Array.isArray(result) ? result[0] : result).output.find((o) => o.type === 'chunk');
}

/** A classic script of `code` (the text of a source file, its comment lines left out). */
function classicScript(code) {
  const body = `(() => {\n${code.replace(/^\s*\/\/.*\n/gm, '')}})();\n`;
  return /<\/script|<!--/i.test(body) ? null : `<script>${body}</script>\n    `;
}

// An empty script of its own (a data: address, no request leaves the page) right
// behind the script that makes the workers: the parser waits for it in a turn of its
// own, and this thread sets the workers' threads up meanwhile. Without it they start
// only once the whole page is read, half a second later on a loaded machine.
const YIELD = '<script src="data:text/javascript,"></script>\n    ';

/**
 * The page's first scripts and the workers' texts: at the top, the script that makes
 * both workers, the layout worker's text and the script that sends it; in front of the
 * application's module, the analysis worker's texts and the boot script that sends
 * them and starts the application.
 */
function bootScripts() {
  return {
    name: 'quillmesh-boot-scripts',
    transformIndexHtml: {
      order: 'pre',
      async handler(html) {
        const analysis = await bundleWorker(here('./src/worker/analysis.worker.js'));
        const start = classicScript(readFileSync(here('./src/boot-layout.js'), 'utf8'));
        // The layout engine's text is sent on as soon as the parser has read it. It is
        // the engine cut down to the layered algorithm (scripts/slim-layout-engine.mjs):
        // less to parse, compile and set up before the first graph.
        const feed = classicScript('self.quillmeshStart.feedLayout();\n');
        const boot = classicScript(readFileSync(here('./src/boot.js'), 'utf8'));
        if (!start || !feed || !boot) this.error('a boot script holds text that would end its element');
        // Behind the engine, the few lines that time each layout in the worker.
        const engine = (await slimLayoutEngine()) + readFileSync(here('./src/worker/layout-timing.js'), 'utf8');
        const top = start + YIELD + packed('qm-packed-layout', engine) + feed;
        const analysisTexts =
          packed('qm-packed-analysis', analysis.code) + packed('qm-packed-module', readFileSync(here('./generated/quillmesh_core.wasm')));
        const data = html.indexOf('<script id="qm-data"');
        const app = html.indexOf('<script type="module"');
        if (data < 0 || app < data) this.error('index.html must hold the data element, then the module script');
        return `${html.slice(0, data)}${top}${html.slice(data, app)}${analysisTexts}${boot}${html.slice(app)}`;
      },
    },
  };
}

export default defineConfig({
  base: './',
  plugins: [bootScripts(), analysisModule(), svelte(), tailwindcss(), viteSingleFile({ removeViteModuleLoader: true })],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 100000000,
    chunkSizeWarningLimit: 100000,
    cssCodeSplit: false,
    modulePreload: false,
    reportCompressedSize: false,
    target: 'es2022',
  },
});
