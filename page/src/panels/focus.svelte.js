// An entry a panel shows in the graph: a click on it opens the blocks it lies in where
// they are closed, highlights it, and zooms to it once the graph shows it. When the
// graph shows it already, nothing is analysed or laid out again: the view only moves.
// When the view it lies in is too large to draw, a smaller view that holds it is opened.
import { highlight, zoomToHighlight } from './highlight.js';

/**
 * Call while a panel is set up, with its `app` prop as a function. `show(marks, paths)` picks an entry: `marks` are what
 * to highlight (see highlight), `paths` the blocks (lists of names) it lies in or
 * consists of. The highlight is put back after every later graph run, as long as the
 * entry stays picked; the zoom happens once, by `zoom(marks)` (zoomToHighlight unless
 * given), whose answer `seen` keeps.
 */
export function graphFocus(appOf, zoom = () => zoomToHighlight()) {
  const app = appOf();
  let marks = $state.raw(null);
  let seen = $state.raw(null);
  let paths = null;
  // The number of graph runs after which the picked entry is drawn: the view moves then.
  let zoomAfter = null;
  // The reader's action that showed the entry (app.actions): once a later one changed
  // the view, the graph drawn is not the entry's, and the view is not moved for it.
  let action = null;
  $effect(() => {
    const runs = app.runs;
    if (!marks) return;
    // While the entry's graph is still to come, the view shown is about to go and is
    // left as it is: changing its marks would have the canvas restyle and draw it whole
    // once more, a task of up to 0.3 s on a graph of 1,600 edges. The entry's own graph
    // is marked once drawn, and the view shown, once no graph of the entry comes.
    if (zoomAfter !== null && runs < zoomAfter) return;
    highlight(marks);
    if (zoomAfter === null) return;
    zoomAfter = null;
    if (action !== app.actions) return;
    if (!app.oversized) {
      seen = zoom(marks);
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
  return {
    get marks() {
      return marks;
    },
    /** What the zoom answered for the picked entry (null until it is drawn). */
    get seen() {
      return seen;
    },
    show(next, entryPaths) {
      paths = entryPaths;
      seen = null;
      // A view changed by the reveal is drawn by the next run the page finishes.
      zoomAfter = app.reveal(entryPaths) ? app.runs + 1 : app.runs;
      action = app.actions;
      marks = next;
    },
    clear() {
      marks = null;
      seen = null;
      zoomAfter = null;
    },
  };
}
