// Opens pages in headless Debian chromium and records what the page must never do:
// log a console error, throw, or request anything but file: and data: URLs.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { afterEach } from 'node:test';

// playwright-core is a devDependency of the page project: resolve it from there.
export const ROOT = fileURLToPath(new URL('../..', import.meta.url));
const { chromium } = createRequire(join(ROOT, 'page', 'package.json'))('playwright-core');

const FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/**
 * A test browser runs its pages' JavaScript without the engine's helper threads (its
 * background compilers and collector, `--single-threaded`). The browser suites run side
 * by side, about one on each processor, and those threads of each page only took the
 * processors from the other suites: without them, the browser suites as `ctest -j8`
 * runs them used 860 against 1,020 processor-seconds and ended in 117 against 137 s.
 * What a page does is the same; only when the engine compiles and collects differs.
 * The benchmarks time pages as a reader's browser runs them, helper threads and all
 * (`launchBrowser({ asReaders: true })`).
 */
const SUITE_FLAGS = ['--js-flags=--single-threaded'];

const VIEWPORT = { width: 1400, height: 900 };

/**
 * The browsers a suite launched. After each test the tabs its pages were opened in are
 * handed back, for the next test's pages to open in (see openPage): a new tab starts a
 * renderer process, which on the virtual machines the tests run on took about a
 * processor-second to start and to end, a third of what opening a page costs. Reused,
 * the tabs took the browser suites' processor time down by a tenth.
 */
const launched = new Set();
afterEach(async () => {
  for (const browser of launched) await browser.release();
});

export async function launchBrowser({ asReaders = false } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'qm-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.QM_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: asReaders ? FLAGS : [...FLAGS, ...SUITE_FLAGS],
    viewport: VIEWPORT,
  });
  // Tabs of pages opened by the test under way (page, the init scripts it was given),
  // and tabs handed back.
  const used = [];
  const spare = [];
  const browser = {
    context,
    profile,
    /** A tab handed back by an earlier test, or a new one. */
    async tab() {
      return spare.pop() ?? (await context.newPage());
    },
    used,
    /** Hands back the tabs of the test that ended: nothing it set is left on them. */
    async release() {
      for (const { page, scripts } of used.splice(0)) {
        if (page.isClosed()) continue;
        for (const script of scripts) await script.dispose();
        page.removeAllListeners();
        // Its page is unloaded now, not when the next test opens one: what it logs as it
        // goes is no problem of the next test's.
        await page.goto('about:blank');
        const size = page.viewportSize();
        if (size?.width === VIEWPORT.width && size?.height === VIEWPORT.height) spare.push(page);
        else await page.close();
      }
    },
    async close() {
      launched.delete(browser);
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
  launched.add(browser);
  return browser;
}

/**
 * The layout settings a test page starts with: edge direction is not animated. A page
 * of a few edges animates them for as long as it is open, drawing the graph again many
 * times a second, which kept a core half busy while its test waited.
 */
export const TEST_LAYOUT = { animateEdges: false };

/**
 * The layout engine of every test page has no deadline (`drawDeadline` 0) unless the
 * test gives one: on a machine busy with the other suites a graph the page draws in
 * time when quiet would otherwise be refused as not laid out in time now and then. Nor
 * is it readied for large graphs when the test first moves the pointer (`warmUpBlocks`
 * 0): a few seconds of a core for each large page, unless a test looks at that.
 */
const NO_DEADLINE = { drawDeadline: 0, warmUpBlocks: 0 };

/**
 * Opens a page file and waits until its first graph is laid out (or, for a page
 * without data, until the application has mounted). `problems` collects console
 * errors, uncaught exceptions and outside requests. The page starts with TEST_LAYOUT
 * and `layout` over it (as the layout panel would set them); `layout: null` opens it
 * as a user's page starts, for a test of what the settings do. Either way the layout
 * engine has no deadline unless `layout` gives one (NO_DEADLINE). `init` is a function,
 * or a list of them, run in the page before its own scripts (countFrames). The page
 * opens in a tab an earlier test handed back, where there is one (see launchBrowser):
 * its init scripts and listeners are gone, and its viewport is the one tabs start with.
 */
export async function openPage(browser, file, { waitForGraph = true, layout = {}, init = null } = {}) {
  const page = await browser.tab();
  const scripts = [];
  browser.used.push({ page, scripts });
  for (const script of [init ?? []].flat()) scripts.push(await page.addInitScript(script));
  scripts.push(
    await page.addInitScript((settings) => {
      window.__qm_layout = settings;
    }, layout ? { ...NO_DEADLINE, ...TEST_LAYOUT, ...layout } : NO_DEADLINE),
  );
  const problems = [];
  page.on('console', (msg) => {
    if (msg.type() === 'error') problems.push(`console error: ${msg.text()}`);
  });
  page.on('pageerror', (err) => problems.push(`uncaught: ${err.message}`));
  page.on('request', (req) => {
    const url = req.url();
    if (!url.startsWith('file:') && !url.startsWith('data:')) problems.push(`request: ${url}`);
  });
  await page.goto(pathToFileURL(file).href);
  await page.waitForSelector('#app > *', { timeout: 20000 });
  if (waitForGraph) await waitForRun(page, 1);
  return { page, problems };
}

/**
 * For openPage's `init`: counts the animation frames the page asks for
 * (`window.__qm_frames`) and the graphs it sends its layout worker to lay out
 * (`window.__qm_layouts`).
 */
export function countFrames() {
  window.__qm_frames = 0;
  window.__qm_layouts = 0;
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => {
    window.__qm_frames++;
    return raf(callback);
  };
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (message, ...rest) {
    if (message?.cmd === 'layout') window.__qm_layouts++;
    return post.call(this, message, ...rest);
  };
}

/**
 * For openPage's `init`: every answer of the page's workers reaches the page this many
 * ms late (`window.__qm_answerDelay`, 300 unless set; a function of the worker and the
 * answer's event gives each answer its own delay). A test of a layout deadline of a
 * millisecond otherwise races the engine: on a busy machine the answer of a small graph's
 * layout and the deadline's timer are due together, and the page may take either first.
 */
export function delayWorkerAnswers() {
  window.__qm_answerDelay = 300;
  const handler = Object.getOwnPropertyDescriptor(Worker.prototype, 'onmessage');
  Object.defineProperty(Worker.prototype, 'onmessage', {
    configurable: true,
    enumerable: handler.enumerable,
    get() {
      return handler.get.call(this);
    },
    set(answer) {
      const late = (event) => {
        const delay = window.__qm_answerDelay;
        setTimeout(() => answer.call(this, event), typeof delay === 'function' ? delay(this, event) : delay);
      };
      handler.set.call(this, typeof answer === 'function' ? late : answer);
    },
  });
}

/** The animation frames the page asks for in `ms` milliseconds (see countFrames). */
export async function framesIn(page, ms) {
  const before = await page.evaluate(() => window.__qm_frames);
  await page.waitForTimeout(ms);
  return (await page.evaluate(() => window.__qm_frames)) - before;
}

/**
 * Whether the page comes to rest within `limit` ms: half a second in which it asks for
 * no animation frame (see countFrames). What it still finishes once a graph is drawn
 * takes longer on a loaded machine.
 */
export async function comesToRest(page, limit = 10000) {
  for (const end = Date.now() + limit; Date.now() < end; ) if ((await framesIn(page, 500)) === 0) return true;
  return false;
}

/** Waits until the graph pipeline has finished `count` runs in total. */
export async function waitForRun(page, count, timeout = 60000) {
  await page.waitForFunction((n) => (window.__qm_app?.runs ?? 0) >= n, count, { timeout });
}

/** Runs an action that changes the graph and waits for the run it causes. */
export async function rerun(page, action) {
  const before = await page.evaluate(() => window.__qm_app.runs);
  await action();
  await waitForRun(page, before + 1);
  // A change made during a run triggers exactly one more; wait until things settle.
  await page.waitForFunction(() => !window.__qm_app.busy, null, { timeout: 60000 });
}

/** Moves the depth slider to `depth` and waits for the graph it draws. */
export async function setDepth(page, depth) {
  await rerun(page, () =>
    page.locator('[data-testid=depth-slider]').evaluate((el, d) => {
      el.value = String(d);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }, depth),
  );
}

/** The graph as the canvas holds it: blocks by path, edges as "source -> target" paths. */
export async function graphOf(page) {
  return page.evaluate(() => {
    const cy = window.__qm_cy;
    const pathOf = (n) => n.data('module_path') ?? n.data('name');
    const nodes = cy.nodes().map((n) => ({
      id: n.id(),
      path: pathOf(n),
      type: n.data('node_type'),
      parent: n.parent().nonempty() ? pathOf(n.parent()) : null,
      classes: n.classes(),
    }));
    const edges = cy.edges().map((e) => ({
      key: `${pathOf(e.source())} -> ${pathOf(e.target())}`,
      circular: !!e.data('is_circular'),
      violation: !!e.data('is_violation'),
      allowed: !!e.data('is_allowed'),
      classes: e.classes(),
    }));
    return { nodes, edges };
  });
}
