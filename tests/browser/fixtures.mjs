// Small workspaces written into temporary folders, and pages written for them by the
// real executable.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { ROOT } from './browser.mjs';

export const EXE = process.env.QM_EXE ?? join(ROOT, 'build', 'apps', 'cli', 'quillmesh');

export function tempDir(prefix = 'qm-page-') {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

export function writeFiles(root, files) {
  for (const [name, text] of Object.entries(files)) {
    const file = join(root, name);
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, text);
  }
}

const crate = (name) => `[package]\nname = "${name}"\nversion = "0.1.0"\n`;

/**
 * Three crates: alpha and beta use each other (a tangle), gamma uses alpha although
 * the rules allow only the base layer (alpha, beta) to depend on itself (a violation).
 */
export const TANGLED_RUST = {
  'Cargo.toml': '[workspace]\nmembers = ["alpha", "beta", "gamma"]\n',
  'alpha/Cargo.toml': crate('alpha'),
  'alpha/src/lib.rs': 'pub mod api;\npub mod store;\n',
  'alpha/src/api.rs': 'use beta::api::Thing;\npub fn a() {}\n',
  'alpha/src/store.rs': 'pub fn s() {}\n',
  'beta/Cargo.toml': crate('beta'),
  'beta/src/lib.rs': 'pub mod api;\n',
  'beta/src/api.rs': 'use alpha::store::s;\npub struct Thing;\n',
  'gamma/Cargo.toml': crate('gamma'),
  'gamma/src/lib.rs': 'pub mod ui;\n',
  'gamma/src/ui.rs': 'use alpha::api::a;\n',
  'quillmesh.yaml': [
    'layers:',
    '  - name: top',
    '    workspace_paths:',
    '      - [gamma]',
    '  - name: base',
    '    workspace_paths:',
    '      - [alpha]',
    '      - [beta]',
    'rules:',
    '  - from: { layer: base }',
    '    to: { layer: base }',
    '',
  ].join('\n'),
};

/** One Rust crate and one JavaScript package side by side. */
export const RUST_AND_JAVASCRIPT = {
  'engine/Cargo.toml': crate('engine'),
  'engine/src/lib.rs': 'pub mod core;\n',
  'engine/src/core.rs': 'pub fn run() {}\n',
  'web/package.json': '{"name": "web"}\n',
  'web/src/index.js': "import { x } from './util.js';\n",
  'web/src/util.js': 'export const x = 1;\n',
};

export function run(args, options = {}) {
  const r = spawnSync(EXE, args, { encoding: 'utf8', ...options });
  if (r.status !== 0) throw new Error(`quillmesh ${args.join(' ')} exited with ${r.status}:\n${r.stderr}`);
  return r;
}

/** `scan --html` for a workspace folder; returns the page file. */
export function scanPage(workspace, out) {
  run(['-q', '-p', workspace, 'scan', '--html', '-o', out]);
  return out;
}

/** `changes --html` in a git repository; returns the page file. */
export function changesPage(repo, out, args = []) {
  run(['-q', '-p', repo, 'changes', ...args, '--html', '-o', out]);
  return out;
}

export function git(repo, ...args) {
  execFileSync('git', ['-C', repo, ...args], {
    stdio: 'pipe',
    env: {
      ...process.env,
      GIT_AUTHOR_NAME: 't',
      GIT_AUTHOR_EMAIL: 't@example.org',
      GIT_COMMITTER_NAME: 't',
      GIT_COMMITTER_EMAIL: 't@example.org',
      GIT_CONFIG_NOSYSTEM: '1',
      HOME: repo,
    },
  });
}

/** Replaces the content of a page's data element, as a damaged or hand-edited page would hold. */
export function replaceData(file, text) {
  const html = readFileSync(file, 'utf8');
  const open = '<script id="qm-data" type="application/json">';
  const start = html.indexOf(open) + open.length;
  const end = html.indexOf('</script>', start);
  writeFileSync(file, html.slice(0, start) + text + html.slice(end));
}
