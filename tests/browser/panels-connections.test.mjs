// Connections panel: a block's rules, neighbours and blast radius from the module's
// block context.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './browser.mjs';
import { Workspace } from './panels-fixture.mjs';

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

test('connections of a block: layer, allowed sides, neighbours and blast radius', async () => {
  const ws = new Workspace()
    .crate('ui', { view: ['use core::logic::L;'] })
    .crate('api', { routes: ['use core::logic::L;', 'use core::logic::Other;'] })
    .crate('core', { logic: ['use util::text::T;'] })
    .crate('util', { text: [] });
  ws.write(
    'quillmesh.yaml',
    'layers:\n  - name: top\n    workspace_paths: [[ui], [api]]\n  - name: base\n    workspace_paths: [[core]]\n' +
      'rules:\n  - from: { layer: top }\n    to: { layer: base }\n',
  );
  try {
    const { page, problems } = await openPage(browser, ws.scanPage());
    const open = async (path, mode = 'all') => {
      await page.evaluate(([p, m]) => window.__qm_app.openConnections(p, m), [path, mode]);
      const panel = page.getByTestId('connections-panel');
      await panel.waitFor();
      const gotIt = page.getByRole('button', { name: 'Got it' });
      if (await gotIt.count()) await gotIt.click();
      return panel;
    };

    let panel = await open(['core']);
    assert.equal(await panel.locator('h2').innerText(), 'Connections: core');
    assert.equal(await page.getByTestId('context-layer').innerText(), 'Layer: base');
    assert.equal(await page.getByTestId('context-cycle').innerText(), 'Not in a cycle');
    const rules = await page.getByTestId('context-rules').innerText();
    assert.match(rules, /May depend on:\n—\nMay be depended on by:\ntop \(.+\)/);
    const outgoing = await page.getByTestId('context-outgoing').innerText();
    assert.match(outgoing, /^Depends on \(1\)\nutil\S*\s+1$/);
    const incoming = await page.getByTestId('context-incoming').innerText();
    assert.match(incoming, /^Used by \(2\)\napi\S*\s+2\nui\S*\s+1$/);
    const blast = page.getByTestId('blast-radius');
    assert.equal(await blast.locator('summary').innerText(), 'Blast radius: 2 transitive dependents');
    await blast.locator('summary').click();
    assert.deepEqual((await blast.locator('li').allInnerTexts()).map((t) => t.split('::')[0]).sort(), ['api', 'ui']);

    // Incoming only: the outgoing list goes; the graph highlights the incoming edges.
    panel = await open(['core'], 'incoming');
    assert.equal(await page.getByTestId('context-outgoing').count(), 0);
    await page.waitForFunction(() => window.__qm_cy.edges('.qm-highlight').length === 2);

    panel = await open(['util']);
    assert.equal(await page.getByTestId('blast-radius').locator('summary').innerText(), 'Blast radius: 3 transitive dependents');
    assert.equal(await page.getByTestId('context-layer').innerText(), 'No layer');

    panel = await open(['ui']);
    assert.match(await page.getByTestId('context-incoming').innerText(), /Used by \(0\)\n+Nothing depends on this block directly\./);
    const none = page.getByTestId('blast-radius');
    assert.equal(await none.locator('summary').innerText(), 'Blast radius: 0 transitive dependents');
    await none.locator('summary').click();
    assert.match(await none.innerText(), /Changing this block affects nothing else\./);
    assert.deepEqual(problems, []);
  } finally {
    ws.remove();
  }
});
