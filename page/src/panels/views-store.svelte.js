// The views of the open tab: the built-in ones, the configuration's and those saved in
// this page. Edits live in memory only, like every edit of this page.
import { builtinViews, viewFromState, stateFromView, statesDiffer } from './views-model.js';

class ViewsOfTab {
  saved = $state([]);
  constructor(saved) {
    this.saved = saved;
  }
  /** Index into the full list (built-in first) of the view in use, or null. */
  active = $state(null);
  /** Unsaved states left behind in views, by view name. */
  modified = $state({});
}

const stores = new WeakMap();

export function viewsOf(app) {
  if (!stores.has(app)) stores.set(app, new Map());
  const byTab = stores.get(app);
  if (!byTab.has(app.tabIndex)) {
    const saved = (Array.isArray(app.config?.views) ? app.config.views : []).map((v) => ({ name: v.name, config: v.config }));
    byTab.set(app.tabIndex, new ViewsOfTab(saved));
  }
  return byTab.get(app.tabIndex);
}

export function allViews(app, store) {
  return [...builtinViews(app.workspace, app.tangles ?? []), ...store.saved];
}

export function isModified(app, store, views, i) {
  if (store.modified[views[i].name]) return true;
  if (i !== store.active) return false;
  return statesDiffer(app.view, stateFromView(app.view, views[i].config, app.workspace));
}

export function activate(app, store, views, i) {
  const target = views[i];
  const modified = leave(app, store, views, target);
  const kept = modified[target.name];
  delete modified[target.name];
  store.modified = modified;
  store.active = i;
  app.setView(kept ?? stateFromView(app.view, target.config, app.workspace));
}

/** Keeps the unsaved state of the view being left, if it was changed. */
function leave(app, store, views, next) {
  const current = store.active === null ? null : views[store.active];
  const modified = { ...store.modified };
  if (current && current !== next && statesDiffer(app.view, stateFromView(app.view, current.config, app.workspace))) {
    modified[current.name] = { ...app.view };
  }
  return modified;
}

export function saveNew(app, store, name) {
  const n = name.trim() || `View ${store.saved.length + 1}`;
  store.modified = leave(app, store, allViews(app, store), null);
  store.saved = [...store.saved, { name: n, config: viewFromState(app.view) }];
  store.active = allViews(app, store).length - 1;
  return n;
}

export function update(app, store, views, i) {
  const v = views[i];
  store.saved = store.saved.map((s) => (s === v || s.name === v.name ? { name: s.name, config: viewFromState(app.view) } : s));
  const modified = { ...store.modified };
  delete modified[v.name];
  store.modified = modified;
}

export function rename(store, views, i, name) {
  const v = views[i];
  const modified = { ...store.modified };
  if (modified[v.name]) {
    modified[name] = modified[v.name];
    delete modified[v.name];
  }
  store.modified = modified;
  store.saved = store.saved.map((s) => (s.name === v.name ? { ...s, name } : s));
}

export function remove(store, views, i) {
  const v = views[i];
  store.saved = store.saved.filter((s) => s.name !== v.name);
  if (store.active === i) store.active = null;
  else if (store.active !== null && store.active > i) store.active--;
}
