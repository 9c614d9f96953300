import { existsSync, readFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { build, defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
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

// Worker scripts and the WebAssembly module as the page carries them: gzip-compressed
// and base64-encoded texts (page/src/lib/engine.js unpacks them inside the worker).
// They are most of the page's weight, and every byte of the page is decoded and
// scanned before it runs.
//   import code from './x.worker.js?worker-code'   the bundled worker, one classic script
//   import code from 'pkg/file.js?worker-script'    a classic script as it stands
//   import wasm from './x.wasm?worker-binary'        a file's bytes as they stand
const WORKER_CODE = '?worker-code';
const WORKER_SCRIPT = '?worker-script';
const WORKER_BINARY = '?worker-binary';
const packed = (content) => `export default ${JSON.stringify(gzipSync(content, { level: 9 }).toString('base64'))};`;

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

function workerCode() {
  const suffix = (id) => [WORKER_CODE, WORKER_SCRIPT, WORKER_BINARY].find((s) => id.endsWith(s));
  return {
    name: 'quillmesh-worker-code',
    enforce: 'pre',
    async resolveId(source, importer) {
      const s = suffix(source);
      if (!s) return null;
      const resolved = await this.resolve(source.slice(0, -s.length), importer, { skipSelf: true });
      // Only the file counts: not the virtual module other plugins may put in front of it.
      return resolved ? resolved.id.replace(/^\0/, '').split('?')[0] + s : null;
    },
    async load(id) {
      const s = suffix(id);
      if (!s) return null;
      const file = id.slice(0, -s.length);
      if (s !== WORKER_CODE) {
        this.addWatchFile(file);
        return packed(readFileSync(file));
      }
      const chunk = await bundleWorker(file);
      for (const m of chunk.moduleIds ?? []) if (existsSync(m)) this.addWatchFile(m);
      return packed(chunk.code);
    },
  };
}

export default defineConfig({
  base: './',
  plugins: [workerCode(), analysisModule(), svelte(), tailwindcss(), viteSingleFile({ removeViteModuleLoader: true })],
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
