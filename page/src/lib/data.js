// Reads the data the executable wrote into the page and decides what the page shows.
import { languageDisplayName } from './languages.js';

export const TITLE_GRAPH = 'QuillMesh — dependency graph';

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

/** Parses the data element's text; anything that is not a JSON object is "no data". */
export function parsePageData(text) {
  if (typeof text !== 'string' || text.trim() === '') return null;
  try {
    const data = JSON.parse(text);
    return isObject(data) ? data : null;
  } catch {
    return null;
  }
}

function isWorkspace(w) {
  return isObject(w) && Array.isArray(w.roots);
}

/** Group blocks: two or more roots, all of kind Workspace with an empty path. */
export function workspaceGroups(workspace) {
  const roots = workspace.roots;
  if (roots.length < 2) return null;
  return roots.every((r) => r && r.kind === 'Workspace' && (r.path ?? '') === '') ? roots : null;
}

function withTopIgnorePaths(section, config) {
  const out = { ...section };
  if (Array.isArray(config.ignore_paths)) out.ignore_paths = [...config.ignore_paths];
  else delete out.ignore_paths;
  return out;
}

function section(config, name) {
  if (!config || !isObject(config.workspaces) || !Object.hasOwn(config.workspaces, name)) return null;
  const s = config.workspaces[name];
  return isObject(s) ? withTopIgnorePaths(s, config) : null;
}

function hasItems(list) {
  return Array.isArray(list) && list.length > 0;
}

/** The rule set of an ungrouped workspace: the whole file, or the language's section when the top level is empty. */
export function configForLanguage(config, language) {
  if (!config) return null;
  if (!hasItems(config.layers) && !hasItems(config.rules)) {
    const s = section(config, language);
    if (s) return s;
  }
  return config;
}

function firstSegment(qualifiedName) {
  const i = qualifiedName.indexOf('::');
  return i < 0 ? qualifiedName : qualifiedName.slice(0, i);
}

function restrictDiff(diff, groupName) {
  const root = (diff.union?.roots ?? []).find((r) => r.name === groupName);
  if (!root) return null;
  const packages = new Set((root.children ?? []).map((c) => c.name));
  const nodeStatus = {};
  for (const [k, v] of Object.entries(diff.node_status ?? {})) {
    if (packages.has(firstSegment(k))) nodeStatus[k] = v;
  }
  const edgeStatus = {};
  for (const [k, v] of Object.entries(diff.edge_status ?? {})) {
    const source = k.split('=>')[0];
    if (packages.has(firstSegment(source))) edgeStatus[k] = v;
  }
  return { union: { roots: [root] }, node_status: nodeStatus, edge_status: edgeStatus };
}

/**
 * Everything the page needs from its data: null when there is nothing to show, else
 * { review, label, tabs: [{ group, name, label, workspace, language, config, diff }] }.
 * Without groups there is one tab whose label is null and whose group is -1; else
 * `group` is the index of the tab's group among the shown workspace's roots.
 */
export function readPage(data) {
  if (!data) return null;
  const review = isObject(data.diff);
  const workspace = review ? data.diff.union : data.workspace;
  if (!isWorkspace(workspace)) return null;
  const config = isObject(data.config) ? data.config : null;
  const label = review && typeof data.label === 'string' ? data.label : null;
  const diff = review
    ? { union: workspace, node_status: data.diff.node_status ?? {}, edge_status: data.diff.edge_status ?? {} }
    : null;

  const groups = workspaceGroups(workspace);
  if (!groups) {
    const language = workspace.roots[0]?.language ?? 'rust';
    return {
      review,
      label,
      tabs: [{ group: -1, name: null, label: null, workspace, language, config: configForLanguage(config, language), diff }],
    };
  }
  const tabs = groups.map((g, group) => {
    const language = g.language ?? g.name;
    return {
      group,
      name: g.name,
      label: languageDisplayName(g.name),
      workspace: { roots: g.children ?? [] },
      language,
      config: section(config, g.name),
      diff: review ? restrictDiff(data.diff, g.name) : null,
    };
  });
  return { review, label, tabs };
}

/** The text of the page's own data element; empty when the element is missing. */
export function pageDataText(doc) {
  const el = doc.getElementById('qm-data');
  return el ? el.textContent : '';
}

/** Reads the page's data (its text when already taken) and sets the title; null when there is no data. */
export function loadPage(doc, text = pageDataText(doc)) {
  const data = parsePageData(text);
  if (data && Object.hasOwn(data, 'workspace')) doc.title = TITLE_GRAPH;
  return readPage(data);
}

/** Paths of every changed block and of both ends of every changed edge. */
export function changedPaths(diff) {
  const out = [];
  if (!diff) return out;
  for (const [k, v] of Object.entries(diff.node_status ?? {})) {
    if (v !== 'unchanged') out.push(k.split('::'));
  }
  for (const [k, v] of Object.entries(diff.edge_status ?? {})) {
    if (v === 'unchanged') continue;
    for (const end of k.split('=>')) out.push(end.split('::'));
  }
  return out;
}
