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
import { dropDescriptions, shortenMangledProperties, slimLayoutEngine, slimSource } from '../../page/scripts/slim-layout-engine.mjs';
import { elkGraph, elkOptions } from '../../page/src/lib/canvas.js';

const require = createRequire(join(ROOT, 'page', 'package.json'));
// In a function of its own, as the page's engine is: its declarations are then local,
// not properties of the context's global object, each of whose reads the context
// intercepts (a dense graph took the script run bare some twenty seconds, not two).
const shipped = `(function(){${readFileSync(require.resolve('elkjs/lib/elk-worker.min.js'), 'utf8')}})();\n`;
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
// package, a block without a measured size, the labels of the boxes: the graph elkGraph
// (canvas.js) hands the engine.
function fixture() {
  const nodes = [];
  const edges = [];
  const sizes = new Map();
  const labels = new Map();
  const node = (id, parent, size) => {
    nodes.push({ data: parent ? { id, parent } : { id } });
    if (size) sizes.set(id, size);
  };
  const edge = (s, t) => edges.push({ data: { id: `${s}->${t}`, source: s, target: t } });
  for (let p = 0; p < 4; p++) {
    node(`p${p}`);
    labels.set(`p${p}`, { w: 40 + 30 * p, h: 16 });
    for (let m = 0; m < 4; m++) node(`p${p}::m${m}`, `p${p}`, { w: 60 + 13 * m, h: 24 + 3 * p });
    for (let m = 1; m < 4; m++) edge(`p${p}::m${m}`, `p${p}::m${(m * 3) % 4}`);
    if (p > 0) edge(`p${p}::m0`, `p${p - 1}::m${p % 4}`);
  }
  edge('p0::m1', 'p3::m2'); // closes a cycle through every package
  node('lonely', null, { w: 80, h: 30 });
  node('unsized');
  edge('p3::m3', 'lonely');
  edge('p2', 'lonely'); // from a box
  return elkGraph({ nodes, edges }, sizes, labels);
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

// A tangle of modules in packages, made from a seed: `packages` boxes of
// `perPackage` modules, `loose` modules outside any, and `edges` distinct edges, most
// inside a package, the rest across. Dense ones are where the shipped engine departs
// furthest from elkjs's script: node placement's balancing rounds and crossing
// minimisation's counting, rewritten there, take most of their layout.
function tangle({ packages, perPackage, loose, edges, seed }) {
  let state = seed;
  const random = (n) => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return (state >>> 8) % n;
  };
  const nodes = [];
  const sizes = new Map();
  const labels = new Map();
  const members = [];
  for (let p = 0; p < packages; p++) {
    nodes.push({ data: { id: `pkg${p}` } });
    labels.set(`pkg${p}`, { w: 50 + 7 * p, h: 16 });
    const inside = [];
    for (let m = 0; m < perPackage; m++) {
      const id = `pkg${p}::m${m}`;
      nodes.push({ data: { id, parent: `pkg${p}` } });
      sizes.set(id, { w: 34 + 6 * (m % 4), h: 47 });
      inside.push(id);
    }
    members.push(inside);
  }
  const outside = [];
  for (let m = 0; m < loose; m++) {
    nodes.push({ data: { id: `loose${m}` } });
    sizes.set(`loose${m}`, { w: 46, h: 47 });
    outside.push(`loose${m}`);
  }
  const all = [...members.flat(), ...outside];
  const made = new Set();
  const list = [];
  while (list.length < edges) {
    const group = members[random(members.length)];
    const within = random(3) < 2;
    const source = within ? group[random(group.length)] : all[random(all.length)];
    const target = within ? group[random(group.length)] : all[random(all.length)];
    if (source === target || made.has(`${source}->${target}`)) continue;
    made.add(`${source}->${target}`);
    list.push({ data: { id: `${source}->${target}`, source, target } });
  }
  return elkGraph({ nodes, edges: list }, sizes, labels);
}

test('the shipped engine and the slimmed one lay out a dense tangle and a large view alike', async () => {
  const original = engine(shipped);
  const slim = engine(await slimmed);
  for (const run of [original, slim]) run({ cmd: 'register', algorithms: ['layered'] });
  const layout = { rankSeparation: 400, layering: 'NETWORK_SIMPLEX', nodePlacement: 'LINEAR_SEGMENTS', crossingMinimization: 'LAYER_SWEEP' };
  const shapes = [
    // As dense as a tangle of 40 modules among 174 blocks; past 900 edges the page asks for less thoroughness.
    { packages: 6, perPackage: 20, loose: 35, edges: 1000, seed: 7 },
    { packages: 20, perPackage: 16, loose: 20, edges: 700, seed: 11 },
  ];
  for (const shape of shapes) {
    const graph = tangle(shape);
    const message = { cmd: 'layout', graph, layoutOptions: elkOptions(layout, 1.1, graph.edges.length), options: {} };
    const expected = original(message);
    assert.equal(expected.children.length, shape.packages + shape.loose);
    assert.deepEqual(slim(message), expected, `${shape.edges} edges`);
  }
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

test('the slimmed engine tells of the same options as the shipped one, without their descriptions', async () => {
  const original = engine(shipped);
  const slim = engine(await slimmed);
  for (const run of [original, slim]) run({ cmd: 'register', algorithms: ['layered'] });
  const withoutDescriptions = (list) => list.map(({ description, ...rest }) => rest);
  const options = original({ cmd: 'options' });
  assert.ok(options.some((o) => o.id === 'org.eclipse.elk.layered.layering.strategy' && o.description));
  assert.deepEqual(slim({ cmd: 'options' }), withoutDescriptions(options));
});

test('an engine script of another shape stops the build instead of shipping a broken engine', () => {
  assert.throws(() => slimSource('function registerLayoutAlgorithms(a){}\n'), /register command/);
  assert.throws(() => dropDescriptions('function $description_1(b, d){ return b; }\n'), /description setter/);
});

// A small engine of the compiled shape: a class whose members are reached by name, by
// a string, from a class kept later, or not at all.
const TINY_ENGINE = `var _, protos = {};
function defineClass(id, superId, castable){
  _ = protos[id] = Object.create(superId ? protos[superId] : {});
  for (var i = 3; i < arguments.length; ++i) arguments[i].prototype = _;
}
function A(){}
defineClass(5, null, {}, A);
_.run_1 = function run_1(){ return helper() + new B().late_2(); };
_.unused_3 = function unused_3(){ return dead(); };
_.toString = function(){ return 'A'; };
_.byString_4 = 7;
function B(){}
defineClass(6, 5, {}, B);
_.late_2 = function late_2(){ return this.seen_5; };
_.seen_5 = 3;
_.unused_3 = function unused_6(){ return dead(); };
function helper(){ return 1; }
function dead(){ return 2; }
function register(alg){ $equals_5(alg, 'layered')?$registerLayoutMetaDataProviders(SERVICE, stamp([new LayeredMetaDataProvider])):$equals_5(alg, 'rectpacking')?dead():0;
}
function $equals_5(a, b){ return a === b; }
function $registerLayoutMetaDataProviders(){}
function LayeredMetaDataProvider(){}
function stamp(a){ return a; }
var SERVICE;
self.answer = function(o){ register('layered'); return new A().run_1() + o['byString_4']; };
`;

test('members of a kept class stay when a property of their name is used, and go when none is', () => {
  const slim = slimSource(TINY_ENGINE);
  for (const kept of ['run_1', 'late_2', 'seen_5', 'byString_4', 'toString', 'helper']) assert.match(slim, new RegExp(`\\b${kept}\\b`), kept);
  for (const gone of ['unused_3', 'unused_6', 'dead()']) assert.ok(!slim.includes(`${gone} =`) && !slim.includes(`function ${gone}`), gone);
  const run = (text) => new Function('self', `${text}; return self.answer(new A());`)({});
  assert.equal(run(slim), run(TINY_ENGINE));
});

test('numbered property names are shortened alike everywhere, unless a string may reach them', () => {
  const source = `var o = { size_1: 2, this$01: { y_0: 5 } };
o.size_1 += o.this$01.y_0;
var q = { keep_2: 1, a: 10, b: 20 };
function f(p){ return 'keep_2' in p ? p.keep_2 + p.a + p.b : -1; }
result = [o.size_1, o.this$01.y_0, f(q), Object.keys(q).length];
`;
  const short = shortenMangledProperties(source);
  assert.ok(short.length < source.length);
  for (const gone of ['size_1', 'this$01', 'y_0']) assert.ok(!short.includes(gone), gone);
  assert.equal((short.match(/keep_2/g) ?? []).length, 3, 'a name a string names stays');
  // The new names take none in use: q's `a` and `b` are still its own.
  const run = (text) => new Function(`var result; ${text}; return result;`)();
  assert.deepEqual(run(short), run(source));
  assert.deepEqual(run(short), [7, 5, 31, 3]);
});

test('descriptions of options go, what the layouts read stays', () => {
  const source = `function $description_1(this$static, adescription){
  this$static.description = adescription;
  return this$static;
}
function $name_2(b, n){ b.name_0 = n; return b; }
var option = $description_1($name_2({}, 'Spacing'), 'A long text about spacing.');
`;
  const dropped = dropDescriptions(source);
  assert.ok(!dropped.includes('A long text'));
  assert.ok(dropped.includes("$description_1($name_2({}, 'Spacing'), null)"));
});
