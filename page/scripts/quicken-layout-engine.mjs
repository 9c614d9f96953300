// Work taken out of the loops where the layout engine spends most of its time on a
// large graph (a tangle of a thousand edges): linear-segment node placement's
// balancing and the crossing counting of crossing minimisation. Each change rewrites
// a function of elkjs's worker script the build knows word for word, and the layouts
// stay the same to the last coordinate (tests/browser/layout-engine.test.mjs runs
// elkjs's own script beside the result). When the engine's text is not the one
// described here, the build stops instead of shipping an engine half changed.
import { parseAst } from 'vite';
import { addTo, applyEdits, isCall, nodesOf } from './slim-layout-engine.mjs';

/** The text of `function name(...){...}` in `source`, with where it starts; it must be there once. */
function functionText(source, name) {
  const head = `\nfunction ${name}(`;
  const start = source.indexOf(head);
  const end = source.indexOf('\n}\n', start);
  if (start < 0 || end < 0 || source.indexOf(head, start + 1) >= 0) throw unknown(name);
  return { start: start + 1, text: source.slice(start + 1, end + 2) };
}

const unknown = (name) => new Error(`slim-layout-engine: the engine's ${name} is not the one this build knows`);

/**
 * `source` with, in the function `name`, each `[from, to, times]` of `edits` made:
 * `from` must be there exactly `times` times, every one becomes `to`.
 */
function rewrite(source, name, edits) {
  const { start, text } = functionText(source, name);
  let changed = text;
  for (const [from, to, times] of edits) {
    const parts = changed.split(from);
    if (parts.length - 1 !== times) throw unknown(name);
    changed = parts.join(to);
  }
  return source.slice(0, start) + changed + source.slice(start + text.length);
}

// A hash map's look-up of a key it does not hold (most of a node's or an edge's
// settings are left at their defaults, and each such look-up misses) made an empty,
// type-stamped array to search: a miss now finds nothing without one.
function missWithoutGarbage(source) {
  const empty = functionText(source, '$getChainOrEmpty').text;
  if (!empty.includes('chain = this$static.backingMap.get(hashCode);\n  return chain == null?initUnidimensionalArray(')) throw unknown('$getChainOrEmpty');
  return rewrite(source, '$getEntry_0', [
    [
      'return $findEntryInChain(this$static, key, $getChainOrEmpty(this$static, this$static.host.getHashCode(key)));',
      'var chain = this$static.backingMap.get(this$static.host.getHashCode(key));\n  return chain == null?null:$findEntryInChain(this$static, key, chain);',
      1,
    ],
  ]);
}

// Balancing reads, on every round, the priorities of each block of a segment and, for
// each of their edges, those of the block at the other end and of the edge itself,
// from their settings. They are set before balancing starts (the blocks' by sorting
// the linear segments, the edges' from the graph's input) and do not change while it
// runs: each is kept on its block or edge once read, stamped with the run's segments
// (an array each run makes anew), so that a later run on the same objects reads them
// afresh. A block's are read and kept together, its fields always added in one order:
// blocks of one shape stay fast to read everywhere else.
const PRIORITIES = `function $qmPriorities(node, run){
  if (node.qmPrioRun !== run) {
    node.qmPrioRun = run;
    node.qmInPrio = castTo($getProperty(node, INPUT_PRIO), 17).value_0;
    node.qmOutPrio = castTo($getProperty(node, OUTPUT_PRIO), 17).value_0;
  }
  return node;
}

`;

function keepPriorities(source) {
  const run = 'this$static.linearSegments';
  const edgePrio = 'castTo($getProperty(edge, ($clinit_LayeredOptions() , PRIORITY_STRAIGHTNESS_0)), 17).value_0';
  const changed = rewrite(source, '$calcDeflection', [
    ['castTo($getProperty(node, INPUT_PRIO), 17).value_0', `$qmPriorities(node, ${run}).qmInPrio`, 1],
    ['castTo($getProperty(node, OUTPUT_PRIO), 17).value_0', `$qmPriorities(node, ${run}).qmOutPrio`, 1],
    [
      '$wnd.Math.max(castTo($getProperty(otherNode, INPUT_PRIO), 17).value_0, castTo($getProperty(otherNode, OUTPUT_PRIO), 17).value_0)',
      `$wnd.Math.max($qmPriorities(otherNode, ${run}).qmInPrio, otherNode.qmOutPrio)`,
      2,
    ],
    [`prio = ${edgePrio};`, `prio = (edge.qmPrioRun === ${run}?edge.qmPrio:(edge.qmPrioRun = ${run} , edge.qmPrio = ${edgePrio}));`, 2],
  ]);
  const at = functionText(changed, '$calcDeflection').start;
  return changed.slice(0, at) + PRIORITIES + changed.slice(at);
}

// The compiled code walks a list with an iterator object made for the loop: `for (it =
// new ArrayList$1(list); it.i < it.this$01.array.length;) { x = castTo($next_6(it), N);
// ...`. Made for every list walked (every block's ports, every port's edges, on every
// round of balancing and of crossing counting), they were most of what the garbage
// collector had to clear. Where the iterator is used for nothing else in its
// function, the loop keeps the list and an index instead: it reads the list's array
// as the iterator did, at the same moments, and `$next_6`'s bounds check is the
// loop's own test, just made.
const LIST_LOOP =
  /for \(([\w$]+) = new ArrayList\$1\(([^;\n]*)\); \1\.i < \1\.this\$01\.array\.length;\) \{\n(\s*)([\w$]+) = (castTo|castToDouble)?\(?\$next_6\(\1\)(, \d+)?\)?;/g;

/** Each function's `[start, end)` in `source`, innermost last among those holding a place. */
function functionRanges(source) {
  const ranges = [];
  for (const n of nodesOf(parseAst(source))) {
    if (n.type === 'FunctionDeclaration' || n.type === 'FunctionExpression' || n.type === 'ArrowFunctionExpression') ranges.push([n.start, n.end]);
  }
  return ranges.sort((a, b) => a[0] - b[0]);
}

function indexListLoops(source) {
  const ranges = functionRanges(source);
  const enclosing = (at) => {
    // The innermost function holding `at`: the last one starting before it that ends after it.
    let lo = 0;
    let hi = ranges.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (ranges[mid][0] <= at) lo = mid + 1;
      else hi = mid;
    }
    for (let i = lo - 1; i >= 0; i--) if (ranges[i][1] > at) return ranges[i];
    return null;
  };
  const uses = new Map(); // "function start:iterator" -> occurrences of the iterator's name in it
  const timesUsed = (range, name) => {
    const key = `${range[0]}:${name}`;
    if (!uses.has(key)) {
      const text = source.slice(range[0], range[1]);
      uses.set(key, text.split(new RegExp(`(?<![\\w$])${name.replace(/\$/g, '\\$')}(?![\\w$])`)).length - 1);
    }
    return uses.get(key);
  };
  const loops = new Map(); // same key -> loops of the pattern
  const found = [...source.matchAll(LIST_LOOP)];
  for (const m of found) {
    const range = enclosing(m.index);
    if (range) addTo(loops, `${range[0]}:${m[1]}`, m);
  }
  const edits = [];
  for (const [key, ms] of loops) {
    const name = key.slice(key.indexOf(':') + 1);
    const range = ms.length && enclosing(ms[0].index);
    // Its declaration, four uses in each loop of the pattern, and none elsewhere.
    if (timesUsed(range, name) !== 4 * ms.length + 1) continue;
    for (const m of ms) {
      const [whole, it, list, indent, item, cast, type] = m;
      const element = `${it}.array[${it}$at++]`;
      const read = cast === 'castTo' ? `castTo(${element}${type})` : cast ? `${cast}(${element})` : element;
      edits.push([m.index, m.index + whole.length, `for (let ${it} = ${list}, ${it}$at = 0; ${it}$at < ${it}.array.length;) {\n${indent}${item} = ${read};`]);
    }
  }
  if (edits.length < found.length * 0.9) throw unknown('walk of its lists');
  return applyEdits(source, edits);
}

// The compiled code checks, wherever Java reads an element of a generic list, that
// the element is of the list's declared type: `castTo(list.array[i], 10)`, a look-up
// of the element's castable types by number that would throw a ClassCastException on
// a mismatch. In the functions below, the lists are the engine's own (a layer's
// blocks, a block's ports, a port's edges, a graph's layers), which only code checked
// against those types fills, so the check cannot fail; and between them and the
// layout's entry nothing catches the exception (the algorithm's runner rethrows all),
// so a failure could not have been a path a layout takes. They read the element
// itself; other casts (of settings, of returned values) stay.
const UNCHECKED_READS = [
  '$balancePlacement',
  '$calcDeflection',
  '$calculateBarycenter',
  '$connectSiblings',
  '$countCrossings_1',
  '$countInLayerCrossingsOnPorts',
  '$createDependencyGraphEdges',
  '$createUnbalancedPlacement',
  '$fillSegment',
  '$initPositions',
  '$mergeRegions',
  '$postProcess',
  '$sortLinearSegments',
  'init_0',
];

/** Whether `node` reads an element of a list: `x.array[i]`, `$next_6(it)`, `it.next_1()`, `$get_11(list, i)` (or one of two). */
function readsElement(node) {
  if (node.type === 'MemberExpression') return node.computed && node.object.type === 'MemberExpression' && !node.object.computed && node.object.property.name === 'array';
  if (node.type === 'SequenceExpression') return readsElement(node.expressions[node.expressions.length - 1]);
  if (node.type === 'ConditionalExpression') return readsElement(node.consequent) && readsElement(node.alternate);
  if (node.type !== 'CallExpression') return false;
  const callee = node.callee;
  if (callee.type === 'Identifier') return callee.name === '$next_6' || callee.name === '$get_11';
  return callee.type === 'MemberExpression' && !callee.computed && (callee.property.name === 'next_1' || callee.property.name === 'get_0') && node.arguments.length <= 1;
}

function uncheckedReads(source) {
  let changed = source;
  for (const name of UNCHECKED_READS) {
    const { start, text } = functionText(changed, name);
    const edits = [];
    for (const n of nodesOf(parseAst(text))) {
      if (isCall(n, 'castTo') && readsElement(n.arguments[0])) {
        const read = n.arguments[0];
        const inner = text.slice(read.start, read.end);
        edits.push([n.start, n.end, read.type === 'SequenceExpression' || read.type === 'ConditionalExpression' ? `(${inner})` : inner]);
      }
    }
    if (!edits.length) throw unknown(name);
    changed = changed.slice(0, start) + applyEdits(text, edits) + changed.slice(start + text.length);
  }
  return changed;
}

/** The engine's script with work taken out of its hottest loops; the layouts stay the same. */
export function quickenHotLoops(source) {
  return uncheckedReads(indexListLoops(keepPriorities(missWithoutGarbage(source))));
}
