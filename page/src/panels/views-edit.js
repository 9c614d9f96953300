// Editing the configuration's saved views from the views panel. Like every edit of this
// page they live in memory only; the application keeps which view is active and the
// unsaved states left behind in views.
import { viewFromState } from '../lib/views.js';

function savedViews(config) {
  return Array.isArray(config?.views) ? config.views : [];
}

function withViews(config, views) {
  return { ...(config ?? {}), views };
}

/** Saves the current state as a new view; an empty name becomes "View " and the new count. */
export function saveView(app, name) {
  const saved = savedViews(app.config);
  const n = name.trim() || `View ${saved.length + 1}`;
  if (app.views.some((v) => v.name === n)) return { error: `A view named ${n} already exists` };
  app.setConfig(withViews(app.config, [...saved, { name: n, config: viewFromState(app.view) }]));
  // Activating it keeps any unsaved change of the view being left with that view.
  app.activateView(n);
  return { name: n };
}

function dropModified(app, name) {
  if (!app.modifiedViews.has(name)) return;
  const m = new Map(app.modifiedViews);
  m.delete(name);
  app.modifiedViews = m;
}

export function updateView(app, name) {
  app.setConfig(withViews(app.config, savedViews(app.config).map((v) => (v.name === name ? { ...v, config: viewFromState(app.view) } : v))));
  dropModified(app, name);
}

export function renameView(app, name, newName) {
  const n = newName.trim();
  if (!n) return { error: 'A view needs a name' };
  if (n !== name && app.views.some((v) => v.name === n)) return { error: `A view named ${n} already exists` };
  app.setConfig(withViews(app.config, savedViews(app.config).map((v) => (v.name === name ? { ...v, name: n } : v))));
  if (app.modifiedViews.has(name)) {
    const m = new Map(app.modifiedViews);
    m.set(n, m.get(name));
    m.delete(name);
    app.modifiedViews = m;
  }
  if (app.activeView === name) app.activeView = n;
  return { name: n };
}

export function deleteView(app, name) {
  app.setConfig(withViews(app.config, savedViews(app.config).filter((v) => v.name !== name)));
  dropModified(app, name);
  if (app.activeView === name) app.activeView = null;
}
