// Graphs large enough to exercise the page's limits, shared by the browser suites on
// large views and on the page while it draws.
import { Workspace } from './panels-fixture.mjs';

// Three crates of `modules` modules each, laid out as code is: every module uses one of
// fewer number in its crate (a tree a few levels deep) and its namesake in the next
// crate; the first module of the last crate reaches back to the first crate, so the
// crates form one tangle. With `knot` the modules of a crate use each other in a ring
// and every module of the last crate reaches back, so all modules form one strongly
// connected knot, the slowest kind of graph to lay out.
// At depth 1 the view has 3 * (modules + 2) blocks.
export function wide(modules, { knot = false } = {}) {
  const ws = new Workspace();
  const names = ['alpha', 'beta', 'gamma'];
  names.forEach((name, c) => {
    const mods = {};
    for (let m = 0; m < modules; m++) {
      const up = knot ? (m + 1) % modules : m >> 1;
      const uses = m || knot ? [`use crate::m${up}::M${up};`] : [];
      if (c + 1 < names.length) uses.push(`use ${names[c + 1]}::m${m}::M${m};`);
      else if (m === 0 || knot) uses.push(`use alpha::m${m}::M${m};`);
      mods[`m${m}`] = uses;
    }
    ws.crate(name, mods);
  });
  return ws;
}

/** The blocks and edges the canvas holds. */
export const cyCount = (page) => page.evaluate(() => [window.__qm_cy.nodes().length, window.__qm_cy.edges().length]);
