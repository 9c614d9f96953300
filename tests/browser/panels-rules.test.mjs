// Rules panel ("Dependency Rules"): groups and rules edited in the page, violations
// cleared by an allowing rule, templates, layer suggestions and the copied configuration.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, openPage, rerun } from './browser.mjs';
import { Workspace, openPanel, pageRules } from './panels-fixture.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

/** ui -> core -> util */
function threeTiers() {
  return new Workspace()
    .crate('ui', { view: ['use core::logic::L;'] })
    .crate('core', { logic: ['use util::text::T;'] })
    .crate('util', { text: [] });
}

async function nextStep(page) {
  await openPanel(page, 'Summary', 'summary-panel');
  return (await page.getByTestId('next-step').innerText()).split('\n').filter(Boolean).slice(0, 2);
}

test('groups and rules: a violation shown, then cleared by "Add a rule allowing"', async () => {
  const ws = threeTiers();
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    assert.deepEqual(await nextStep(page), ['NEXT STEP · 1 OF 4', 'Create layers']);

    await openPanel(page, 'Rules', 'rules-panel');
    assert.equal(await page.locator('[data-testid="rules-panel"] h2').innerText(), 'Dependency Rules');
    for (const name of ['front', 'back']) {
      await page.getByTestId('new-layer-name').fill(name);
      await rerun(page, () => page.getByTestId('add-layer').click());
    }
    assert.deepEqual(await page.getByTestId('layer-name').allInnerTexts(), ['front', 'back']);
    await rerun(page, () => page.evaluate(() => window.__qm_app.assignToLayer(['ui'], 'front')));
    await rerun(page, () => page.evaluate(() => window.__qm_app.assignToLayer(['core'], 'back')));
    assert.deepEqual(await nextStep(page), ['NEXT STEP · 2 OF 4', 'Define dependency rules']);

    // back -> back only: ui -> core now breaks the rules.
    await openPanel(page, 'Rules', 'rules-panel');
    await page.getByTestId('rule-from').selectOption('back');
    await page.getByTestId('rule-to').selectOption('back');
    await rerun(page, () => page.getByTestId('add-rule').click());
    assert.deepEqual((await pageRules(page)).rules, [{ from: { layer: 'back' }, to: { layer: 'back' } }]);
    const violation = page.getByTestId('violation').filter({ hasText: 'ui::view → core::logic' });
    await violation.waitFor();
    assert.equal(await page.getByTestId('summary-panel').count(), 0);
    const edge = await page.evaluate(() => window.__qm_cy.edges('[?is_violation]').length);
    assert.ok(edge >= 1);

    // The summary's count of violations leads to them and scrolls them into view.
    await openPanel(page, 'Summary', 'summary-panel');
    await page.getByTestId('summary-violations').click();
    await page.getByTestId('rules-panel').waitFor();
    await page.waitForFunction(() => {
      const section = document.querySelector('[data-testid=violations]');
      const view = section.closest('.overflow-auto');
      const [s, v] = [section.getBoundingClientRect(), view.getBoundingClientRect()];
      return view.scrollTop > 0 && s.top >= v.top - 1 && s.top < v.bottom;
    });

    await rerun(page, () => violation.getByRole('button', { name: 'Add a rule allowing' }).click());
    assert.equal(await page.getByTestId('violation').filter({ hasText: 'ui::view → core::logic' }).count(), 0);
    const { rules } = await pageRules(page);
    assert.deepEqual(rules.map((r) => [r.from, r.to]), [
      [{ layer: 'back' }, { layer: 'back' }],
      [{ layer: 'front' }, { layer: 'back' }],
    ]);

    // The same rule again is refused with a notice.
    await page.getByTestId('rule-from').selectOption('front');
    await page.getByTestId('rule-to').selectOption('back');
    await page.getByTestId('add-rule').click();
    await page.getByRole('status').filter({ hasText: 'Rule front → back already exists' }).waitFor();
    assert.equal((await pageRules(page)).rules.length, 2);

    // A new name changes the layer only; deleting a layer takes its rules along.
    await page.getByTestId('layer').nth(1).getByRole('button', { name: 'Rename' }).click();
    await page.getByLabel('New name').fill('base');
    await rerun(page, () => page.getByTestId('layer').nth(1).getByRole('button', { name: 'Rename' }).click());
    let state = await pageRules(page);
    assert.deepEqual(state.layers.map((l) => l.name), ['front', 'base']);
    assert.deepEqual(state.rules.map((r) => [r.from.layer, r.to.layer]), [['back', 'back'], ['front', 'back']]);
    await rerun(page, () => page.getByTestId('layer').nth(0).getByRole('button', { name: 'Delete' }).click());
    state = await pageRules(page);
    assert.deepEqual(state.layers.map((l) => l.name), ['base']);
    assert.deepEqual(state.rules.map((r) => [r.from.layer, r.to.layer]), [['back', 'back']]);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('a template replaces groups and rules and keeps the layout', async () => {
  const ws = threeTiers();
  ws.write(
    'quillmesh.yaml',
    [
      'layers:',
      '  - name: Old',
      '    workspace_paths: [[ui]]',
      'rules:',
      '  - from: { layer: Old }',
      '    to: { layer: Old }',
      'layout:',
      '  nodes:',
      '    Domain: { x: 10, y: 20, width: 300 }',
      '',
    ].join('\n'),
  );
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    await openPanel(page, 'Rules', 'rules-panel');
    assert.equal(await page.getByTestId('layer-paths').innerText(), '1 path');
    // A rename box left open goes with its group: it must not rename the template's first group.
    await page.getByTestId('layer').nth(0).getByRole('button', { name: 'Rename' }).click();
    await page.getByLabel('New name').fill('Renamed');
    await rerun(page, () => page.getByTestId('templates').selectOption('Hexagonal'));
    assert.equal(await page.getByLabel('New name').count(), 0);
    const config = await page.evaluate(() => window.__qm_app.config);
    assert.deepEqual(config.layers, [
      { name: 'Adapters', description: 'UI, DB, APIs — implement the ports', workspace_paths: [] },
      { name: 'Application', description: 'Use cases and ports (interfaces)', workspace_paths: [] },
      { name: 'Domain', description: 'Pure business logic, entities', workspace_paths: [] },
    ]);
    assert.deepEqual(
      config.rules.map((r) => [r.from.layer, r.to.layer, r.description]),
      [
        ['Adapters', 'Application', 'Adapters → Application'],
        ['Adapters', 'Domain', 'Adapters → Domain'],
        ['Application', 'Application', 'Application → Application'],
        ['Application', 'Domain', 'Application → Domain'],
        ['Domain', 'Domain', 'Domain → Domain'],
      ],
    );
    assert.deepEqual(config.layout, { nodes: { Domain: { x: 10, y: 20, width: 300 } } });

    // The layer diagram: saved position for Domain, defaults for the others, one edge per rule.
    const diagram = page.getByTestId('layer-diagram');
    const rects = await diagram.locator('g[data-id] rect').evaluateAll((els) =>
      els.map((r) => [r.parentElement.dataset.id, ...['x', 'y', 'width', 'height'].map((a) => Number(r.getAttribute(a)))]),
    );
    assert.deepEqual(rects, [
      ['layer-1', 250, 50, 220, 200],
      ['layer-2', 250, 300, 220, 200],
      ['layer-3', 10, 20, 300, 200],
    ]);
    const edges = await diagram.locator('[data-id^="layer-"]:not(g)').evaluateAll((els) => els.map((e) => e.dataset.id));
    assert.deepEqual(edges, ['layer-1-layer-2', 'layer-1-layer-3', 'layer-2-layer-2', 'layer-2-layer-3', 'layer-3-layer-3']);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('"Suggest layers" asks before replacing rules, applies the suggestion and says so', async () => {
  const ws = threeTiers()
    .crate('left', { m: ['use right::m::M;', 'use util::text::T;'] })
    .crate('right', { m: ['use left::m::M;'] });
  ws.write('quillmesh.yaml', 'layers:\n  - name: Mine\nrules:\n  - from: { layer: Mine }\n    to: { layer: Mine }\n');
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    await openPanel(page, 'Rules', 'rules-panel');
    const expected = await page.evaluate(async () =>
      JSON.parse(await window.__qm_app.api.suggest_layers_wasm(JSON.stringify(window.__qm_app.workspace), JSON.stringify(window.__qm_app.config))),
    );
    assert.equal(expected.status, 'suggested');
    assert.ok(expected.cycles.length >= 1);

    await page.getByTestId('suggest-layers').click();
    const confirm = page.getByTestId('confirm-suggestion');
    assert.match(await confirm.innerText(), /^Replace the current groups & rules with the suggested layering\?/);
    await rerun(page, () => confirm.getByRole('button', { name: 'Replace' }).click());
    assert.equal(
      await page.getByTestId('suggestion-message').innerText(),
      `Applied ${expected.layers.length} suggested layers — ${expected.cycles.length} cycle group(s) share a layer`,
    );
    const state = await pageRules(page);
    assert.deepEqual(state.layers, expected.layers);
    assert.deepEqual(state.rules, expected.rules);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

// Names that YAML would misread if written plainly.
const AWKWARD = ['a: b', '#hash', 'say "hi"', '- dash', '&anchor', '*alias', 'true', 'null', '123', ' padded ', '', 'back\\slash', 'x #y', '~'];

test('the copied YAML and JSON read back through read-config as the rules in the page', async () => {
  const ws = threeTiers();
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    await openPanel(page, 'Rules', 'rules-panel');
    const text = async (format) => {
      await page.getByTestId('copy-format').selectOption(format);
      return page.getByTestId('config-text').textContent();
    };
    assert.equal(await text('json'), '// No layers or rules defined yet\n// Add layers and connect them to generate rules');
    assert.equal(await text('yaml'), '# No layers or rules defined yet\n# Add layers and connect them to generate rules');

    const config = {
      layers: AWKWARD.map((name, i) => ({
        name,
        ...(i % 2 ? { description: AWKWARD[(i + 3) % AWKWARD.length] } : {}),
        workspace_paths: i % 3 ? [[name, 'm: x'], ['ui']] : [],
      })),
      rules: AWKWARD.map((name, i) => ({
        from: i % 2 ? { layer: name } : { workspace_path: [name, '"q"'] },
        to: i % 3 ? { layer: AWKWARD[(i + 1) % AWKWARD.length], workspace_path: ['core'] } : {},
        ...(i % 2 ? {} : { description: name }),
      })),
      layout: { nodes: Object.fromEntries(AWKWARD.slice(0, 6).map((n, i) => [n, { x: 3 - 2 * i, y: i * 10, ...(i % 2 ? { width: 5, height: 7 } : {}) }])) },
    };
    await rerun(page, () => page.evaluate((c) => window.__qm_app.setConfig(c), config));

    const expected = {
      layers: config.layers.map(({ workspace_paths, ...l }) => (workspace_paths.length ? { ...l, workspace_paths } : l)),
      rules: config.rules,
      layout: config.layout,
    };
    for (const [format, file] of [['yaml', 'quillmesh.yaml'], ['json', 'quillmesh.json']]) {
      const copied = await text(format);
      ws.write(file, copied);
      const read = JSON.parse(ws.run(['read-config']));
      assert.deepEqual(read, expected, `${format}:\n${copied}`);
      rmSync(join(ws.dir, file));
    }
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});

test('rule-edit mode marks the graph shown, whichever view it is, and gives back the one it leaves', async () => {
  const ws = threeTiers();
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    await openPanel(page, 'Rules', 'rules-panel');
    await page.evaluate(() => {
      window.__qm_first = window.__qm_cy;
    });
    await page.getByTestId('rule-edit-mode').check();
    // Per canvas (the one shown and the first one): blocks marked and held in place, of all.
    const marks = () =>
      page.evaluate(() =>
        [window.__qm_cy, window.__qm_first].map((cy) => {
          const nodes = cy.nodes();
          return [nodes.filter((n) => n.hasClass('qm-rule-handle')).length, nodes.filter((n) => !n.grabbable()).length, nodes.length];
        }),
      );
    await page.waitForFunction(() => window.__qm_cy.nodes('.qm-rule-handle').length > 0);
    assert.deepEqual(await marks(), [[3, 3, 3], [3, 3, 3]]);
    // Another view: drawn on a canvas of its own.
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(1)));
    const [shown, first] = await marks();
    assert.ok(shown[2] > 3 && shown[0] === shown[2] && shown[1] === shown[2], JSON.stringify(shown));
    assert.deepEqual(first, [0, 0, 3]);
    // Back to the first view, shown again on its canvas: a drag draws one rule.
    await rerun(page, () => page.evaluate(() => window.__qm_app.setDepth(0)));
    assert.equal(await page.evaluate(() => window.__qm_cy === window.__qm_first), true);
    assert.deepEqual((await marks())[0], [3, 3, 3]);
    const before = await page.evaluate(() => window.__qm_app.config?.rules?.length ?? 0);
    await rerun(page, () =>
      page.evaluate(() => {
        const cy = window.__qm_cy;
        const byName = (name) => cy.nodes().filter((n) => n.data('name') === name);
        byName('ui').emit('tapstart');
        byName('util').emit('tapend');
      }),
    );
    assert.equal(await page.evaluate(() => window.__qm_app.config.rules.length), before + 1);
    // Leaving the mode gives the graph shown back too.
    await page.getByTestId('rule-edit-mode').uncheck();
    assert.deepEqual(await marks(), [[0, 0, 3], [0, 0, 3]]);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});
