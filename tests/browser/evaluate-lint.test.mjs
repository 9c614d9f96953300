// Keeps objects of the graph library out of what the browser tests and the page
// benchmarks bring back from the page. Playwright serialises the value a page function
// returns by walking every object it reaches; an element or the graph itself reaches
// the whole graph, and one such call (`cy.zoom(0.1)`, `node.select()`, `emit('tap')`,
// all of which return their receiver) takes about twenty seconds. A function run for
// its effect is written with a block body and returns nothing; one run for a value
// ends in a plain value (a length, `map`, `data`, `style`, `position`, ...).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const ROOT = fileURLToPath(new URL('../..', import.meta.url));

// acorn is what the page's own build parses with: resolve it from the page project.
const acorn = createRequire(join(ROOT, 'page', 'package.json'))('acorn');

// The calls that run a function in the page and bring its result back, and the index of
// that function among their arguments.
const EVALUATORS = { evaluate: 0, evaluateAll: 0, $eval: 1, $$eval: 1 };
// Methods of the graph library whose result is plain data whatever their arguments.
const PLAIN = new Set([
  'map', 'id', 'hasClass', 'isEdge', 'isNode', 'visible', 'hidden', 'same', 'some', 'every', 'empty', 'nonempty',
  'renderedBoundingBox', 'boundingBox', 'classes', 'json', 'degree', 'indegree', 'outdegree', 'includes', 'reduce',
  'batching', 'animated', 'selected', 'selectable', 'locked', 'grabbed', 'grabbable', 'removed', 'inside', 'active',
  'isParent', 'isChild', 'isChildless', 'isOrphan', 'isLoop', 'isSimple',
]);
// Getters with one name (or none), setters that return their receiver with more.
const NAMED_GETTERS = new Set(['data', 'style', 'position', 'renderedPosition', 'scratch']);
// Getters without arguments, setters that return their receiver with them.
const BARE_GETTERS = new Set(['zoom', 'pan', 'width', 'height', 'extent', 'renderedExtent', 'minZoom', 'maxZoom']);

const isFunction = (node) => node?.type === 'ArrowFunctionExpression' || node?.type === 'FunctionExpression';

/** Calls `visit` on every node below `node`; `enter(node)` false skips a subtree. */
function walk(node, visit, enter = () => true) {
  if (!node || typeof node.type !== 'string') return;
  visit(node);
  for (const [key, value] of Object.entries(node)) {
    if (key === 'loc') continue;
    for (const child of Array.isArray(value) ? value : [value]) {
      if (child && typeof child.type === 'string' && enter(child)) walk(child, visit, enter);
    }
  }
}

/** The expressions a function returns, outside the functions it defines. */
function returned(fn) {
  if (fn.expression) return [fn.body];
  const found = [];
  walk(fn.body, (n) => n.type === 'ReturnStatement' && n.argument && found.push(n.argument), (n) => !isFunction(n));
  return found;
}

/** The names that hold the graph or its elements inside `fn` (`extra` from outside). */
function graphNames(fn, extra = []) {
  const names = new Set(['cy', ...extra]);
  walk(
    fn.body,
    (n) => {
      if (n.type === 'VariableDeclarator' && n.id.type === 'Identifier' && n.init && isGraph(n.init, names)) names.add(n.id.name);
    },
    (n) => !isFunction(n),
  );
  return names;
}

const returnsGraph = (fn, extra = []) => {
  const names = graphNames(fn, extra);
  return returned(fn).some((e) => isGraph(e, names));
};

/** Whether the value of `node` may be the graph, an element or a collection. */
function isGraph(node, names) {
  switch (node?.type) {
    case 'ChainExpression':
      return isGraph(node.expression, names);
    case 'Identifier':
      return names.has(node.name);
    case 'MemberExpression':
      if (!node.computed && node.property.name === '__qm_cy') return true;
      if (!node.computed && node.property.name === 'length') return false;
      return isGraph(node.object, names);
    case 'CallExpression': {
      if (node.callee.type !== 'MemberExpression' || !isGraph(node.callee.object, names)) return false;
      const method = node.callee.computed ? '' : node.callee.property.name;
      const args = node.arguments;
      // The elements a `map` callback returns are serialised like the graph itself.
      if (method === 'map') return isFunction(args[0]) && returnsGraph(args[0], args[0].params.map((p) => p.name));
      if (PLAIN.has(method)) return false;
      if (NAMED_GETTERS.has(method)) return args.length > 1 || args[0]?.type === 'ObjectExpression';
      if (BARE_GETTERS.has(method)) return args.length > 0;
      return true;
    }
    case 'AwaitExpression':
      return isGraph(node.argument, names);
    case 'AssignmentExpression':
      return isGraph(node.right, names);
    case 'ConditionalExpression':
      return isGraph(node.consequent, names) || isGraph(node.alternate, names);
    case 'LogicalExpression':
      return isGraph(node.left, names) || isGraph(node.right, names);
    case 'SequenceExpression':
      return isGraph(node.expressions.at(-1), names);
    case 'ArrayExpression':
      return node.elements.some((e) => e && isGraph(e.type === 'SpreadElement' ? e.argument : e, names));
    case 'ObjectExpression':
      return node.properties.some((p) => isGraph(p.type === 'SpreadElement' ? p.argument : p.value, names));
    default:
      return false;
  }
}

/** The lines of `source` where a page function may return a graph object. */
export function graphReturns(source) {
  const found = [];
  walk(acorn.parse(source, { ecmaVersion: 'latest', sourceType: 'module', locations: true }), (n) => {
    if (n.type !== 'CallExpression' || n.callee.type !== 'MemberExpression' || n.callee.computed) return;
    const index = EVALUATORS[n.callee.property.name];
    const fn = index === undefined ? null : n.arguments[index];
    if (isFunction(fn) && returnsGraph(fn)) found.push(fn.loc.start.line);
  });
  return found;
}

test('a page function that returns a graph object is found', () => {
  const cases = [
    // What a setter, a selection or an event returns is its receiver.
    ['page.evaluate(() => window.__qm_cy.zoom(0.1));', [1]],
    ["page.evaluate(() => window.__qm_cy.nodes('.package').first().select());", [1]],
    ["page.evaluate(() => window.__qm_cy.nodes().first().emit('tap'));", [1]],
    ["page.evaluate(() => window.__qm_cy.nodes().first().style('width', 3));", [1]],
    ['page.evaluate(() => window.__qm_cy.nodes().filter((n) => n.visible()));', [1]],
    ['page.evaluate(() => window.__qm_cy.nodes().map((n) => n.source()));', [1]],
    ['page.evaluate(async () => [1, { first: window.__qm_cy?.edges().first() }]);', [1]],
    ["page.evaluate(() => ok ? 1 : window.__qm_cy.$('#a'));", [1]],
    ["page.$eval('canvas', (el) => window.__qm_cy);", [1]],
    ["locator.evaluate((el) => window.__qm_cy.elements());", [1]],
    // Through a name, in a block body, on a later line.
    ['x;\npage.evaluate(() => {\n  const g = window.__qm_cy;\n  const n = g.nodes();\n  return n.first();\n});', [2]],
    ['page.evaluate(function () { return cy.fit(); });', [1]],
    // Run for its effect, or ending in plain data.
    ['page.evaluate(() => { window.__qm_cy.zoom(0.1); });', []],
    ["page.evaluate(() => { window.__qm_cy.nodes().first().emit('tap'); return window.__qm_app.runs; });", []],
    ['page.evaluate(() => window.__qm_cy.zoom());', []],
    ['page.evaluate(() => window.__qm_cy?.nodes().length ?? 0);', []],
    ["page.evaluate(() => window.__qm_cy.nodes(':selected').map((n) => n.data('name') ?? n.id()).sort());", []],
    ["page.evaluate(() => window.__qm_cy.nodes(':selected').position('x'));", []],
    ["page.evaluate(([s, p]) => window.__qm_cy.$(s).first().style(p).match(/\\d+/g), ['a', 'b']);", []],
    ['page.evaluate(() => [window.__qm_cy.nodes().length, window.__qm_cy.edges().length]);', []],
    ['page.evaluate(() => window.__qm_app.setDepth(2));', []],
    ['page.evaluate(() => { const f = () => window.__qm_cy.nodes(); f(); });', []],
  ];
  for (const [source, lines] of cases) assert.deepEqual(graphReturns(source), lines, source);
});

test('no browser test or page benchmark brings a graph object back from the page', () => {
  const folders = [join(ROOT, 'tests', 'browser'), join(ROOT, 'bench')];
  const found = [];
  for (const folder of folders) {
    for (const name of readdirSync(folder).filter((n) => n.endsWith('.mjs')).sort()) {
      const file = join(folder, name);
      for (const line of graphReturns(readFileSync(file, 'utf8'))) found.push(`${file}:${line}`);
    }
  }
  assert.deepEqual(found, [], 'write these page functions with a block body that returns nothing');
});
