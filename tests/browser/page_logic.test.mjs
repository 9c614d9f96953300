// The page's state logic, without a browser: what the page reads from its data, the
// tree it shows for a view state, and how graph runs are scheduled and fail.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { changedPaths, loadPage, parsePageData, readPage } from '../../page/src/lib/data.js';
import { depthLabel, depthLabels } from '../../page/src/lib/languages.js';
import { createRunner, inSlices, rankSeparationFor, runPipeline } from '../../page/src/lib/pipeline.js';
import * as tree from '../../page/src/lib/tree.js';
import { fits, packageSizes, smallerViews, viewsHolding } from '../../page/src/lib/offers.js';
import {
  READABLE_ZOOM,
  edgeRoutes,
  elkGraph,
  fitZoom,
  leafPositions,
  openingView,
  parentsFirst,
  routeStyle,
} from '../../page/src/lib/canvas.js';
import { nextBlock, opensMenu } from '../../page/src/lib/keyboard.js';
import { builtinViews, stateFromView, statesDiffer, viewFromState } from '../../page/src/panels/views-model.js';

const block = (name, kind, children = [], extra = {}) => ({
  name, path: name, loc: 10, kind, language: 'rust', dependencies: [], children, ...extra,
});
// app { ui { widgets }, app { inner } }, core { model }
const twoPackages = {
  roots: [
    block('app', 'Package', [block('ui', 'Module', [block('widgets', 'Module')]), block('app', 'Module', [block('inner', 'Module')])]),
    block('core', 'Package', [block('model', 'Module')]),
  ],
};
const group = (name, language, children) => ({ ...block(name, 'Workspace', children), path: '', language });
const grouped = {
  roots: [
    group('rust', 'rust', [block('engine', 'Package', [block('a', 'Module')])]),
    group('javascript', 'javascript', [block('web', 'Package', [], { language: 'javascript' })]),
  ],
};

/** The shown tree flattened to "path: isSelected" lines. */
function shown(workspace, state) {
  const out = [];
  const walk = (nodes, prefix, inGroup) => {
    for (const n of nodes) {
      const path = n.isWorkspace ? `ws:${n.name}` : inGroup || !prefix ? n.name : `${prefix}::${n.name}`;
      out.push(n.isSelected ? path : `${path} (hidden)`);
      walk(n.children, path, !!n.isWorkspace);
    }
  };
  walk(tree.shownTree(workspace, state), '', false);
  return out;
}

test('default depth: 1 for a single root, 0 for several', () => {
  assert.equal(tree.defaultViewState({ roots: [twoPackages.roots[0]] }).depth, 1);
  assert.equal(tree.defaultViewState(twoPackages).depth, 0);
  assert.equal(tree.defaultViewState({ roots: [] }).depth, 0);
});

test('the shown tree follows depth, expansions and the p::p alias rule', () => {
  const base = tree.defaultViewState(twoPackages);
  const cases = [
    ['depth 0', base, ['app', 'core']],
    // app::app opens with app, whether the depth or the reader opened app, as the graph draws it.
    ['depth 1', tree.setDepth(base, 1), ['app', 'app::ui', 'app::app', 'app::app::inner', 'core', 'core::model']],
    ['depth 2', tree.setDepth(base, 2), ['app', 'app::ui', 'app::ui::widgets', 'app::app', 'app::app::inner', 'core', 'core::model']],
    ['expanded core', tree.expand(base, ['core']), ['app', 'core', 'core::model']],
    // app::app opens with app itself: the package's own-name module is its root.
    ['expanded app', tree.expand(base, ['app']), ['app', 'app::ui', 'app::app', 'app::app::inner', 'core']],
  ];
  for (const [name, state, expected] of cases) assert.deepEqual(shown(twoPackages, state), expected, name);
});

test('groups: a group is ws:name and its packages start paths of their own', () => {
  const state = tree.expand(tree.defaultViewState(grouped), ['ws:rust']);
  assert.deepEqual(shown(grouped, state), ['ws:rust', 'engine', 'ws:javascript']);
  const deeper = tree.setDepth(state, 2);
  assert.deepEqual(shown(grouped, deeper), ['ws:rust', 'engine', 'engine::a', 'ws:javascript', 'web']);
  assert.equal(tree.shownTree(grouped, state)[0].isWorkspace, true);
  assert.equal(tree.shownTree(grouped, state)[0].children[0].isWorkspace, undefined);
});

test('collapsing at depth 2 keeps everything else depth 2 had opened', () => {
  const state = tree.setDepth(tree.defaultViewState(twoPackages), 2);
  const after = tree.collapse(state, twoPackages, ['app', 'ui']);
  assert.equal(after.depth, 0);
  assert.equal(after.mixed, true);
  assert.deepEqual(shown(twoPackages, after), ['app', 'app::ui', 'app::app', 'app::app::inner', 'core', 'core::model']);
  // Setting a depth again forgets the hand-made expansions.
  const reset = tree.setDepth(after, 1);
  assert.equal(reset.expanded.size, 0);
  assert.equal(reset.mixed, false);
});

test('hiding and showing: hiding drops deselections below, showing clears every prefix', () => {
  let state = tree.setDepth(tree.defaultViewState(twoPackages), 2);
  state = tree.hide(state, ['app', 'ui', 'widgets']);
  state = tree.hide(state, ['app']);
  assert.deepEqual([...state.deselected], ['["app"]']);
  assert.deepEqual(shown(twoPackages, state).filter((l) => l.startsWith('app')), [
    'app (hidden)', 'app::ui (hidden)', 'app::ui::widgets (hidden)', 'app::app (hidden)', 'app::app::inner (hidden)',
  ]);
  state = tree.hide(state, ['core', 'model']);
  state = tree.show(state, ['app', 'ui', 'widgets']);
  assert.deepEqual([...state.deselected], ['["core","model"]']);
});

test('revealing a path opens its proper prefixes and the group holding its package', () => {
  const state = tree.reveal(tree.defaultViewState(grouped), grouped, [['engine', 'a', 'deep']]);
  assert.deepEqual([...state.expanded].sort(), ['["engine","a"]', '["engine"]', '["ws:rust"]']);
  // Opened beyond the depth: the depth label reads "Mixed".
  assert.equal(state.mixed, true);
  // All of it open already, by hand or by the depth: the same state comes back, so that
  // nothing is analysed or laid out again.
  assert.equal(tree.reveal(state, grouped, [['engine', 'a', 'deep'], ['engine']]), state);
  const deep = tree.setDepth(tree.defaultViewState(twoPackages), 2);
  assert.equal(tree.reveal(deep, twoPackages, [['app', 'ui', 'widgets']]), deep);
  assert.deepEqual([...tree.reveal(deep, twoPackages, [['app', 'ui', 'widgets', 'x']]).expanded], ['["app","ui","widgets"]']);
});

test('no data: anything but a JSON object holding a workspace', () => {
  for (const text of ['', '  ', '__QM_' + 'DATA__', '{"workspace":', '[]', 'null', '"x"']) {
    assert.equal(readPage(parsePageData(text)), null, text);
  }
  for (const data of [{}, { config: null }, { workspace: 'x' }, { workspace: { roots: 1 } }, { diff: { union: null } }]) {
    assert.equal(readPage(data), null, JSON.stringify(data));
  }
});

test('the title changes only for a page holding a workspace', () => {
  const doc = (text) => ({
    title: 'QuillMesh — structural changes',
    getElementById: (id) => (id === 'qm-data' ? { textContent: text } : null),
  });
  const scan = doc(JSON.stringify({ config: null, workspace: { roots: [] } }));
  assert.notEqual(loadPage(scan), null);
  assert.equal(scan.title, 'QuillMesh — dependency graph');
  const changes = doc(JSON.stringify({ config: null, diff: { union: { roots: [] } }, label: 'a → b' }));
  assert.equal(loadPage(changes).review, true);
  assert.equal(changes.title, 'QuillMesh — structural changes');
  const missing = { title: 't', getElementById: () => null };
  assert.equal(loadPage(missing), null);
});

test('review mode: the diff wins over a workspace; language from the first root', () => {
  const page = readPage({
    workspace: { roots: [block('other', 'Package')] },
    diff: { union: { roots: [{ ...block('svc', 'Package'), language: 'go' }] }, node_status: { svc: 'added' }, edge_status: {} },
    label: 'main → working tree',
  });
  assert.equal(page.review, true);
  assert.equal(page.label, 'main → working tree');
  assert.equal(page.tabs[0].workspace.roots[0].name, 'svc');
  assert.equal(page.tabs[0].language, 'go');
  assert.equal(readPage({ workspace: { roots: [] } }).tabs[0].language, 'rust');
});

test('configuration: the whole file, or the language section when the top level has no layers or rules', () => {
  const section = { layers: [{ name: 'L' }] };
  const cases = [
    ['no file', null, null],
    ['top-level rules win', { rules: [{ from: {}, to: {} }], workspaces: { rust: section } }, 'whole'],
    ['language section', { ignore_paths: ['target'], workspaces: { rust: section } }, { layers: [{ name: 'L' }], ignore_paths: ['target'] }],
    ['no section of that language', { workspaces: { go: section } }, 'whole'],
  ];
  for (const [name, config, expected] of cases) {
    const got = readPage({ config, workspace: { roots: [block('a', 'Package')] } }).tabs[0].config;
    assert.deepEqual(got, expected === 'whole' ? config : expected, name);
  }
});

test('groups: one tab per group, labelled by language, with its own section and review', () => {
  const config = { ignore_paths: ['vendor'], workspaces: { rust: { rules: [] } } };
  const page = readPage({ config, workspace: grouped });
  assert.deepEqual(page.tabs.map((t) => t.label), ['Rust', 'JavaScript']);
  assert.deepEqual(page.tabs[0].workspace.roots.map((r) => r.name), ['engine']);
  assert.equal(page.tabs[1].language, 'javascript');
  assert.deepEqual(page.tabs[0].config, { rules: [], ignore_paths: ['vendor'] });
  assert.equal(page.tabs[1].config, null);

  const custom = readPage({ workspace: { roots: [group('tools', 'python', []), group('rust', 'rust', [])] } });
  assert.deepEqual(custom.tabs.map((t) => t.label), ['tools', 'Rust']);
  // A single group, or roots that are not all groups, give no tabs.
  assert.equal(readPage({ workspace: { roots: [grouped.roots[0]] } }).tabs[0].label, null);
  assert.equal(readPage({ workspace: { roots: [grouped.roots[0], block('x', 'Package')] } }).tabs.length, 1);

  const review = readPage({
    diff: {
      union: grouped,
      node_status: { engine: 'unchanged', 'engine::a': 'added', web: 'removed' },
      edge_status: { 'engine::a=>web': 'added', 'web=>engine': 'removed' },
    },
  });
  assert.deepEqual(review.tabs[0].diff.node_status, { engine: 'unchanged', 'engine::a': 'added' });
  assert.deepEqual(review.tabs[0].diff.edge_status, { 'engine::a=>web': 'added' });
  assert.deepEqual(review.tabs[1].diff.edge_status, { 'web=>engine': 'removed' });
  assert.deepEqual(review.tabs[0].diff.union.roots.map((r) => r.name), ['rust']);
});

test('changed paths: changed blocks and both ends of changed edges', () => {
  const paths = changedPaths({
    node_status: { a: 'unchanged', 'a::b': 'added' },
    edge_status: { 'a::b=>c::d': 'removed', 'x=>y': 'unchanged' },
  });
  assert.deepEqual(paths, [['a', 'b'], ['a', 'b'], ['c', 'd']]);
});

test('depth labels', () => {
  assert.deepEqual(depthLabels('go', false), ['Modules only', 'Packages included', 'Nested packages and/or files', 'Deeper nesting']);
  assert.deepEqual(depthLabels('rust', true), ['Workspaces only', 'Packages only', 'Top-Level Modules', 'Submodules', 'Sub-Submodules']);
  assert.equal(depthLabel(depthLabels('php', false), 1, false), 'Top-Level Modules');
  assert.equal(depthLabel(depthLabels('php', false), 1, true), 'Mixed');
});

test('rank separation from the first graph edge count', () => {
  const cases = [[0, 50], [49, 50], [50, 150], [199, 150], [200, 250], [449, 250], [450, 550], [899, 550], [900, 900], [1399, 900], [1400, 1000]];
  for (const [edges, sep] of cases) assert.equal(rankSeparationFor(edges), sep, `${edges} edges`);
});

test('runs: a newer request starts at once and the older run learns it was superseded', async () => {
  const gates = [];
  const seen = [];
  const runner = createRunner(async (current, generation) => {
    seen.push(`start ${generation}`);
    await new Promise((r) => gates.push(r));
    seen.push(`${generation} ${current() ? 'current' : 'superseded'}`);
  });
  runner.request();
  await new Promise((r) => setTimeout(r, 0));
  runner.request();
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual(seen, ['start 1', 'start 2']);
  assert.equal(runner.running, true);
  // The older run ending does not end the newest.
  gates[0]();
  await new Promise((r) => setTimeout(r, 0));
  assert.equal(runner.running, true);
  gates[1]();
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual(seen, ['start 1', 'start 2', '1 superseded', '2 current']);
  assert.equal(runner.running, false);
});

// Waits, turn by turn of the event loop, until the runner is idle, instead of sleeping
// a guessed time that is too short on a loaded machine and wasted on a quiet one.
async function idle(runner) {
  const deadline = Date.now() + 10000;
  while (runner.running) {
    if (Date.now() > deadline) throw new Error('the runner is still running');
    await new Promise((resolve) => setImmediate(resolve));
  }
}

test('a failing run does not stop later runs', async () => {
  const error = console.error;
  console.error = () => {};
  try {
    let n = 0;
    const runner = createRunner(async () => {
      n++;
      if (n === 1) throw new Error('boom');
    });
    runner.request();
    await idle(runner);
    runner.request();
    await idle(runner);
    assert.equal(n, 2);
  } finally {
    console.error = error;
  }
});

test('work in slices: every item once, in order, over several tasks; stopped once no longer wanted', async () => {
  // Each step takes 2 ms of this thread, a slice 5 ms: the work cannot finish in one task.
  const busy = () => {
    const until = performance.now() + 2;
    while (performance.now() < until);
  };
  const cases = [
    { name: 'wanted throughout', stopAfter: Infinity, done: true, taken: 20 },
    { name: 'given up after the first slice', stopAfter: 1, done: false },
  ];
  for (const { name, stopAfter, done, taken } of cases) {
    const seen = [];
    let asked = 0;
    // A timer queued first runs between two slices: it shows that the thread was let go.
    let between = false;
    setTimeout(() => (between = seen.length > 0 && seen.length < 20), 0);
    const items = Array.from({ length: 20 }, (_, i) => i);
    const result = await inSlices(
      items,
      (i) => {
        busy();
        seen.push(i);
      },
      () => ++asked < stopAfter,
      5,
    );
    assert.equal(result, done, name);
    assert.ok(between, `${name}: other tasks ran between slices`);
    assert.ok(done ? asked >= 2 : asked === 1, `${name}: asked ${asked} times`);
    if (taken) assert.deepEqual(seen, items, name);
    else assert.ok(seen.length > 0 && seen.length < 20, `${name}: ${seen.length} items taken`);
  }
  assert.equal(await inSlices([], () => assert.fail('no items'), () => false), true, 'nothing to do');
});

function fakeModule(overrides = {}) {
  const calls = [];
  const edge = (id, extra = {}) => ({ data: { id, source: 'a', target: 'b', is_circular: true, is_violation: false, is_allowed: false, ...extra } });
  const api = {
    validate_workspace_wasm: () => JSON.stringify({ rule_violations: [], circular_dependencies: [{ cycle: ['a', 'b', 'a'] }] }),
    process_workspace_data: () => JSON.stringify({ elements: { nodes: [{ data: { id: 'a' } }], edges: [edge('e1'), edge('e2', { is_allowed: true })] }, circular_dependencies: [] }),
    apply_layers_to_graph_wasm: (e) => e,
    create_layer_diagram_wasm: () => JSON.stringify({ nodes: [{ data: { id: 'layer_0' } }], edges: [] }),
    apply_rule_edges_to_graph_wasm: (e) => e,
    ...overrides,
  };
  return {
    calls,
    api: Object.fromEntries(Object.entries(api).map(([k, f]) => [k, (...args) => (calls.push(k), f(...args))])),
  };
}

const withConfig = { layers: [{ name: 'L', workspace_paths: [['a']] }], rules: [{ from: { layer: 'L' }, to: { layer: 'L' } }] };

test('graph pipeline: layer modes, rule edges and hidden dependencies', () => {
  const state = tree.defaultViewState(twoPackages);
  const run = (config, changes) => {
    const m = fakeModule();
    const result = runPipeline(m.api, { workspace: twoPackages, config, state: { ...state, ...changes }, review: false });
    return { calls: m.calls, result };
  };
  let r = run(withConfig, {});
  assert.deepEqual(r.calls, ['validate_workspace_wasm', 'process_workspace_data', 'apply_layers_to_graph_wasm', 'apply_rule_edges_to_graph_wasm']);
  assert.equal(r.result.tangles.length, 1);
  r = run(withConfig, { layerMode: 'diagram' });
  assert.ok(r.calls.includes('create_layer_diagram_wasm'));
  r = run(withConfig, { layerMode: 'off' });
  assert.deepEqual(r.calls, ['validate_workspace_wasm', 'process_workspace_data']);
  r = run(null, { layerMode: 'diagram' });
  assert.deepEqual(r.result.elements, { nodes: [], edges: [] });
  r = run(null, { showDependencies: false });
  assert.deepEqual(r.result.elements.edges.map((e) => e.data.id), ['e2']);
});

test('graph pipeline: review clears circular marks; failures are errors, not empty findings', () => {
  const error = console.error;
  console.error = () => {};
  try {
    const state = tree.defaultViewState(twoPackages);
    const review = runPipeline(fakeModule().api, { workspace: twoPackages, config: null, state, review: true });
    assert.ok(review.elements.edges.every((e) => e.data.is_circular === false));
    assert.deepEqual(review.tangles, []);

    const failing = fakeModule({ validate_workspace_wasm: () => { throw new Error('bad rules'); } });
    const r = runPipeline(failing.api, { workspace: twoPackages, config: null, state, review: false });
    assert.equal(r.tangles, null);
    assert.equal(r.violations, null);
    assert.deepEqual(r.errors, ['validate_workspace_wasm failed: bad rules']);
    assert.equal(r.elements.edges.length, 2);

    const broken = fakeModule({ process_workspace_data: () => { throw new Error('Invalid workspace JSON: x'); } });
    assert.throws(() => runPipeline(broken.api, { workspace: twoPackages, config: null, state, review: false }), /process_workspace_data failed: Invalid workspace JSON: x/);
  } finally {
    console.error = error;
  }
});

test('built-in views', () => {
  const names = (ws, tangles) => builtinViews(ws, tangles).map((v) => `${v.name}@${v.config.depth}`);
  assert.deepEqual(names(twoPackages, []), ['Between packages@1', 'Within packages@1']);
  assert.deepEqual(names({ roots: [twoPackages.roots[0]] }, []), ['Within packages@1']);
  assert.deepEqual(names({ roots: [] }, []), ['Within packages@1']);
  // One group holding two packages counts two blocks.
  const oneGroup = { roots: [group('rust', 'rust', [block('a', 'Package'), block('b', 'Package')])] };
  assert.deepEqual(names(oneGroup, []), ['Between packages@2', 'Within packages@2']);
  const between = builtinViews(twoPackages, [])[0].config.dependencyConfig;
  assert.equal(between.local, false);
  assert.equal(between.crossPackages, true);

  const tangled = builtinViews(grouped, [{ cycle: ['engine::a::x', 'engine::b', 'engine::a::x'], members: ['engine::a::x', 'engine::b'] }]);
  const all = tangled.at(-1);
  assert.equal(all.name, 'All tangles');
  assert.equal(all.config.showOnlyCircularDeps, true);
  assert.deepEqual(all.config.expandedNodes, [['ws:rust'], ['ws:javascript'], ['engine'], ['engine', 'a']]);
});

test('views: taken from the state, applied to it, and compared', () => {
  const state = tree.defaultViewState(twoPackages);
  assert.deepEqual(Object.keys(viewFromState(state)), ['depth', 'showOnlyCircularDeps', 'dependencyConfig']);
  const changed = tree.expand(tree.hide({ ...state, minLoc: 5 }, ['core']), ['app']);
  const config = viewFromState(changed);
  assert.deepEqual(config.deselectedNodes, [['core']]);
  assert.deepEqual(config.expandedNodes, [['app']]);
  const differs = (s) => statesDiffer(s, stateFromView(s, config, twoPackages));
  assert.equal(differs(changed), false);
  assert.equal(differs(state), true);
  assert.equal(differs({ ...changed, edges: { ...changed.edges, local: false } }), true);

  const only = stateFromView(state, { depth: 1, selectedNodes: [['app'], ['app', 'ui']], dependencyConfig: {} }, twoPackages);
  assert.equal(only.deselected.has('["core"]'), true);
  assert.equal(only.deselected.has('["app","ui","widgets"]'), true);
  assert.equal(only.deselected.has('["app","ui"]'), false);
});

test('canvas nodes: every box ahead of what it holds, each level in its order', () => {
  const node = (id, parent) => ({ data: parent === undefined ? { id } : { id, parent } });
  const ids = (nodes) => parentsFirst(nodes).map((n) => n.data.id);
  const cases = [
    { name: 'already in order', nodes: [node('ws'), node('a', 'ws'), node('a::m', 'a')], want: ['ws', 'a', 'a::m'] },
    {
      name: 'blocks ahead of their boxes',
      nodes: [node('a::m', 'a'), node('b::m', 'b'), node('a', 'ws'), node('x'), node('b', 'ws'), node('ws')],
      want: ['x', 'ws', 'a', 'b', 'a::m', 'b::m'],
    },
    { name: 'a parent not in the graph counts as none', nodes: [node('m', 'gone'), node('p')], want: ['m', 'p'] },
    { name: 'a loop of parents ends', nodes: [node('a', 'b'), node('b', 'a'), node('c', 'a')], want: ['b', 'a', 'c'] },
    { name: 'nothing', nodes: [], want: [] },
  ];
  for (const { name, nodes, want } of cases) assert.deepEqual(ids(nodes), want, name);
});

test('layout input: every edge but a block\'s edge to itself; boxes carry their label and the canvas\'s padding', () => {
  const node = (id, parent) => ({ data: parent ? { id, parent } : { id } });
  const edge = (id, source, target) => ({ data: { id, source, target } });
  const elements = {
    nodes: [node('p'), node('a', 'p'), node('b', 'p'), node('q')],
    edges: [edge('e1', 'a', 'b'), edge('e2', 'a', 'a'), edge('e3', 'b', 'q'), edge('e4', 'a', 'gone')],
  };
  const sizes = new Map([['a', { w: 40, h: 30 }], ['b', { w: 50, h: 30 }], ['q', { w: 60, h: 30 }]]);
  const graph = elkGraph(elements, sizes, new Map([['p', { w: 90, h: 16 }]]));
  assert.deepEqual(graph.edges.map((e) => e.id), ['e1', 'e3']);
  const [p, q] = graph.children;
  assert.deepEqual(p.labels, [{ text: '', width: 90, height: 16 }]);
  assert.equal(p.layoutOptions['elk.nodeLabels.placement'], 'OUTSIDE V_TOP H_CENTER');
  assert.equal(p.layoutOptions['elk.padding'], '[top=16,left=16,bottom=16,right=16]');
  assert.deepEqual(p.children.map((c) => [c.id, c.width, c.height]), [['a', 40, 30], ['b', 50, 30]]);
  assert.equal(q.labels, undefined);
  // A box whose label was not measured still gets the padding the canvas draws.
  assert.equal(elkGraph(elements, sizes).children[0].layoutOptions['elk.padding'], '[top=16,left=16,bottom=16,right=16]');
});

test('edge routes: points of each section, moved from the edge\'s container to the canvas', () => {
  const laidOut = {
    id: '__qm_root',
    children: [{ id: 'p', x: 100, y: 50, children: [{ id: 'box', x: 10, y: 20, children: [] }] }],
    edges: [
      { id: 'top', container: '__qm_root', sections: [{ startPoint: { x: 1, y: 2 }, bendPoints: [{ x: 3, y: 4 }], endPoint: { x: 5, y: 6 } }] },
      { id: 'inner', container: 'box', sections: [{ startPoint: { x: 0, y: 0 }, endPoint: { x: 5, y: 5 } }] },
      { id: 'none', container: 'p', sections: [] },
    ],
  };
  const routes = edgeRoutes(laidOut);
  assert.deepEqual(routes.get('top'), [{ x: 1, y: 2 }, { x: 3, y: 4 }, { x: 5, y: 6 }]);
  assert.deepEqual(routes.get('inner'), [{ x: 110, y: 70 }, { x: 115, y: 75 }]);
  assert.equal(routes.has('none'), false);
});

test('route style: the canvas\'s weights and distances give back the route\'s points; ends on the canvas\'s border', () => {
  // Where the canvas puts a segment point: along the line between the centres by its
  // weight, then beside it (to the left of the direction) by its distance.
  const place = (source, target, w, d) => {
    const vx = target.x - source.x;
    const vy = target.y - source.y;
    const l = Math.hypot(vx, vy);
    return { x: source.x + w * vx - (d * vy) / l, y: source.y + w * vy + (d * vx) / l };
  };
  const leaf = (x, y, w, h) => ({ x, y, box: { x1: x - w / 2, y1: y - h / 2, x2: x + w / 2, y2: y + h / 2 } });
  const near = (a, b) => Math.abs(a.x - b.x) < 1e-9 && Math.abs(a.y - b.y) < 1e-9;
  const offset = (text) => text.split(' ').map((v) => Number(v.replace('px', '')));
  const cases = [
    {
      name: 'a route with bends between two blocks',
      source: leaf(0, 0, 40, 20),
      target: leaf(300, 200, 40, 20),
      route: [{ x: 5, y: 10 }, { x: 5, y: 100 }, { x: 290, y: 150 }, { x: 295, y: 190 }],
      points: [{ x: 5, y: 100 }, { x: 290, y: 150 }],
      se: [5, 10],
      te: [-5, -10],
    },
    {
      name: 'a straight route is drawn through its middle',
      source: leaf(0, 0, 40, 20),
      target: leaf(0, 100, 40, 20),
      route: [{ x: 10, y: 10 }, { x: 10, y: 90 }],
      points: [{ x: 10, y: 50 }],
      se: [10, 10],
      te: [10, -10],
    },
    {
      // The layout's box is larger than the canvas's: the edge ends on the canvas's
      // border, and runs on to the route's own end through the gap between them.
      name: 'a box the canvas draws tighter',
      source: leaf(0, 0, 40, 20),
      target: leaf(0, 200, 100, 60),
      route: [{ x: 0, y: 10 }, { x: 0, y: 80 }, { x: 20, y: 160 }],
      points: [{ x: 0, y: 80 }, { x: 20, y: 160 }],
      se: [0, 10],
      te: [20, -30],
    },
  ];
  for (const c of cases) {
    const style = routeStyle(c.route, c.source, c.target);
    assert.equal(style.segw.length, c.points.length, c.name);
    style.segw.forEach((w, i) => assert.ok(near(place(c.source, c.target, w, style.segd[i]), c.points[i]), `${c.name}: point ${i}`));
    assert.deepEqual(offset(style.se), c.se, c.name);
    assert.deepEqual(offset(style.te), c.te, c.name);
  }
  // Ends at one place have no line between them to measure the points from.
  assert.equal(routeStyle([{ x: 0, y: 0 }, { x: 1, y: 1 }], leaf(0, 0, 10, 10), leaf(0, 0, 20, 20)), null);
});

test('opening view: the whole graph where its labels can be read, else the readable zoom on the largest package, from its beginning', () => {
  const box = (x1, y1, x2, y2) => ({ x1, y1, x2, y2, w: x2 - x1, h: y2 - y1 });
  const middle = (b) => ({ x: (b.x1 + b.x2) / 2, y: (b.y1 + b.y2) / 2 });
  const shownAt = (view, p) => ({ x: p.x * view.zoom + view.pan.x, y: p.y * view.zoom + view.pan.y });
  const [width, height] = [800, 600];
  // Small: fits at a zoom above the readable one (capped by the canvas's largest zoom).
  let view = openingView(box(0, 0, 400, 300), box(0, 0, 100, 100), width, height, 30, 4);
  assert.ok(view.zoom >= READABLE_ZOOM && Math.abs(view.zoom - 1.8) < 1e-9, String(view.zoom));
  assert.deepEqual(shownAt(view, middle(box(0, 0, 400, 300))), { x: 400, y: 300 });
  // Large: the whole would need zoom 0.2; the view opens readable, on the package.
  const pkg = box(2000, 500, 2600, 900);
  view = openingView(box(0, 0, 3700, 2700), pkg, width, height, 30, 4);
  assert.equal(view.zoom, READABLE_ZOOM);
  assert.deepEqual(shownAt(view, middle(pkg)), { x: 400, y: 300 });
  assert.equal(READABLE_ZOOM * 12, 9);
  // A package taller than the canvas at that zoom shows its top (with its label) at the
  // padding, still centred across.
  view = openingView(box(0, 0, 3700, 2700), box(2000, 500, 2600, 2500), width, height, 30, 4);
  assert.deepEqual(shownAt(view, { x: 2300, y: 500 }), { x: 400, y: 30 });
  // Without a package to go to: the graph from the middle of its top.
  view = openingView(box(0, 0, 3700, 2700), null, width, height, 30, 4);
  assert.deepEqual(shownAt(view, { x: 1850, y: 0 }), { x: 400, y: 30 });
});

test('keyboard: an arrow key moves to the nearest block that way, a step aside counting double; menu keys', () => {
  const blocks = [
    { id: 'centre', x: 0, y: 0 },
    { id: 'right', x: 100, y: 0 },
    { id: 'right-near-but-off', x: 60, y: 40 },
    { id: 'below', x: 10, y: 80 },
    { id: 'far-left', x: -300, y: 10 },
  ];
  const from = { x: 0, y: 0 };
  assert.equal(nextBlock(blocks, from, 'ArrowRight'), 'right');
  assert.equal(nextBlock(blocks, from, 'ArrowDown'), 'below');
  assert.equal(nextBlock(blocks, from, 'ArrowLeft'), 'far-left');
  assert.equal(nextBlock(blocks, from, 'ArrowUp'), null);
  assert.equal(nextBlock(blocks, from, 'a'), null);
  const key = (k, shiftKey = false) => opensMenu({ key: k, shiftKey });
  assert.deepEqual([key('Enter'), key(' '), key('ContextMenu'), key('F10', true), key('F10'), key('Escape')], [true, true, true, true, false, false]);
});

test('layout results: blocks centred from nested corners; the fit zoom shows the whole graph', () => {
  const sizes = new Map([['x', { w: 20, h: 10 }], ['y', { w: 40, h: 20 }]]);
  const laidOut = { children: [{ id: 'box', x: 100, y: 50, children: [{ id: 'x', x: 5, y: 6 }] }, { id: 'y', x: 0, y: 0 }] };
  assert.deepEqual(Object.fromEntries(leafPositions(laidOut, sizes)), { x: { x: 115, y: 61 }, y: { x: 20, y: 10 } });
  assert.equal(fitZoom({ w: 1000, h: 100 }, 560, 460, 30), 0.5);
  assert.equal(fitZoom({ w: 0, h: 0 }, 560, 460, 30), 1);
});

test('smaller views: package sizes read off the whole view, lower depths largest first, the tangles only', () => {
  const node = (id, parent, node_type = 'Module') => ({ data: { id, name: id.split('::').pop(), parent, node_type } });
  const edge = (source, target) => ({ data: { id: `${source}->${target}`, source, target } });
  // A layer box holds package a; a group holds packages b and c (b holds a block named a,
  // which is not the package a).
  const elements = {
    nodes: [
      node('layer-1', undefined, 'Layer'),
      node('a', 'layer-1', 'Package'),
      node('a::x', 'a'),
      node('a::y', 'a'),
      node('ws:g', undefined, 'Workspace'),
      node('b', 'ws:g', 'Package'),
      node('b::a', 'b'),
      node('c', 'ws:g', 'Package'),
    ],
    edges: [edge('a::x', 'a::y'), edge('a::y', 'b::a'), edge('b::a', 'b'), edge('c', 'b')],
  };
  assert.deepEqual(packageSizes(elements), [
    { name: 'a', nodes: 4, edges: 1 },
    { name: 'b', nodes: 3, edges: 1 },
    { name: 'c', nodes: 2, edges: 0 },
  ]);
  assert.deepEqual(packageSizes({ nodes: [], edges: [] }), []);

  const limits = { nodes: 3, edges: 2 };
  assert.deepEqual(
    [{ nodes: 3, edges: 2 }, { nodes: 4, edges: 0 }, { nodes: 1, edges: 3 }, { nodes: 0, edges: 0 }].map((s) => fits(s, limits)),
    [true, false, false, false],
  );

  const view = tree.expand({ ...tree.defaultViewState({ roots: [{ name: 'p' }] }), depth: 3 }, ['p', 'x']);
  const smaller = smallerViews(view);
  assert.deepEqual(smaller.depth.map((v) => [v.depth, v.expanded.size, v.mixed]), [[2, 0, false], [1, 0, false], [0, 0, false]]);
  assert.deepEqual(smaller.tangles.map((v) => [v.depth, v.showOnlyCircular, v.expanded.size]), [[3, true, 1]]);
  // At depth 0 only closing what was opened by hand is smaller; the tangles only are not smaller than themselves.
  const opened = { ...tree.expand(tree.setDepth(view, 0), ['p']), showOnlyCircular: true };
  assert.deepEqual(smallerViews(opened).depth.map((v) => [v.depth, v.expanded.size]), [[0, 0]]);
  assert.deepEqual(smallerViews(opened).tangles, []);
  assert.deepEqual(smallerViews(tree.setDepth(view, 0)), { depth: [], tangles: [{ ...tree.setDepth(view, 0), showOnlyCircular: true }] });
});

test('views holding an entry: the view and each lower depth with its blocks opened, then its packages alone', () => {
  const shape = (v) => [v.depth, [...v.expanded].sort().join(' '), v.selectedPackages.join()];
  // app::ui::widgets at depth 2 of two packages: depth 2, 1 and 0, each with the blocks above it open, then app alone.
  const view = tree.setDepth(tree.defaultViewState(twoPackages), 2);
  assert.deepEqual(viewsHolding(view, twoPackages, [['app', 'ui', 'widgets']]).map(shape), [
    [2, '', ''],
    [1, '["app","ui"]', ''],
    [0, '["app","ui"] ["app"]', ''],
    [2, '', 'app'],
    [1, '["app","ui"]', 'app'],
    [0, '["app","ui"] ["app"]', 'app'],
  ]);
  // At depth 0 with blocks opened by hand: those closed as well (then opened again for
  // the entries). Entries in every package, a single package, or the entry's package
  // already the only one selected: no package views.
  const opened = tree.expand(tree.defaultViewState(twoPackages), ['core']);
  assert.deepEqual(viewsHolding(opened, twoPackages, [['core', 'model'], ['app', 'ui']]).map(shape), [
    [0, '["app"] ["core"]', ''],
    [0, '["app"] ["core"]', ''],
  ]);
  const single = { roots: [twoPackages.roots[0]] };
  assert.deepEqual(viewsHolding(tree.defaultViewState(single), single, [['app', 'ui']]).map(shape), [[1, '', ''], [0, '["app"]', '']]);
  const alone = { ...tree.setDepth(view, 0), selectedPackages: ['app'] };
  assert.deepEqual(viewsHolding(alone, twoPackages, [['app', 'ui']]).map(shape), [[0, '["app"]', 'app']]);
});
