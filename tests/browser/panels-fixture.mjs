// Workspaces for the panel tests: small Cargo workspaces built crate by crate on top of
// the shared fixture helpers, turned into pages by the real executable.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { tempDir, writeFiles, run, scanPage, changesPage, git } from './fixtures.mjs';

export class Workspace {
  constructor() {
    const { dir, remove } = tempDir('qm-panels-');
    this.dir = dir;
    this.remove = remove;
    mkdirSync(join(dir, 'out'));
    this.write('Cargo.toml', '[workspace]\nmembers = ["crates/*"]\n');
  }
  write(rel, text) {
    writeFiles(this.dir, { [rel]: text });
  }
  /** One crate: `modules` maps a module name to the lines of its file; lib.rs declares them all. */
  crate(name, modules = {}) {
    const files = {
      [`crates/${name}/Cargo.toml`]: `[package]\nname = "${name}"\nversion = "0.1.0"\n`,
      [`crates/${name}/src/lib.rs`]: [...Object.keys(modules).map((m) => `pub mod ${m};`), 'pub struct Root;', ''].join('\n'),
    };
    for (const [m, lines] of Object.entries(modules)) {
      files[`crates/${name}/src/${m}.rs`] = [...lines, `pub struct ${m.toUpperCase()};`, ''].join('\n');
    }
    writeFiles(this.dir, files);
    return this;
  }
  /** Runs the executable on the workspace and returns its standard output. */
  run(args) {
    return run(['-q', '-p', this.dir, ...args]).stdout;
  }
  git(args) {
    git(this.dir, ...args);
  }
  scanPage() {
    return scanPage(this.dir, join(this.dir, 'out', 'scan.html'));
  }
  changesPage() {
    return changesPage(this.dir, join(this.dir, 'out', 'changes.html'));
  }
}

/** Opens a panel from the navigation rail and waits for it; a first-time help note is dismissed. */
export async function openPanel(page, label, testid) {
  const tab = page.locator(`[role="tablist"][aria-label="Panels"] button[title="${label}"]`);
  // The rail closes the panel that is already open: click only to open.
  if ((await tab.getAttribute('aria-selected')) !== 'true') await tab.click();
  await page.getByTestId(testid).waitFor();
  const gotIt = page.getByRole('button', { name: 'Got it' });
  if (await gotIt.count()) await gotIt.click();
}

/** The rule set as the page holds it. */
export async function pageRules(page) {
  return page.evaluate(() => ({ layers: window.__qm_app.layers, rules: window.__qm_app.rules }));
}
