// The rule set as the rules panel edits it: layers, rules and the editor layout, plus
// the texts the panel copies to the clipboard. Every function returns a new
// configuration; nothing is changed in place.

export const TEMPLATES = [
  {
    name: 'Layered',
    layers: [
      ['Presentation', 'UI, views, controllers'],
      ['Application', 'Use cases, domain logic, services'],
      ['Infrastructure', 'DB, external services'],
    ],
    rules: [
      ['Presentation', 'Application'],
      ['Application', 'Application'],
      ['Application', 'Infrastructure'],
    ],
  },
  {
    name: 'Hexagonal',
    layers: [
      ['Adapters', 'UI, DB, APIs — implement the ports'],
      ['Application', 'Use cases and ports (interfaces)'],
      ['Domain', 'Pure business logic, entities'],
    ],
    rules: [
      ['Adapters', 'Application'],
      ['Adapters', 'Domain'],
      ['Application', 'Application'],
      ['Application', 'Domain'],
      ['Domain', 'Domain'],
    ],
  },
  {
    name: 'Clean',
    layers: [
      ['Frameworks & Drivers', 'DB, web, UI, external'],
      ['Interface Adapters', 'Controllers, gateways, presenters'],
      ['Use Cases', 'Application business rules'],
      ['Entities', 'Enterprise business rules'],
    ],
    rules: [
      ['Frameworks & Drivers', 'Interface Adapters'],
      ['Interface Adapters', 'Use Cases'],
      ['Use Cases', 'Entities'],
    ],
  },
];

function copy(v) {
  return v === null || v === undefined ? v : JSON.parse(JSON.stringify(v));
}

function base(config) {
  const c = copy(config) ?? {};
  c.layers = Array.isArray(c.layers) ? c.layers : [];
  c.rules = Array.isArray(c.rules) ? c.rules : [];
  return c;
}

const samePath = (a, b) => Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((s, i) => s === b[i]);

/** A selector as the user reads it: the layer name, else the path joined by "::". */
export function selectorLabel(selector) {
  if (!selector) return '';
  if (selector.layer !== undefined && selector.layer !== null) return selector.layer;
  if (Array.isArray(selector.workspace_path)) return selector.workspace_path.join('::');
  return '';
}

export function sameSelector(a, b) {
  const la = a?.layer ?? null;
  const lb = b?.layer ?? null;
  const pa = a?.workspace_path ?? null;
  const pb = b?.workspace_path ?? null;
  return la === lb && (pa === null ? pb === null : samePath(pa, pb));
}

export function findRule(config, from, to) {
  return (config?.rules ?? []).find((r) => sameSelector(r.from, from) && sameSelector(r.to, to)) ?? null;
}

export function duplicateRuleNotice(from, to) {
  return `Rule ${selectorLabel(from)} → ${selectorLabel(to)} already exists`;
}

/** Adds a rule; returns { config } or { error } when the same rule is already there. */
export function addRule(config, from, to, description) {
  if (findRule(config, from, to)) return { error: duplicateRuleNotice(from, to) };
  const c = base(config);
  const rule = { from: copy(from), to: copy(to) };
  if (description) rule.description = description;
  c.rules.push(rule);
  return { config: c };
}

export function removeRule(config, index) {
  const c = base(config);
  c.rules.splice(index, 1);
  return c;
}

/** Creates a layer; returns { config } or { error } for an empty or taken name. */
export function createLayer(config, name, description) {
  const n = (name ?? '').trim();
  if (!n) return { error: 'A group needs a name' };
  const c = base(config);
  if (c.layers.some((l) => l.name === n)) return { error: `A group named ${n} already exists` };
  const layer = { name: n };
  if (description) layer.description = description;
  layer.workspace_paths = [];
  c.layers.push(layer);
  return { config: c };
}

/**
 * Gives a layer a new name. Only the layer changes: rules keep the name they hold,
 * and so does the layout entry, so a rename never rewrites what the user wrote elsewhere.
 */
export function renameLayer(config, index, name) {
  const n = (name ?? '').trim();
  const c = base(config);
  if (!n || !c.layers[index]) return { error: 'A group needs a name' };
  if (c.layers.some((l, i) => i !== index && l.name === n)) return { error: `A group named ${n} already exists` };
  c.layers[index].name = n;
  return { config: c };
}

/** Replaces layers and rules with a template's; the layout stays as it is. */
export function applyTemplate(config, template) {
  const c = base(config);
  c.layers = template.layers.map(([name, description]) => ({ name, description, workspace_paths: [] }));
  c.rules = template.rules.map(([from, to]) => ({ from: { layer: from }, to: { layer: to }, description: `${from} → ${to}` }));
  return c;
}

/** Replaces layers and rules with a layer suggestion's. */
export function applySuggestion(config, suggestion) {
  const c = base(config);
  c.layers = copy(suggestion.layers ?? []);
  c.rules = copy(suggestion.rules ?? []);
  return c;
}

export function suggestionNotice(suggestion) {
  const layers = (suggestion.layers ?? []).length;
  const cycles = (suggestion.cycles ?? []).length;
  let text = `Applied ${layers} suggested layers`;
  if (cycles > 0) text += ` — ${cycles} cycle group(s) share a layer`;
  return text;
}

// ---- copy as JSON / YAML ---------------------------------------------------------

const EMPTY_JSON = '// No layers or rules defined yet\n// Add layers and connect them to generate rules';
const EMPTY_YAML = '# No layers or rules defined yet\n# Add layers and connect them to generate rules';

function layoutNodes(config) {
  const nodes = config?.layout?.nodes;
  return nodes && typeof nodes === 'object' && !Array.isArray(nodes) ? nodes : {};
}

function selectorJson(s) {
  const out = {};
  if (s?.layer !== undefined && s?.layer !== null) out.layer = s.layer;
  if (Array.isArray(s?.workspace_path)) out.workspace_path = [...s.workspace_path];
  return out;
}

function layerJson(l) {
  const out = { name: l.name };
  if (l.description !== undefined && l.description !== null) out.description = l.description;
  if (Array.isArray(l.workspace_paths) && l.workspace_paths.length) out.workspace_paths = copy(l.workspace_paths);
  return out;
}

function nodeJson(n) {
  const out = { x: n.x, y: n.y };
  if (n.width !== undefined && n.width !== null) out.width = n.width;
  if (n.height !== undefined && n.height !== null) out.height = n.height;
  return out;
}

export function configJsonText(config) {
  const layers = config?.layers ?? [];
  const rules = config?.rules ?? [];
  if (!layers.length && !rules.length) return EMPTY_JSON;
  const out = {};
  if (layers.length) out.layers = layers.map(layerJson);
  out.rules = rules.map((r) => {
    const rule = { from: selectorJson(r.from), to: selectorJson(r.to) };
    if (r.description !== undefined && r.description !== null) rule.description = r.description;
    return rule;
  });
  const nodes = layoutNodes(config);
  if (Object.keys(nodes).length) {
    out.layout = { nodes: Object.fromEntries(Object.entries(nodes).map(([k, v]) => [k, nodeJson(v)])) };
  }
  return JSON.stringify(out, null, 2);
}

const YAML_WORDS = new Set(['true', 'false', 'null', 'yes', 'no', 'on', 'off', 'y', 'n', '~']);

/**
 * A scalar for the copied YAML: plain when it can only read back as the same text,
 * else double-quoted. Names such as "a: b", "#x", "- x", "&x", "*x", "true", "null",
 * "123", " padded " or "" would otherwise change meaning or fail to read.
 */
export function yamlScalar(text) {
  const s = String(text);
  const plain =
    /^[A-Za-z_][A-Za-z0-9_ ./()-]*$/.test(s) && !/\s$/.test(s) && !YAML_WORDS.has(s.toLowerCase());
  return plain ? s : yamlQuoted(s);
}

/** A double-quoted YAML scalar; JSON's escapes are a subset of YAML's. */
export function yamlQuoted(text) {
  return JSON.stringify(String(text)).replace(/[\u007f-\u009f\u2028\u2029\ufeff]/g, (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
}

function yamlPath(path) {
  return '[' + path.map(yamlQuoted).join(', ') + ']';
}

export function configYamlText(config) {
  const layers = config?.layers ?? [];
  const rules = config?.rules ?? [];
  const nodes = layoutNodes(config);
  const lines = [];
  if (layers.length) {
    lines.push('layers:');
    for (const l of layers) {
      lines.push('  - name: ' + yamlScalar(l.name));
      if (l.description !== undefined && l.description !== null) lines.push('    description: ' + yamlScalar(l.description));
      if (Array.isArray(l.workspace_paths) && l.workspace_paths.length) {
        lines.push('    workspace_paths:');
        for (const p of l.workspace_paths) lines.push('      - ' + yamlPath(p));
      }
    }
  }
  if (rules.length) {
    if (lines.length) lines.push('');
    lines.push('rules:');
    const side = (s) => {
      if (s?.layer !== undefined && s?.layer !== null) lines.push('      layer: ' + yamlScalar(s.layer));
      if (Array.isArray(s?.workspace_path)) lines.push('      workspace_path: ' + yamlPath(s.workspace_path));
    };
    for (const r of rules) {
      lines.push('  - from:');
      side(r.from);
      lines.push('    to:');
      side(r.to);
      if (r.description !== undefined && r.description !== null) lines.push('    description: ' + yamlScalar(r.description));
    }
  }
  const ids = Object.keys(nodes);
  if (ids.length) {
    if (lines.length) lines.push('');
    lines.push('layout:');
    lines.push('  nodes:');
    for (const id of ids) {
      const n = nodes[id];
      lines.push('    ' + yamlScalar(id) + ':');
      lines.push('      x: ' + n.x);
      lines.push('      y: ' + n.y);
      if (n.width !== undefined && n.width !== null) lines.push('      width: ' + n.width);
      if (n.height !== undefined && n.height !== null) lines.push('      height: ' + n.height);
    }
  }
  if (!lines.length) return EMPTY_YAML;
  return lines.join('\n');
}

// ---- the rule editor's layer diagram -------------------------------------------

/** Nodes and edges of the layer diagram drawn in the rules panel. */
export function layerDiagram(config) {
  const layers = config?.layers ?? [];
  const nodes = layoutNodes(config);
  const idOf = new Map();
  const diagramNodes = layers.map((l, i) => {
    const id = `layer-${i + 1}`;
    if (!idOf.has(l.name)) idOf.set(l.name, id);
    const saved = Object.hasOwn(nodes, l.name) ? nodes[l.name] : null;
    return {
      id,
      name: l.name,
      x: saved ? saved.x : 250,
      y: saved ? saved.y : 50 + 250 * i,
      width: saved?.width ?? 220,
      height: saved?.height ?? 200,
    };
  });
  const edges = [];
  const seen = new Set();
  for (const r of config?.rules ?? []) {
    const s = r.from?.layer != null ? idOf.get(r.from.layer) : undefined;
    const t = r.to?.layer != null ? idOf.get(r.to.layer) : undefined;
    if (!s || !t) continue;
    const id = `${s}-${t}`;
    if (seen.has(id)) continue;
    seen.add(id);
    edges.push({ id, source: s, target: t, sourceHandle: 'bottom', targetHandle: 'top' });
  }
  return { nodes: diagramNodes, edges };
}
