import { existsSync, readFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { build, defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import tailwindcss from '@tailwindcss/vite';
import { viteSingleFile } from 'vite-plugin-singlefile';

const here = (p) => fileURLToPath(new URL(p, import.meta.url));
const realAnalysis = here('./src/lib/analysis.js');
const require = createRequire(import.meta.url);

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
// compressed and base64-encoded texts in the page's two first scripts (src/boot-layout.js
// and src/boot.js), which start the workers with them before the application's module
// is compiled. They are most of the page's weight, and every byte of the page is
// decoded and scanned before it runs.
const packed = (content) => JSON.stringify(gzipSync(content, { level: 9 }).toString('base64'));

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

/** A classic script of `source` (its comment lines left out) with `payloads` as PACKED. */
function classicScript(source, payloads) {
  const code = `(() => {\nconst PACKED = { ${payloads.join(', ')} };\n${readFileSync(here(source), 'utf8').replace(/^\s*\/\/.*\n/gm, '')}})();\n`;
  return /<\/script|<!--/i.test(code) ? null : `<script>${code}</script>\n    `;
}

/**
 * The page's two first scripts: the one starting the layout worker in front of the
 * data element, the one starting the analysis worker and the application in front of
 * the application's module.
 */
function bootScripts() {
  return {
    name: 'quillmesh-boot-scripts',
    transformIndexHtml: {
      order: 'pre',
      async handler(html) {
        const analysis = await bundleWorker(here('./src/worker/analysis.worker.js'));
        const layout = classicScript('./src/boot-layout.js', [`layout: ${packed(readFileSync(require.resolve('elkjs/lib/elk-worker.min.js')))}`]);
        const boot = classicScript('./src/boot.js', [
          `analysis: ${packed(analysis.code)}`,
          `module: ${packed(readFileSync(here('./generated/quillmesh_core.wasm')))}`,
        ]);
        if (!layout || !boot) this.error('a boot script holds text that would end its element');
        const data = html.indexOf('<script id="qm-data"');
        const app = html.indexOf('<script type="module"');
        if (data < 0 || app < data) this.error('index.html must hold the data element, then the module script');
        return `${html.slice(0, data)}${layout}${html.slice(data, app)}${boot}${html.slice(app)}`;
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
