// The panels' own logic under Node: matrix order and shading, the next step, tangle
// texts, the component tree's window and search, and the copied configuration texts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildMatrix, dependencyOrder, cellText } from '../../page/src/panels/matrix.js';
import { nextStep } from '../../page/src/panels/summary.js';
import { cutText, cutLocations, loopCountText, severity } from '../../page/src/panels/tangles.js';
import { groupViolations } from '../../page/src/panels/violations.js';
import { visibleWindow, treeRows, locRange } from '../../page/src/panels/components-tree.js';
import { configYamlText, configJsonText, yamlScalar, addRule, renameLayer } from '../../page/src/panels/rules-model.js';
import { defaultViewState } from '../../page/src/lib/tree.js';

const edge = (source, target, count, flags = {}) => ({
  data: { id: `${source}-${target}`, source, target, weight: count, ...flags },
});

test('dependency order: components in reverse completion order, members by id; path order by id', () => {
  // b <-> c form a cycle; a uses b; c uses d.
  const edges = [edge('a', 'b', 1), edge('b', 'c', 1), edge('c', 'b', 1), edge('c', 'd', 1)];
  assert.deepEqual(dependencyOrder(['a', 'b', 'c', 'd'], edges), ['a', 'b', 'c', 'd']);
  assert.deepEqual(dependencyOrder(['d', 'c', 'b', 'a'].sort(), [edge('d', 'a', 1), edge('a', 'c', 1)]), ['d', 'b', 'a', 'c']);
  // Ids compare as text: node_10 sorts before node_9.
  assert.deepEqual(buildMatrix([edge('node_9', 'node_10', 1)], 'path').rows, ['node_10', 'node_9']);
  // A long chain does not exhaust the stack.
  const ids = Array.from({ length: 20000 }, (_, i) => `n${String(i).padStart(5, '0')}`);
  const chain = ids.slice(1).map((id, i) => edge(ids[i], id, 1));
  assert.equal(dependencyOrder(ids, chain)[0], 'n00000');
});

test('matrix cells: counts capped at 99+, shading over plain edges only', () => {
  const m = buildMatrix([edge('a', 'b', 150), edge('b', 'c', 1), edge('c', 'a', 500, { is_circular: true }), edge('a', 'c', 9, { is_violation: true })], 'path');
  const cell = (s, t) => m.cells.get(`${m.rows.indexOf(s)},${m.rows.indexOf(t)}`);
  assert.equal(cellText(cell('a', 'b').count), '99+');
  assert.equal(cellText(99), '99');
  assert.equal(cell('a', 'b').shade, 35);
  assert.equal(cell('b', 'c').shade, 12);
  assert.equal(cell('c', 'a').kind, 'circular');
  assert.equal(cell('a', 'c').kind, 'violation');
  assert.equal(cell('c', 'a').shade, null);
  // With every plain edge at 1, t is 0.5.
  const flat = buildMatrix([edge('a', 'b', 1)], 'path');
  assert.equal(flat.cells.get('0,1').shade, 12 + 23 * 0.5);
});

test('next step: the first step neither done nor locked, with the count of done steps', () => {
  const cases = [
    [{ layers: 0, rules: 0, tangles: [], violations: [] }, 'Next step · 1 of 4', 'Create layers'],
    [{ layers: 0, rules: 0, tangles: [{}], violations: [] }, 'Next step · 0 of 4', 'Create layers'],
    [{ layers: 2, rules: 0, tangles: [], violations: [] }, 'Next step · 2 of 4', 'Define dependency rules'],
    [{ layers: 2, rules: 1, tangles: [{}], violations: [{}] }, 'Next step · 2 of 4', 'Resolve circular dependencies'],
    [{ layers: 2, rules: 1, tangles: [], violations: [{}] }, 'Next step · 3 of 4', 'Resolve rule violations'],
    // A failed validation resolves nothing.
    [{ layers: 2, rules: 1, tangles: null, violations: null }, 'Next step · 2 of 4', 'Resolve circular dependencies'],
  ];
  for (const [facts, heading, title] of cases) {
    const s = nextStep(facts);
    assert.deepEqual([s.heading, s.title], [heading, title], JSON.stringify(facts));
  }
  assert.equal(nextStep({ layers: 1, rules: 1, tangles: [], violations: [] }), null);
});

test('tangle texts: severity, loop counts and cut wording', () => {
  assert.deepEqual([2, 3, 4, 5, 9].map(severity), ['Medium', 'High', 'High', 'Critical', 'Critical']);
  const t = { cycles: [[{}], [{}], [{}]], cycles_truncated: true };
  assert.equal(loopCountText(t), '3+ loops');
  assert.equal(cutText(t, { cycles_broken: 2, reference_count: 1 }), 'resolves 2 of 3 loops · 1 import');
  const one = { evidence: [{ from: 'a', to: 'b' }, { from: 'b', to: 'a' }] };
  assert.equal(loopCountText(one), '1 loop');
  assert.equal(cutText(one, { cycles_broken: 1, reference_count: 4 }), 'resolves 1 of 1 loop · 4 imports');
  // `use b::{x, y}` is two references on one line: the statement is listed once, and
  // the cut counts both references, as the command line does.
  const at = (line, statement) => ({ file: 'a/src/lib.rs', line, statement });
  const cut = { from: 'a', to: 'b', cycles_broken: 1, reference_count: 3, locations: [at(3, 'use b::{x, y};'), at(3, 'use b::{x, y};'), at(9, 'use b::z;')] };
  assert.deepEqual(cutLocations(one, cut), [at(3, 'use b::{x, y};'), at(9, 'use b::z;')]);
  assert.equal(cutText(one, cut), 'resolves 1 of 1 loop · 3 imports');
  // Without its own locations a cut lists the loop edge's, deduplicated the same way.
  const viaLoop = { evidence: [{ from: 'a', to: 'b', locations: [at(3, 's'), at(3, 's')] }, { from: 'b', to: 'a' }] };
  const bare = { from: 'a', to: 'b', cycles_broken: 1, reference_count: 2 };
  assert.deepEqual(cutLocations(viaLoop, bare), [at(3, 's')]);
  assert.equal(cutText(viaLoop, bare), 'resolves 1 of 1 loop · 2 imports');
});

test('violations: one entry per statement and target, naming the imported items', () => {
  const v = (module, item, line, toModule = 'api') => ({
    from: { package: 'ui', module },
    to: { package: 'core', module: toModule, item },
    location: { file: 'ui/src/view.rs', line, statement: `use core::${toModule}::{...};` },
  });
  const groups = groupViolations([v('view', 'A', 3), v('view', 'B', 3), v('view', 'A', 3), v('view', 'C', 3, 'db'), v('view', 'D', 7), v('other', 'E', 3)]);
  assert.deepEqual(
    groups.map((g) => [g.label, g.entries.map((e) => `${e.to} ${e.location.line} (${e.items.join(', ')})`)]),
    [
      ['ui::view', ['core::api 3 (A, B)', 'core::db 3 (C)', 'core::api 7 (D)']],
      ['ui::other', ['core::api 3 (E)']],
    ],
  );
  // Without a location or an item, a violation is still one entry of its own.
  const bare = groupViolations([{ from: { package: 'ui' }, to: { package: 'core' } }]);
  assert.deepEqual(bare[0].entries.map((e) => [e.to, e.location, e.items]), [['core', null, []]]);
});

test('component tree: rendered window, search keeps matches with subtrees and their ancestors', () => {
  assert.deepEqual(visibleWindow(0, 480, 1000), { start: 0, end: 26 });
  assert.deepEqual(visibleWindow(48 * 100 + 47, 100, 1000), { start: 92, end: 111 });
  assert.deepEqual(visibleWindow(48 * 100, 100, 105), { start: 92, end: 105 });
  const b = (name, children = [], loc = null) => ({ name, kind: 'Module', loc, children });
  const ws = {
    roots: [
      { ...b('app', [b('ui', [b('Button', [], 40)]), b('data', [b('store', [], 7)])], 300), kind: 'Package' },
      { ...b('lib', [b('Buttons', [b('x')])]), kind: 'Package' },
    ],
  };
  const { rows, matches } = treeRows(ws, defaultViewState(ws), 'BUTTON');
  assert.deepEqual(rows.map((r) => r.path.join('::')), ['app', 'app::ui', 'app::ui::Button', 'lib', 'lib::Buttons', 'lib::Buttons::x']);
  assert.equal(matches, 2);
  assert.deepEqual(locRange(ws), { min: 7, max: 300 });
  // Rows show names; a folder and a file of one name in one block each show what it is.
  const web = {
    roots: [
      {
        ...b('web', [
          { ...b('links', [b('a')]), kind: 'Directory', path: 'src/links' },
          { ...b('links'), path: 'src/links.ts' },
          { ...b('index'), path: 'src/index.ts' },
        ]),
        kind: 'Package',
      },
    ],
  };
  assert.deepEqual(treeRows(web, defaultViewState(web), '').rows.map((r) => r.name), ['web', 'links/', 'links.ts', 'index']);
  assert.deepEqual(treeRows(web, defaultViewState(web), 'LINKS').rows.map((r) => r.name), ['web', 'links/', 'a', 'links.ts']);
  assert.deepEqual(locRange({ roots: [b('x')] }), { min: 0, max: 10000 });
});

test('copied configuration: YAML quotes what would read differently; JSON keeps present keys only', () => {
  for (const s of ['Domain', 'Use Cases', 'a_b-c.d/e']) assert.equal(yamlScalar(s), s);
  for (const s of ['a: b', '#x', '- x', '&x', '*x', 'true', 'Null', '123', ' x', 'x ', '', '~', 'x #y', 'é']) {
    assert.equal(yamlScalar(s), JSON.stringify(s), s);
  }
  const config = {
    layers: [{ name: 'A', description: 'UI, views', workspace_paths: [['app', 'ui']] }, { name: 'B', workspace_paths: [] }],
    rules: [{ from: { layer: 'A' }, to: { workspace_path: ['lib'] }, description: 'A → lib' }],
    layout: { nodes: { A: { x: 1, y: -2, width: 3, height: 4 } } },
  };
  assert.equal(
    configYamlText(config),
    [
      'layers:',
      '  - name: A',
      '    description: "UI, views"',
      '    workspace_paths:',
      '      - ["app", "ui"]',
      '  - name: B',
      '',
      'rules:',
      '  - from:',
      '      layer: A',
      '    to:',
      '      workspace_path: ["lib"]',
      '    description: "A → lib"',
      '',
      'layout:',
      '  nodes:',
      '    A:',
      '      x: 1',
      '      y: -2',
      '      width: 3',
      '      height: 4',
    ].join('\n'),
  );
  assert.deepEqual(JSON.parse(configJsonText(config)), {
    layers: [{ name: 'A', description: 'UI, views', workspace_paths: [['app', 'ui']] }, { name: 'B' }],
    rules: [{ from: { layer: 'A' }, to: { workspace_path: ['lib'] }, description: 'A → lib' }],
    layout: { nodes: { A: { x: 1, y: -2, width: 3, height: 4 } } },
  });
});

test('rules: duplicates refused by label; a rename leaves the rules alone', () => {
  const config = { layers: [{ name: 'A' }, { name: 'B' }], rules: [{ from: { layer: 'A' }, to: { workspace_path: ['x', 'y'] } }] };
  assert.deepEqual(addRule(config, { layer: 'A' }, { workspace_path: ['x', 'y'] }), { error: 'Rule A → x::y already exists' });
  assert.equal(addRule(config, { layer: 'A' }, { workspace_path: ['x'] }).config.rules.length, 2);
  const renamed = renameLayer(config, 0, 'C').config;
  assert.deepEqual(renamed.layers.map((l) => l.name), ['C', 'B']);
  assert.deepEqual(renamed.rules, config.rules);
  assert.ok(renameLayer(config, 0, 'B').error);
});
