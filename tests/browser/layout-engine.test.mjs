// The layout engine the page ships (page/scripts/slim-layout-engine.mjs): elkjs's
// worker script cut down to what the layered algorithm reaches. Run side by side with
// the script elkjs ships, it must lay out every graph the page can ask for the same,
// to the last coordinate, under every strategy the layout panel offers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import vm from 'node:vm';
import { ROOT } from './browser.mjs';
import { slimLayoutEngine, slimSource } from '../../page/scripts/slim-layout-engine.mjs';
import { elkOptions } from '../../page/src/lib/canvas.js';

const require = createRequire(join(ROOT, 'page', 'package.json'));
const shipped = readFileSync(require.resolve('elkjs/lib/elk-worker.min.js'), 'utf8');
const slimmed = slimLayoutEngine();

/** A worker-like context running an engine script; `send` answers as the worker would. */
function engine(script) {
  const answers = [];
  const context = vm.createContext({});
  vm.runInContext('self = globalThis;', context);
  context.postMessage = (m) => answers.push(m);
  vm.runInContext(script, context);
  let id = 0;
  return (message) => {
    // Made in the context's realm: the engine tells arrays apart with its own Array.
    context.message = JSON.stringify({ ...message, id: ++id });
    vm.runInContext('onmessage({ data: JSON.parse(message) });', context);
    const answer = answers.find((a) => a.id === id);
    if (answer.error) throw new Error(String(answer.error.message ?? answer.error));
    // As a plain value of this realm (the context's arrays are not this one's).
    return answer.data === undefined ? undefined : JSON.parse(JSON.stringify(answer.data));
  };
}

// Packages holding modules, edges inside and across them, a cycle, a self-contained
// package, a block without a measured size: what elkGraph (canvas.js) hands the engine.
function fixture() {
  const leaf = (id, w = 80, h = 30) => ({ id, width: w, height: h });
  const edges = [];
  const edge = (s, t) => edges.push({ id: `${s}->${t}`, sources: [s], targets: [t] });
  const children = [];
  for (let p = 0; p < 4; p++) {
    const mods = [];
    for (let m = 0; m < 4; m++) mods.push(leaf(`p${p}::m${m}`, 60 + 13 * m, 24 + 3 * p));
    children.push({ id: `p${p}`, children: mods });
    for (let m = 1; m < 4; m++) edge(`p${p}::m${m}`, `p${p}::m${(m * 3) % 4}`);
    if (p > 0) edge(`p${p}::m0`, `p${p - 1}::m${p % 4}`);
  }
  edge('p0::m1', 'p3::m2'); // closes a cycle through every package
  children.push(leaf('lonely'), { id: 'unsized' });
  edge('p3::m3', 'lonely');
  return { id: '__qm_root', children, edges };
}

test('the shipped engine and the slimmed one lay out alike under every strategy the page offers', async () => {
  const original = engine(shipped);
  const slim = engine(await slimmed);
  for (const run of [original, slim]) run({ cmd: 'register', algorithms: ['layered'] });
  const graph = fixture();
  let laidOut = 0;
  for (const layering of ['NETWORK_SIMPLEX', 'LONGEST_PATH', 'COFFMAN_GRAHAM']) {
    for (const nodePlacement of ['LINEAR_SEGMENTS', 'BRANDES_KOEPF', 'NETWORK_SIMPLEX']) {
      for (const crossingMinimization of ['LAYER_SWEEP', 'INTERACTIVE']) {
        const layoutOptions = elkOptions({ rankSeparation: 60, layering, nodePlacement, crossingMinimization }, 1.6);
        const message = { cmd: 'layout', graph, layoutOptions, options: {} };
        // A combination the engine itself cannot lay out fails alike in both.
        const outcome = (run) => {
          try {
            return run(message);
          } catch (e) {
            return { error: e.message };
          }
        };
        const expected = outcome(original);
        assert.deepEqual(outcome(slim), expected, `${layering} / ${nodePlacement} / ${crossingMinimization}`);
        if (!expected.error) laidOut++;
      }
    }
  }
  // The default strategies and most others place every block.
  assert.ok(laidOut >= 12, `${laidOut} of 18 laid out`);
});

test('the slimmed engine knows the layered algorithm only, and says so for another', async () => {
  const slim = engine(await slimmed);
  slim({ cmd: 'register', algorithms: ['layered', 'force', 'mrtree'] });
  const ids = slim({ cmd: 'algorithms' }).map((a) => a.id);
  assert.ok(ids.includes('org.eclipse.elk.layered'), ids.join(', '));
  assert.deepEqual(ids.filter((id) => /force|stress|mrtree|radial|disco|rectpacking|spore/.test(id)), []);
  const graph = { id: 'root', children: [{ id: 'a', width: 10, height: 10 }], edges: [] };
  assert.throws(() => slim({ cmd: 'layout', graph, layoutOptions: { algorithm: 'force' }, options: {} }), /force' not found/);
});

test('an engine script of another shape stops the build instead of shipping a broken engine', () => {
  assert.throws(() => slimSource('function registerLayoutAlgorithms(a){}\n'), /register command/);
});
