// Puts the built page into its fixed frame and refuses to pass a page that breaks it.
//
// The executable fills the data element by plain text substitution and the page must
// open from file:// with no network, so the order of the head, the single placeholder
// and the absence of outside resources are checked here on every build.
import { readFileSync, writeFileSync } from 'node:fs';

const file = process.argv[2] ?? 'dist/index.html';
const html = readFileSync(file, 'utf8');
const PLACEHOLDER = '__QM_' + 'DATA__';
const problems = [];

function take(re, what) {
  const all = [...html.matchAll(re)];
  if (all.length !== 1) problems.push(`expected exactly one ${what}, found ${all.length}`);
  return all[0]?.[0] ?? '';
}

function between(open, close, what) {
  const start = html.indexOf(open);
  if (start < 0) {
    problems.push(`missing ${what}`);
    return '';
  }
  const end = html.indexOf(close, start + open.length);
  if (end < 0) {
    problems.push(`unterminated ${what}`);
    return '';
  }
  if (html.indexOf(open, end) >= 0) problems.push(`more than one ${what}`);
  return html.slice(start + open.length, end);
}

const charset = take(/<meta charset="utf-8"\s*\/?>/gi, 'charset meta');
const viewport = take(/<meta name="viewport" content="width=device-width, initial-scale=1"\s*\/?>/g, 'viewport meta');
const title = take(/<title>QuillMesh — structural changes<\/title>/g, 'title');
const comment = take(/<!--[^]*?-->/g, 'head comment');
const data = take(/<script id="qm-data" type="application\/json">[^<]*<\/script>/g, 'data element');
// The three classic scripts and the three packed texts, in the order the page needs
// them: the script making the workers, the layout worker's text and the script sending
// it, in front of the data element; then the analysis worker's script and module and
// the boot script sending them.
const classic = [...html.matchAll(/<script>([^]*?)<\/script>/g)];
if (classic.length !== 3) problems.push(`expected three classic boot scripts, found ${classic.length}`);
const PACKED = ['layout', 'analysis', 'module'];
const packed = Object.fromEntries(
  PACKED.map((name) => {
    const all = [...html.matchAll(new RegExp(`<script type="text/x-quillmesh-packed" id="qm-packed-${name}">([A-Za-z0-9+/=]+)</script>`, 'g'))];
    if (all.length !== 1) problems.push(`expected one packed ${name} text, found ${all.length}`);
    return [name, all[0]];
  }),
);
const dataAt = html.indexOf('<script id="qm-data"');
// The empty script the parser waits for, in a turn in which the workers' threads start.
const YIELD = '<script src="data:text/javascript,"></script>';
const yields = [...html.matchAll(new RegExp(YIELD, 'g'))];
if (yields.length !== 1) problems.push(`expected one empty script to wait for, found ${yields.length}`);
const order = [classic[0], yields[0], packed.layout, classic[1], { index: dataAt }, packed.analysis, packed.module, classic[2]];
if (order.every(Boolean) && !order.every((m, i) => i === 0 || order[i - 1].index < m.index)) {
  problems.push('the boot scripts, packed texts and data element are out of their order');
}
const [startBoot, layoutFeed, boot] = classic.map((m) => m[1]);
const script = between('<script type="module"', '</script>', 'module script');
const style = between('<style', '</style>', 'style element');
const scriptBody = script.slice(script.indexOf('>') + 1);
const styleBody = style.slice(style.indexOf('>') + 1);

if (data !== `<script id="qm-data" type="application/json">${PLACEHOLDER}</script>`) {
  problems.push('the data element must hold only the placeholder');
}
const scripts = html.match(/<script\b/gi) ?? [];
if (scripts.length !== 9) problems.push(`expected nine script elements, found ${scripts.length}`);
if (html.lastIndexOf('<script>') > html.indexOf('<script type="module"')) problems.push('the boot scripts must come before the module script');
if (/<link\b/i.test(html)) problems.push('a link element would load an outside resource');
if (/<\/script/i.test(scriptBody.replace(/<\/script>$/, ''))) problems.push('"</script" inside the application script');

// The page is ASCII throughout: a browser decodes an ASCII page several times faster
// than one holding a single other character, and no script runs before its text is
// decoded. Characters beyond ASCII are written as escapes of their own language, which
// read back as the same characters: \uXXXX in scripts (a pair for those beyond 16
// bits), \XXXXXX in the style sheet, a numeric reference in the markup. An escape
// cannot follow a backslash, which would make it literal text.
function ascii(text, escape, what) {
  return text.replace(/(\\*)([^\x00-\x7f]+)/g, (all, slashes, chars) => {
    if (slashes.length % 2) problems.push(`a backslash before "${chars}" in the ${what}`);
    return slashes + [...chars].map(escape).join('');
  });
}
const hex = (n, width) => n.toString(16).padStart(width, '0');
const jsEscape = (c) => [...Array(c.length).keys()].map((i) => `\\u${hex(c.charCodeAt(i), 4)}`).join('');
const cssEscape = (c) => `\\${hex(c.codePointAt(0), 6)}`;
const htmlEscape = (c) => `&#${c.codePointAt(0)};`;

const page = [
  '<!doctype html>',
  '<html lang="en">',
  '<head>',
  charset,
  viewport,
  ascii(title, htmlEscape, 'title'),
  ascii(comment, htmlEscape, 'head comment'),
  `<script>${ascii(startBoot ?? '', jsEscape, 'first boot script')}</script>`,
  YIELD,
  packed.layout?.[0] ?? '',
  `<script>${ascii(layoutFeed ?? '', jsEscape, 'layout boot script')}</script>`,
  data,
  packed.analysis?.[0] ?? '',
  packed.module?.[0] ?? '',
  `<script>${ascii(boot ?? '', jsEscape, 'boot script')}</script>`,
  // The module is held back: the boot script runs it once the workers run.
  `<script type="text/x-quillmesh-module" id="qm-app">${ascii(scriptBody, jsEscape, 'application script')}</script>`,
  `<style>${ascii(styleBody, cssEscape, 'style sheet')}</style>`,
  '</head>',
  '<body><div id="app"></div></body>',
  '</html>',
  '',
].join('\n');

if (/[^\x00-\x7f]/.test(page)) problems.push('a character beyond ASCII is left in the page');
const placeholders = page.split(PLACEHOLDER).length - 1;
if (placeholders !== 1) problems.push(`the placeholder occurs ${placeholders} times`);

// Anything that makes the browser fetch: element attributes, CSS url()/@import,
// dynamic imports and fetch calls aimed at http(s) or protocol-relative addresses.
const remote = [
  /\b(?:src|href|action|poster|srcset)\s*=\s*["']?\s*(?:https?:)?\/\//i,
  /url\(\s*["']?\s*(?:https?:)?\/\//i,
  /@import\s+(?:url\()?\s*["']?\s*(?:https?:)?\/\//i,
  /\bimport\s*\(\s*["'`](?:https?:)?\/\//i,
  /\bfrom\s*["'`](?:https?:)?\/\//i,
  /\bfetch\s*\(\s*["'`](?:https?:)?\/\//i,
  /new\s+(?:Worker|SharedWorker|WebSocket|EventSource)\s*\(\s*["'`](?:https?:|wss?:)?\/\//i,
];
for (const re of remote) {
  const m = page.match(re);
  if (m) problems.push(`outside resource: ${page.slice(m.index, m.index + 80)}`);
}

if (problems.length) {
  console.error(`${file}: the page frame is broken:\n  ${problems.join('\n  ')}`);
  process.exit(1);
}
writeFileSync(file, page);
console.log(`${file}: frame checked, ${page.length} bytes`);
