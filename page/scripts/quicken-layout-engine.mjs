// Work taken out of the loops where the layout engine spends most of its time on a
// large graph (a tangle of a thousand edges): linear-segment node placement's
// balancing and the crossing counting of crossing minimisation. Each change rewrites
// a function of elkjs's worker script the build knows word for word, and the layouts
// stay the same to the last coordinate (tests/browser/layout-engine.test.mjs runs
// elkjs's own script beside the result). When the engine's text is not the one
// described here, the build stops instead of shipping an engine half changed.
import { createHash } from 'node:crypto';
import { parseAst } from 'vite';
import { addTo, applyEdits, functionText, isCall, nodesOf, rewrite, unknown } from './slim-layout-engine.mjs';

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

/**
 * `source` with the function `name`, whose text must hash to `sha256`, replaced by
 * `text`: for a function rewritten as a whole, where a change to any word of the
 * original could matter.
 */
function replaceFunction(source, name, sha256, text) {
  const { start, text: old } = functionText(source, name);
  if (createHash('sha256').update(old).digest('hex') !== sha256) throw unknown(name);
  return source.slice(0, start) + text + source.slice(start + old.length);
}

// Linear-segment balancing moves each segment of blocks, round after round, by the
// mean pull of its edges to blocks of other segments (`$calcDeflection`). Each round
// walked every block's ports and every port's edges anew, looked up the priorities
// of the edge and of the blocks at both ends in their settings, and skipped the
// edges within the segment. None of that changes while balancing runs: only the
// blocks' vertical positions do (the ports' offsets in their blocks, the edges, the
// segments and the settings stay as they are until it ends). So balancing first
// lists, for each segment, the edges that pull it, in the order the rounds met them,
// with the offsets and priorities they read; a round reads the blocks' positions and
// sums the same terms in the same order, so every sum is the same to the last bit.
const FLOWS = `function $qmListFlows(this$static){
  var e, edge, edges, end, flow, i, j, k, node, other, otherPort, port, ports, segment, segments;
  segments = this$static.linearSegments;
  for (i = 0; i < segments.length; i++) {
    segment = segments[i];
    flow = {nodes: segment.nodes.array.slice(), inPrio: [], outPrio: [], ends: [], outgoing: [], prio: [], otherPrio: [], portY: [], anchorY: [], other: [], otherY: [], otherAnchorY: []};
    for (j = 0; j < flow.nodes.length; j++) {
      node = flow.nodes[j];
      flow.inPrio.push(castTo($getProperty(node, INPUT_PRIO), 17).value_0);
      flow.outPrio.push(castTo($getProperty(node, OUTPUT_PRIO), 17).value_0);
      ports = node.ports.array;
      for (k = 0; k < ports.length; k++) {
        port = ports[k];
        for (end = 0; end < 2; end++) {
          edges = end == 0?port.outgoingEdges.array:port.incomingEdges.array;
          for (e = 0; e < edges.length; e++) {
            edge = edges[e];
            otherPort = end == 0?edge.target:edge.source;
            other = otherPort.owner;
            if (segment != segments[other.id_0]) {
              flow.outgoing.push(end == 0);
              flow.prio.push(castTo($getProperty(edge, ($clinit_LayeredOptions() , PRIORITY_STRAIGHTNESS_0)), 17).value_0);
              flow.otherPrio.push($wnd.Math.max(castTo($getProperty(other, INPUT_PRIO), 17).value_0, castTo($getProperty(other, OUTPUT_PRIO), 17).value_0));
              flow.portY.push(port.pos.y_0);
              flow.anchorY.push(port.anchor.y_0);
              flow.other.push(other);
              flow.otherY.push(otherPort.pos.y_0);
              flow.otherAnchorY.push(otherPort.anchor.y_0);
            }
          }
        }
      }
      flow.ends.push(flow.other.length);
    }
    segment.qmFlow = flow;
  }
}

function $calcDeflection(this$static, segment, incoming, outgoing, deflectionDampening){
  var edgeWeightSum, flow, i, inputPrio, k, minPrio, node, nodeDeflection, nodeWeightSum, outputPrio, portpos, prio, segmentDeflection;
  flow = segment.qmFlow;
  segmentDeflection = 0;
  nodeWeightSum = 0;
  k = 0;
  for (i = 0; i < flow.nodes.length; i++) {
    node = flow.nodes[i];
    nodeDeflection = 0;
    edgeWeightSum = 0;
    inputPrio = incoming?flow.inPrio[i]:$intern_43;
    outputPrio = outgoing?flow.outPrio[i]:$intern_43;
    minPrio = $wnd.Math.max(inputPrio, outputPrio);
    for (; k < flow.ends[i]; k++) {
      if (flow.outgoing[k]?outgoing:incoming) {
        prio = flow.prio[k];
        if (prio >= minPrio && prio >= flow.otherPrio[k]) {
          portpos = node.pos.y_0 + flow.portY[k] + flow.anchorY[k];
          nodeDeflection += flow.other[k].pos.y_0 + flow.otherY[k] + flow.otherAnchorY[k] - portpos;
          ++edgeWeightSum;
        }
      }
    }
    if (edgeWeightSum > 0) {
      segmentDeflection += nodeDeflection / edgeWeightSum;
      ++nodeWeightSum;
    }
  }
  if (nodeWeightSum > 0) {
    segment.deflection = deflectionDampening * segmentDeflection / nodeWeightSum;
    segment.weight = nodeWeightSum;
  }
   else {
    segment.deflection = 0;
    segment.weight = 0;
  }
}
`;

function listFlows(source) {
  const changed = replaceFunction(source, '$calcDeflection', '661812d1ad3801e4af40e12cb216bba8cb7f538edcd5358667934cd7704680ab', FLOWS);
  return rewrite(changed, '$balancePlacement', [['  lastTotalDeflection = $intern_0;\n  do {', '  lastTotalDeflection = $intern_0;\n  $qmListFlows(this$static);\n  do {', 1]]);
}

// A segment merged into a region points to the region it joined, and a region's
// segment is found by following those pointers (`$region`), on every round for every
// segment and every pair of neighbouring blocks; after many merges the chains grow
// long. Each segment passed on the way now points to the region's segment directly:
// only the segments a region ends in are ever merged or read, and they stay the same.
function shortenRegionChains(source) {
  return rewrite(source, '$region', [
    [
      '  while (seg.refSegment) {\n    seg = seg.refSegment;\n  }\n  return seg;',
      '  while (seg.refSegment) {\n    seg = seg.refSegment;\n  }\n  for (var on = this$static, next; on.refSegment && on.refSegment != seg; on = next) {\n    next = on.refSegment;\n    on.refSegment = seg;\n  }\n  return seg;',
      1,
    ],
  ]);
}

// Counting the crossings of edges between blocks of one layer numbers the ports on one
// side of each block of the layer, in order or in reverse, and lists them: each
// block's ports on that side came as a view, copied into an array and spliced onto the
// list. They are now read from the view and put on the list one by one, in the same
// order; the view is still asked for, as it works out a block's sides once.
const IN_LAYER_POSITIONS = `function $initPositions(this$static, nodes, ports, side, topDown, getCardinalities){
  var count, i, j, node, nodePorts, numPorts, port, reversed;
  numPorts = ports.array.length;
  getCardinalities && (this$static.nodeCardinalities = initUnidimensionalArray(I_classLit, $intern_49, 28, nodes.length, 15, 1));
  reversed = side == ($clinit_PortSide() , EAST_2)?!topDown:topDown;
  for (i = topDown?0:nodes.length - 1; topDown?i < nodes.length:i >= 0; i += topDown?1:-1) {
    node = nodes[i];
    nodePorts = $getPortSideView(node, side);
    count = nodePorts.size_1();
    getCardinalities && (this$static.nodeCardinalities[node.id_0] = count);
    for (j = 0; j < count; j++) {
      port = nodePorts.get_0(reversed?count - 1 - j:j);
      this$static.portPositions[port.id_0] = numPorts++;
      push_1(ports.array, port);
    }
  }
}
`;

const inLayerPositions = (source) =>
  replaceFunction(source, '$initPositions', '6d0a74f105004ed8289fcf6080240a34eb02f10970871bbb9f15905a42ada5ca', IN_LAYER_POSITIONS);

// Crossings between two layers are counted over hyperedges: the edges that share a
// port, joined. The ports' hyperedges were kept in a hash map and the hyperedges in a
// linked hash set, each put costing an entry, a chain and a hash: a map and a set of
// JavaScript's, which find their keys by identity as those did (a port and a
// hyperedge are equal only to themselves) and keep the same order of insertion, hold
// them now. The hash code each port and hyperedge was given on being hashed first
// (numbers handed out in turn, which later tie-breaks compare) is still given at the
// same moment.
function hyperedgesWithoutHashing(source) {
  const { text } = functionText(source, '$countCrossings_1');
  if (createHash('sha256').update(text).digest('hex') !== '9286db3f4bc896781025e88302cea3902419cabab0e4f8c91309eb0be6bc6846') throw unknown('$countCrossings_1');
  const getHE = (name, port) => [
    `${name} = castTo(getEntryValueOrNull($getEntry_0(port2HyperedgeMap.hashCodeMap, ${port})), 478);`,
    `${name} = (getObjectIdentityHashCode(${port}) , port2HyperedgeMap.get(${port}));`,
    1,
  ];
  const array = 'initUnidimensionalArray(Lorg_eclipse_elk_alg_layered_p3order_counting_HyperedgeCrossingsCounter$Hyperedge_2_classLit, {3:1, 4:1, 5:1, 2045:1}, 478, ';
  return rewrite(source, '$countCrossings_1', [
    ['port2HyperedgeMap = new HashMap;', 'port2HyperedgeMap = new Map;', 1],
    ['hyperedgeSet = new LinkedHashSet;', 'hyperedgeSet = new Set;', 1],
    getHE('sourceHE', 'sourcePort'),
    getHE('targetHE', 'targetPort'),
    ['hyperedgeSet.map_0.put(hyperedge, hyperedgeSet);', 'getObjectIdentityHashCode(hyperedge);\n            hyperedgeSet.add(hyperedge);', 1],
    ['$put_9(port2HyperedgeMap.hashCodeMap, ', 'port2HyperedgeMap.set(', 5],
    ['hyperedgeSet.map_0.remove_0(targetHE) != null;', 'hyperedgeSet.delete(targetHE);', 1],
    [
      `hyperedges = castTo($toArray_0(hyperedgeSet, ${array}hyperedgeSet.map_0.size_1(), 0, 1)), 2045);`,
      `hyperedges = ${array}hyperedgeSet.size, 0, 1);\n  i = 0;\n  for (he of hyperedgeSet) hyperedges[i++] = he;`,
      1,
    ],
  ]);
}

// The barycenter of a block, on every sweep of crossing minimisation, sums over the
// ports at the other end of each of its ports' edges, which came through a view of
// the edges (`LPort$1`, `LPort$2`) and two iterators made for it. The edges are read
// from their list as those iterators did: the incoming edges' sources sweeping
// forward, the outgoing edges' targets backward.
function barycenterWithoutViews(source) {
  return rewrite(source, '$calculateBarycenter', [
    [
      '    portIterable = forward_0?new LPort$1(freePort):new LPort$2(freePort);\n    for (fixedPort$iterator = portIterable.iterator_0(); fixedPort$iterator.hasNext_0();) {\n      fixedPort = castTo(fixedPort$iterator.next_1(), 12);',
      '    for (let edges = forward_0?freePort.incomingEdges:freePort.outgoingEdges, at = 0; at < edges.array.length;) {\n      fixedPort = forward_0?edges.array[at++].source:edges.array[at++].target;',
      1,
    ],
  ]);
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
  '$calculateBarycenter',
  '$connectSiblings',
  '$countCrossings_1',
  '$countInLayerCrossingsOnPorts',
  '$createDependencyGraphEdges',
  '$createUnbalancedPlacement',
  '$fillSegment',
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
  return uncheckedReads(indexListLoops(barycenterWithoutViews(hyperedgesWithoutHashing(inLayerPositions(shortenRegionChains(listFlows(missWithoutGarbage(source))))))));
}
