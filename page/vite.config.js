import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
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

export default defineConfig({
  base: './',
  plugins: [analysisModule(), svelte(), tailwindcss(), viteSingleFile({ removeViteModuleLoader: true })],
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
