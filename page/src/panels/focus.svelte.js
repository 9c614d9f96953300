// An entry a panel shows in the graph: a click on it opens the blocks it lies in where
// they are closed, highlights it, and zooms to it once the graph shows it. When the
// graph shows it already, nothing is analysed or laid out again: the view only moves.
import { highlight, zoomToHighlight } from './highlight.js';

/**
 * Call while a panel is set up, with its `app` prop as a function. `show(marks, paths)` picks an entry: `marks` are what
 * to highlight (see highlight), `paths` the blocks (lists of names) it lies in or
 * consists of. The highlight is put back after every later graph run, as long as the
 * entry stays picked; the zoom happens once.
 */
export function graphFocus(appOf) {
  const app = appOf();
  let marks = $state.raw(null);
  // The number of graph runs after which the picked entry is drawn: the view moves then.
  let zoomAfter = null;
  $effect(() => {
    const runs = app.runs;
    if (!marks) return;
    highlight(marks);
    if (zoomAfter !== null && runs >= zoomAfter) {
      zoomAfter = null;
      zoomToHighlight();
    }
  });
  return {
    get marks() {
      return marks;
    },
    show(next, paths) {
      // A view changed by the reveal is drawn by the next run the page finishes.
      zoomAfter = app.reveal(paths) ? app.runs + 1 : app.runs;
      marks = next;
    },
    clear() {
      marks = null;
      zoomAfter = null;
    },
  };
}
