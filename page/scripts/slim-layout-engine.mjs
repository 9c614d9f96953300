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
// declaration of that name, and a kept class keeps all its members, its superclass
// and its class object.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { parseAst, transformWithEsbuild } from 'vite';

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

/** The names an AST node refers to: identifiers other than property names. */
function namesIn(node, out) {
  const stack = [node];
  while (stack.length) {
    const n = stack.pop();
    if (!n || typeof n !== 'object') continue;
    if (Array.isArray(n)) {
      for (const c of n) stack.push(c);
      continue;
    }
    if (n.type === 'Identifier') {
      out.add(n.name);
      continue;
    }
    for (const key in n) {
      if (key === 'start' || key === 'end' || key === 'type') continue;
      const child = n[key];
      if (!child || typeof child !== 'object') continue;
      if ((n.type === 'MemberExpression' && key === 'property' && !n.computed) || (n.type === 'Property' && key === 'key' && !n.computed)) continue;
      stack.push(child);
    }
  }
  return out;
}

const isCall = (node, name) => node?.type === 'CallExpression' && node.callee.type === 'Identifier' && node.callee.name === name;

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

  // Units: a statement, or a class (its defineClass and the member statements after it).
  const units = [];
  const byName = new Map(); // name -> units declaring it (or, for a class, constructing it)
  const classesById = new Map(); // type id -> class units
  const literalsById = new Map(); // type id -> class-object units
  const declare = (name, unit) => (byName.get(name) ?? byName.set(name, []).get(name)).push(unit);
  let currentClass = null;
  for (const st of body) {
    const e = st.type === 'ExpressionStatement' ? st.expression : null;
    if (e?.type === 'AssignmentExpression' && e.left.type === 'MemberExpression' && e.left.object.type === 'Identifier' && e.left.object.name === '_') {
      if (!currentClass) throw new Error('slim-layout-engine: a member statement before any class');
      currentClass.statements.push(st);
      continue;
    }
    const unit = { statements: [st], kept: false, root: false, superId: undefined, id: undefined };
    units.push(unit);
    if (isCall(e, 'defineClass')) {
      const [idNode, superNode, , ...ctors] = e.arguments;
      unit.id = typeId(idNode);
      unit.superId = typeId(superNode);
      if (unit.id === undefined) throw new Error('slim-layout-engine: a class without a type id');
      (classesById.get(unit.id) ?? classesById.set(unit.id, []).get(unit.id)).push(unit);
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
          if (id !== undefined) (literalsById.get(id) ?? literalsById.set(id, []).get(id)).push(unit);
        }
      }
    } else unit.root = true;
  }

  const work = [];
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
    for (const st of unit.statements) namesIn(st, names);
    for (const name of names) for (const u of byName.get(name) ?? []) keep(u);
    if (unit.id !== undefined) {
      for (const u of classesById.get(unit.superId) ?? []) keep(u);
      for (const u of literalsById.get(unit.id) ?? []) keep(u);
    }
  }

  const parts = [];
  for (const u of units) if (u.kept) for (const st of u.statements) parts.push(source.slice(st.start, st.end));
  return `${parts.join('\n')}\n`;
}

/** The slimmed engine, minified: the text the page's layout worker runs. */
export async function slimLayoutEngine() {
  const original = readFileSync(require.resolve('elkjs/lib/elk-worker.js'), 'utf8');
  // In a function of its own, the script's declarations are local: the minifier may
  // shorten their names, and none becomes a property of the worker's global object.
  const wrapped = `(function(){${slimSource(original)}})();\n`;
  const { code } = await transformWithEsbuild(wrapped, 'elk-worker.js', { minify: true, target: 'es2022', loader: 'js' });
  return code;
}
