// Imported first, so that it runs first: see start.js.
import { dataText, engine } from './start.js';
import './app.css';
import { mount } from 'svelte';
import App from './App.svelte';
import { PageApp } from './lib/app.svelte.js';
import { loadPage } from './lib/data.js';
import { nextTask } from './lib/pipeline.js';

const page = loadPage(document, dataText);
if (!page) engine?.terminate();
const app = page ? new PageApp(page, engine) : null;
// Exposed for the browser tests, which read the state the graph was built from.
if (app) window.__qm_app = app;
// Layout settings the browser tests give a page before it runs (window.__qm_layout,
// set by their harness), so that it starts as they ask: their pages move no edges
// unless a test looks at the movement, give the layout engine the time it takes
// (`drawDeadline`) on a machine busy with other suites, and do not ready it for large
// graphs when the test's pointer first moves (`warmUpBlocks` 0) unless a test looks at
// that. A page a user opens never has it.
if (app && window.__qm_layout) {
  const { drawDeadline, warmUpBlocks, ...layout } = window.__qm_layout;
  Object.assign(app.layout, layout);
  if (drawDeadline !== undefined) app.drawDeadline = drawDeadline;
  if (warmUpBlocks !== undefined) app.warmUpBlocks = warmUpBlocks;
}
// The interface is built in a turn of its own, after the modules are set up, so that
// no one task holds the page long.
await nextTask();
mount(App, { target: document.getElementById('app'), props: { app } });
if (app) app.timings.mounted = performance.now();
