// The layout engine as the page ships it: elkjs's worker script with only what the
// layered algorithm can reach, minified.
//
// The engine is compiled from Java into one flat script of declarations: functions,
// `var`s, and classes, each a `defineClass(typeId, superTypeId, castableTypes,
// ...constructors)` call followed by the `_.member = ...` statements that fill its
// prototype, and a `var ..._classLit = createFor...(..., typeId)` for its class
// object. Every algorithm the engine knows (force, stress, tree, radial, packing, ...)
// is compiled in and reachable only from the worker's `register` command. The page
// registers the layered algorithm alone, so that command is cut down to it first;
// what nothing reachable names is then left out: a function or `var` nobody names, a
// class whose constructors nobody names and that no kept class extends. Parsing,
// compiling and running the engine's start-up code in the worker is the longest step
// before the page's first graph, and it shrinks with the script.
//
// Reachability is by name over the whole script, conservatively: every identifier a
// kept statement holds (a parameter or local of the same name included) keeps the
// declaration of that name, and a kept class keeps its superclass and its class
// object. A member of a kept class is kept when its property may be used: always
// when the compiler did not number its name (`toString`, `equals`, `length`, `next`,
// and every name JavaScript, the worker's own code or a JSON text may use), and for a
// numbered one (`size_1`, `equals_0`) when any kept code names that property after a
// dot, as a key, or as a string (which a computed access, `in` or a quoted key may
// use). The compiler numbers the name of a Java member that another member's name
// already took, and the engine reaches such members only through their names:
// prototypes are filled by `_.name = ...` and read by `.name`; the computed accesses
// index arrays by number, or plain objects by strings of the input or prefixed
// keys. Members kept and members used are followed together to a fixpoint.
//
// Two look-ups in the loops that take most of a large graph's time are kept once made
// (keepLookUps): a property's hash, and the spacing between neighbouring blocks. Those
// loops are then rewritten to do less for the same result (quickenHotLoops, in
// quicken-layout-engine.mjs): balancing's edges listed once, lists walked by index,
// no type check on reading an element of the engine's own lists, fewer objects made.
//
// Then the text is made shorter where nothing but the engine itself reads it: the
// descriptions of options and algorithms (prose for the `options` and `algorithms`
// commands, which the page never sends) become `null`, and the numbered property
// names, that the minifier would leave as they are, are shortened consistently.
// elkjs's own script, run side by side with this one, must lay out every graph the
// same (tests/browser/layout-engine.test.mjs).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { parseAst, transformWithEsbuild } from 'vite';
import { quickenHotLoops } from './quicken-layout-engine.mjs';

const require = createRequire(import.meta.url);

/** The algorithms the slimmed engine registers; asking for another one registers nothing. */
export const KEPT_ALGORITHMS = ['layered'];

// The worker's `register` command walks a chain of `$equals_5(alg, 'name') ? register
// : ...`; the slimmed one tests for the layered algorithm only.
function registerLayeredOnly(source) {
  const start = source.indexOf("$equals_5(alg, 'layered')?");
  const end = source.indexOf(';\n', start);
  const chain = source.slice(start, end);
  const layered = /^\$equals_5\(alg, 'layered'\)\?(\$registerLayoutMetaDataProviders\(SERVICE, [^\n]*?\[new LayeredMetaDataProvider\]\)\)):/.exec(chain);
  if (start < 0 || end < 0 || !layered || !chain.includes("'rectpacking'")) {
    throw new Error('slim-layout-engine: the engine\'s register command is not the one this build knows');
  }
  return `${source.slice(0, start)}$equals_5(alg, 'layered') && ${layered[1]}${source.slice(end)}`;
}

/** The text of `function name(...){...}` in `source`, with where it starts; it must be there once. */
export function functionText(source, name) {
  const head = `\nfunction ${name}(`;
  const start = source.indexOf(head);
  const end = source.indexOf('\n}\n', start);
  if (start < 0 || end < 0 || source.indexOf(head, start + 1) >= 0) throw unknown(name);
  return { start: start + 1, text: source.slice(start + 1, end + 2) };
}

export const unknown = (name) => new Error(`slim-layout-engine: the engine's ${name} is not the one this build knows`);

/**
 * `source` with, in the function `name`, each `[from, to, times]` of `edits` made:
 * `from` must be there exactly `times` times, every one becomes `to`.
 */
export function rewrite(source, name, edits) {
  const { start, text } = functionText(source, name);
  let changed = text;
  for (const [from, to, times] of edits) {
    const parts = changed.split(from);
    if (parts.length - 1 !== times) throw unknown(name);
    changed = parts.join(to);
  }
  return source.slice(0, start) + changed + source.slice(start + text.length);
}

// A hash code the compiler computes from a name that never changes, `id_0`, which its
// class sets once, in its constructor: that of a property and of a layout option.
const ID_HASH = /(_\.hashCode_1 = function hashCode_\d+\(\)\{\s*)return \$hashCode_2\(this\.id_0\);/g;

// Linear-segment node placement's balancing, merging the regions of neighbouring
// blocks of a layer: the spacing between the two, looked up anew on every round.
const MERGE_SPACING = 'spacing = $getVerticalSpacing_0(this$static.spacings, node1, node2);';

/**
 * The engine's script with two look-ups kept once made, in the loops that take most of
 * its time on a large graph; the layouts stay the same to the last coordinate.
 *
 * The engine stores every setting of a node, edge or port in a hash map by its
 * property, and each look-up hashed the property's name (a text of 30 to 70
 * characters) anew: a property's hash is kept once computed, as its name never
 * changes. Node placement's balancing (most of a large graph's layout) merges the
 * regions of neighbouring blocks of each layer round after round, each time looking
 * up the spacing between the two in their settings and their graph's: the settings do
 * not change while it runs, nor the blocks' order, so a block keeps the spacing from
 * the one above it, with that block (a block above it of another run or order is
 * looked up anew).
 */
export function keepLookUps(source) {
  let hashes = 0;
  const kept = source.replace(ID_HASH, (_, head) => (hashes++, `${head}return this.qmIdHash ?? (this.qmIdHash = $hashCode_2(this.id_0));`));
  if (!hashes) throw new Error('slim-layout-engine: the engine does not look its settings up the way this build knows');
  const spacing =
    'spacing = node2.qmSpacedFrom === node1 ? node2.qmSpacing : ((node2.qmSpacedFrom = node1), (node2.qmSpacing = $getVerticalSpacing_0(this$static.spacings, node1, node2)));';
  return rewrite(kept, '$mergeRegions', [[MERGE_SPACING, spacing, 1]]);
}

/**
 * Every node of an AST (parents before their children). A child for which
 * `skip(node, key)` holds is left out with everything under it.
 */
export function* nodesOf(root, skip = () => false) {
  const stack = [root];
  while (stack.length) {
    const n = stack.pop();
    if (!n || typeof n !== 'object') continue;
    if (Array.isArray(n)) {
      for (const c of n) stack.push(c);
      continue;
    }
    yield n;
    for (const key in n) {
      if (key === 'start' || key === 'end' || key === 'type') continue;
      const child = n[key];
      if (child && typeof child === 'object' && !skip(n, key)) stack.push(child);
    }
  }
}

/** The key under which a node names a property plainly (after a dot, or as a key), or null. */
function plainNameKey(n) {
  const key = n.type === 'MemberExpression' ? 'property' : n.type === 'Property' || n.type === 'MethodDefinition' || n.type === 'PropertyDefinition' ? 'key' : null;
  return key !== null && !n.computed && n[key].type === 'Identifier' ? key : null;
}

/**
 * What an AST node refers to: into `names`, the identifiers other than property names
 * (a parameter or local included: it may share the name of a declaration outside);
 * into `props`, every property name it uses (`.name`, a key of an object literal) and
 * every string it holds, which a computed access may use as one.
 */
function namesIn(node, names, props) {
  // A name after a dot or as a key is a property name, not an identifier; a quoted key
  // is a string.
  for (const n of nodesOf(node, (parent, key) => key === plainNameKey(parent))) {
    if (n.type === 'Identifier') names.add(n.name);
    else if (n.type === 'Literal') {
      if (typeof n.value === 'string') props.add(n.value);
    } else if (n.type === 'TemplateElement') props.add(n.value.cooked);
    else {
      const key = plainNameKey(n);
      if (key) props.add(n[key].name);
    }
  }
}

/** Adds `value` to the list `map` holds under `key`. */
export const addTo = (map, key, value) => (map.get(key) ?? map.set(key, []).get(key)).push(value);

/** `source` with each `[start, end, text]` of `edits` (not overlapping) put in place. */
export function applyEdits(source, edits) {
  edits.sort((x, y) => x[0] - y[0]);
  const parts = [];
  let at = 0;
  for (const [start, end, text] of edits) {
    parts.push(source.slice(at, start), text);
    at = end;
  }
  parts.push(source.slice(at));
  return parts.join('');
}

// A property name the compiler made unique by a number (`size_1`, `x_0`): one it
// gave a Java member, never one JavaScript or the engine's own scripts use by name.
const MANGLED = /_\d+$/;

export const isCall = (node, name) => node?.type === 'CallExpression' && node.callee.type === 'Identifier' && node.callee.name === name;

/** The engine's script with only what the kept algorithms reach, not yet minified. */
export function slimSource(original) {
  const source = registerLayeredOnly(original);
  const body = parseAst(source).body;

  // Numbers the compiler interned as `var $intern_N = 123`, used as type ids.
  const numbers = new Map();
  for (const st of body) {
    if (st.type !== 'VariableDeclaration') continue;
    for (const d of st.declarations) if (d.init?.type === 'Literal' && typeof d.init.value === 'number') numbers.set(d.id.name, d.init.value);
  }
  const typeId = (node) => (node?.type === 'Literal' ? node.value : node?.type === 'Identifier' ? numbers.get(node.name) : undefined);

  // Units: a statement, a class (its defineClass) or a member of a class (a statement
  // `_.name = ...` after the class's defineClass).
  const units = [];
  const byName = new Map(); // name -> units declaring it (or, for a class, constructing it)
  const classesById = new Map(); // type id -> class units
  const literalsById = new Map(); // type id -> class-object units
  const membersByProp = new Map(); // property name -> member units that may be left out
  const declare = (name, unit) => addTo(byName, name, unit);
  let currentClass = null;
  for (const st of body) {
    const e = st.type === 'ExpressionStatement' ? st.expression : null;
    if (e?.type === 'AssignmentExpression' && e.left.type === 'MemberExpression' && e.left.object.type === 'Identifier' && e.left.object.name === '_') {
      if (!currentClass) throw new Error('slim-layout-engine: a member statement before any class');
      if (e.operator !== '=' || e.left.computed) throw new Error('slim-layout-engine: a member statement of another shape');
      const prop = e.left.property.name;
      const member = { statements: [st], walk: [e.left.object, e.right], kept: false, owner: currentClass, prop };
      currentClass.members.push(member);
      units.push(member);
      if (MANGLED.test(prop)) addTo(membersByProp, prop, member);
      else member.always = true;
      continue;
    }
    const unit = { statements: [st], kept: false, root: false, superId: undefined, id: undefined, members: [] };
    units.push(unit);
    if (isCall(e, 'defineClass')) {
      const [idNode, superNode, , ...ctors] = e.arguments;
      unit.id = typeId(idNode);
      unit.superId = typeId(superNode);
      if (unit.id === undefined) throw new Error('slim-layout-engine: a class without a type id');
      addTo(classesById, unit.id, unit);
      for (const c of ctors) if (c.type === 'Identifier') declare(c.name, unit);
      currentClass = unit;
      continue;
    }
    if (st.type === 'FunctionDeclaration') declare(st.id.name, unit);
    else if (st.type === 'VariableDeclaration') {
      for (const d of st.declarations) {
        declare(d.id.name, unit);
        const init = d.init;
        if (isCall(init, 'createForClass') || isCall(init, 'createForEnum')) {
          const id = typeId(init.arguments[2]);
          if (id !== undefined) addTo(literalsById, id, unit);
        }
      }
    } else unit.root = true;
  }

  // From the roots (the statements that run for themselves: the worker's set-up), a
  // unit kept keeps what it names, and, for a class, its superclass, its class object
  // and those of its members whose property anything kept uses; a member whose
  // property is used later is kept then, if its class is.
  const work = [];
  const used = new Set(); // property names the kept code uses
  const keep = (unit) => {
    if (unit && !unit.kept) {
      unit.kept = true;
      work.push(unit);
    }
  };
  for (const u of units) if (u.root) keep(u);
  while (work.length) {
    const unit = work.pop();
    const names = new Set();
    const props = new Set();
    for (const st of unit.statements) namesIn(unit.walk ?? st, names, props);
    for (const name of names) for (const u of byName.get(name) ?? []) keep(u);
    for (const prop of props) {
      if (used.has(prop)) continue;
      used.add(prop);
      for (const m of membersByProp.get(prop) ?? []) if (m.owner.kept) keep(m);
    }
    if (unit.id !== undefined) {
      for (const u of classesById.get(unit.superId) ?? []) keep(u);
      for (const u of literalsById.get(unit.id) ?? []) keep(u);
      for (const m of unit.members) if (m.always || used.has(m.prop)) keep(m);
    }
  }

  const parts = [];
  for (const u of units) if (u.kept) for (const st of u.statements) parts.push(source.slice(st.start, st.end));
  return `${parts.join('\n')}\n`;
}

/**
 * The engine's text without the descriptions of its options, algorithms and
 * categories: prose only its `options`, `algorithms` and `categories` commands answer
 * with, which the page never sends, and which no layout reads. The setters that take
 * them are found by their shape (`function $description_N(builder, text)` storing
 * `text` as the builder's `description`); each text handed to one becomes `null`,
 * what a builder holds when it is given none.
 */
export function dropDescriptions(source) {
  const body = parseAst(source).body;
  const setters = new Set();
  for (const st of body) {
    if (st.type !== 'FunctionDeclaration' || !/^\$description(_\d+)?$/.test(st.id.name) || st.params.length !== 2) continue;
    const [first, second] = st.body.body;
    const e = first?.expression;
    const stores =
      e?.type === 'AssignmentExpression' &&
      e.left.type === 'MemberExpression' &&
      !e.left.computed &&
      e.left.object.name === st.params[0].name &&
      e.left.property.name === 'description' &&
      e.right.name === st.params[1].name;
    if (st.body.body.length === 2 && stores && second.type === 'ReturnStatement' && second.argument?.name === st.params[0].name) setters.add(st.id.name);
  }
  if (!setters.size) throw new Error('slim-layout-engine: the engine holds no description setter this build knows');
  const edits = [];
  for (const n of nodesOf(body)) {
    if (n.type === 'CallExpression' && n.callee.type === 'Identifier' && setters.has(n.callee.name)) {
      const text = n.arguments[1];
      if (text?.type === 'Literal' && typeof text.value === 'string') edits.push([text.start, text.end, 'null']);
    }
  }
  return applyEdits(source, edits);
}

/**
 * The engine's text with the property names the compiler numbered (`this$01`, `y_0`,
 * `size_1`) shortened, the most used to the shortest. A name is shortened only where
 * nothing can reach it but the engine's own code under that name: it is not among
 * the strings the text holds (which a computed access, `in` or a quoted key could
 * use), nor a shorthand key, and the names it gets are none the text or JavaScript's
 * own objects use. The engine's computed accesses index arrays by number, or plain
 * objects by keys made from input or strings: none can make a numbered name.
 */
export function shortenMangledProperties(source) {
  const uses = new Map(); // numbered property name -> the AST nodes naming it
  const taken = new Set(); // every property name and string the text holds
  const reserved = new Set(); // numbered names something may reach by a string
  for (const n of nodesOf(parseAst(source))) {
    const nameKey = plainNameKey(n);
    const named = nameKey ? n[nameKey] : null;
    if (named && n.shorthand) reserved.add(named.name);
    else if (n.type === 'Literal' && typeof n.value === 'string') {
      taken.add(n.value);
      reserved.add(n.value);
    } else if (n.type === 'TemplateElement') {
      taken.add(n.value.cooked);
      reserved.add(n.value.cooked);
    }
    if (named) {
      taken.add(named.name);
      if (NUMBERED.test(named.name)) addTo(uses, named.name, named);
    }
  }
  const names = [...uses.keys()].filter((name) => !reserved.has(name) && !BUILTIN_PROPERTIES.has(name));
  names.sort((a, b) => uses.get(b).length - uses.get(a).length || (a < b ? -1 : a > b ? 1 : 0));
  const edits = [];
  let next = 0;
  for (const name of names) {
    let short;
    do short = shortName(next++);
    while (taken.has(short) || BUILTIN_PROPERTIES.has(short) || RESERVED_WORDS.has(short));
    if (short.length >= name.length) break;
    for (const node of uses.get(name)) edits.push([node.start, node.end, short]);
  }
  return applyEdits(source, edits);
}

// Property names a compiler numbered to tell members of one name apart.
const NUMBERED = /[_$]\d+$/;

const FIRST = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ$_';
const REST = `${FIRST}0123456789`;
/** The `i`th name in order of length: a, b, ..., _, aa, ba, ... */
function shortName(i) {
  let name = FIRST[i % FIRST.length];
  for (i = Math.floor(i / FIRST.length); i > 0; i = Math.floor((i - 1) / REST.length)) name += REST[(i - 1) % REST.length];
  return name;
}

const RESERVED_WORDS = new Set(
  'break case catch class const continue debugger default delete do else enum export extends false finally for function if implements import in instanceof interface let new null package private protected public return static super switch this throw true try typeof var void while with yield await arguments eval undefined NaN Infinity'.split(' '),
);

/** The names of the properties of JavaScript's own objects and their prototypes, and a worker's. */
const BUILTIN_PROPERTIES = (() => {
  const names = new Set(['onmessage', 'postMessage', 'self', 'close', 'importScripts', 'location', 'navigator', 'performance', 'console', 'data', 'cmd', 'id', 'error']);
  const seen = new Set();
  const stack = [globalThis];
  while (stack.length) {
    const o = stack.pop();
    if (o === null || (typeof o !== 'object' && typeof o !== 'function') || seen.has(o)) continue;
    seen.add(o);
    for (const key of Reflect.ownKeys(o)) {
      if (typeof key !== 'string') continue;
      names.add(key);
      if (seen.size < 2000 && o === globalThis) {
        const value = Object.getOwnPropertyDescriptor(o, key)?.value;
        stack.push(value, value?.prototype);
      }
    }
    stack.push(Object.getPrototypeOf(o));
  }
  return names;
})();

/** The slimmed engine, minified: the text the page's layout worker runs. */
export async function slimLayoutEngine() {
  const original = readFileSync(require.resolve('elkjs/lib/elk-worker.js'), 'utf8');
  // In a function of its own, the script's declarations are local: the minifier may
  // shorten their names, and none becomes a property of the worker's global object.
  const wrapped = `(function(){${shortenMangledProperties(dropDescriptions(slimSource(quickenHotLoops(keepLookUps(original)))))}})();\n`;
  const { code } = await transformWithEsbuild(wrapped, 'elk-worker.js', { minify: true, target: 'es2022', loader: 'js' });
  return code;
}
