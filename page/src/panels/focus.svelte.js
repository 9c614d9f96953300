// An entry a panel shows in the graph: a click on it opens the blocks it lies in where
// they are closed, highlights it, and zooms to it once the graph shows it. When the
// graph shows it already, nothing is analysed or laid out again: the view only moves.
// When the view it lies in is too large to draw, a smaller view that holds it is opened.
import { untrack } from 'svelte';
import { highlight, zoomToHighlight } from './highlight.js';

/**
 * Call while a panel is set up, with its `app` prop as a function. `show(marks, paths)` picks an entry: `marks` are what
 * to highlight (see highlight), `paths` the blocks (lists of names) it lies in or
 * consists of. The highlight is put back after every later graph run, as long as the
 * entry stays picked; the zoom happens once, by `zoom(marks, canvas)` (zoomToHighlight
 * unless given; `canvas` null for the one shown), whose answer `seen` keeps. After each
 * later graph run, `seen` is what `look(marks, canvas)` reads of the graph drawn then,
 * whose view is not moved for the entry: null when it draws nothing of the entry. Then
 * `seen` is { shown: 0, outside: 0, closed: the number of paths } where the blocks the
 * entry lies in are closed, so that picking it again would open them (app.revealOpens),
 * and null otherwise (its blocks hidden, say, or the view too large to draw).
 *
 * The picked entry is the app's `focus` (see mark and bringIntoView) until cleared or
 * picked in another panel: the canvas marks each graph with it, and brings the entry into view,
 * before the graph's first frame. Marked after that frame, a large graph was drawn
 * whole twice more, once for its marks and once for the view moving to them: on a
 * tangle of 1,600 edges, two frames of 0.2 s each.
 */
export function graphFocus(appOf, zoom = (marks, on) => zoomToHighlight(on), look = () => null) {
  const app = appOf();
  let marks = $state.raw(null);
  let seen = $state.raw(null);
  let paths = null;
  // The number of graph runs after which the picked entry is drawn: the view moves then.
  let zoomAfter = null;
  // The reader's action that showed the entry (app.actions): once a later one changed
  // the view, the graph drawn is not the entry's, and the view is not moved for it.
  let action = null;
  // The entry brought into view before the first frame of its graph: { runs: the
  // zoomAfter it was for, seen: the zoom's answer }.
  let early = null;
  $effect(() => {
    const runs = app.runs;
    if (!marks) return;
    // While the entry's graph is still to come, the view shown is about to go and is
    // left as it is: changing its marks would have the canvas restyle and draw it whole
    // once more, a task of up to 0.3 s on a graph of 1,600 edges. The entry's own graph
    // is marked once drawn, and the view shown, once no graph of the entry comes.
    if (zoomAfter !== null && runs < zoomAfter) return;
    highlight(marks);
    // The entry's own graph: the one it waited for, with no later action of the reader.
    const own = zoomAfter !== null && action === app.actions;
    const broughtIn = own && early?.runs === zoomAfter ? early : null;
    zoomAfter = null;
    early = null;
    // Any other graph: the view is not moved for the entry, and what was seen of it in
    // an earlier graph no longer holds (a depth may have closed the blocks it lies in).
    if (!own) {
      // Read once a graph run is done, not again as the reader changes the view.
      seen = untrack(() => look(marks, null) ?? (!app.oversized && app.revealOpens(paths) ? { shown: 0, outside: 0, closed: paths.length } : null));
      return;
    }
    if (!app.oversized) {
      seen = broughtIn ? broughtIn.seen : zoom(marks, null);
      return;
    }
    // Drawn it is not: a view that can be drawn and holds it is opened, where one is found.
    const picked = marks;
    app.openViewHolding(paths).then((opened) => {
      if (opened === null || marks !== picked) return;
      zoomAfter = opened;
      action = app.actions;
    });
  });
  const focus = {
    get marks() {
      return marks;
    },
    /** What the zoom answered for the picked entry (null until it is drawn), or `look` after a later graph run. */
    get seen() {
      return seen;
    },
    show(next, entryPaths) {
      paths = entryPaths;
      seen = null;
      early = null;
      // A view changed by the reveal is drawn by the next run the page finishes.
      zoomAfter = app.reveal(entryPaths) ? app.runs + 1 : app.runs;
      action = app.actions;
      marks = next;
      app.focus = focus;
    },
    clear() {
      marks = null;
      seen = null;
      zoomAfter = null;
      early = null;
      if (app.focus === focus) app.focus = null;
    },
    /** Marks the graph about to be drawn first on `canvas` with the picked entry: true when it did. */
    mark(canvas) {
      if (!marks) return false;
      highlight(marks, canvas);
      return true;
    },
    /**
     * Brings the picked entry into view on `canvas`, marked, when the graph about to be
     * drawn first on it is the entry's own: the next run to finish, with no later action
     * of the reader. True when the view was set so.
     */
    bringIntoView(canvas) {
      if (!marks || zoomAfter === null || zoomAfter !== app.runs + 1 || action !== app.actions) return false;
      early = { runs: zoomAfter, seen: zoom(marks, canvas) };
      return true;
    },
  };
  // A panel taken down leaves no entry for the canvas to mark graphs with.
  $effect(() => () => {
    if (app.focus === focus) app.focus = null;
  });
  return focus;
}
