// Long lists of the panels (hundreds of tangles, thousands of violations) are built over
// several tasks: building and laying out all their elements at once held the page for
// most of a second on a large workspace.
import { flushSync } from 'svelte';
import { nextTask } from './pipeline.js';

/** Items built at once; a list no longer than this is built whole in one go. */
export const FIRST_ITEMS = 60;
/**
 * The style of a long list's item: out of sight, its content is neither styled nor laid
 * out (its height is guessed until it was seen once).
 */
export const OFFSCREEN_SKIPPED = 'content-visibility: auto; contain-intrinsic-size: auto 6rem';

/** The time one later part of a list is sized to take. */
const PART_MS = 12;

/**
 * How many items of a list to show: FIRST_ITEMS at first, then more in each later task
 * until the list is whole, each part sized from the time the one before took. `length`
 * reads the list's length (and is followed as it changes). A list that grows or is
 * replaced keeps what is built (a keyed list reuses those items); an empty one starts
 * over.
 */
export function growingCount(length) {
  let count = $state(FIRST_ITEMS);
  $effect(() => {
    const n = length();
    if (n === 0) {
      count = FIRST_ITEMS;
      return;
    }
    let stopped = false;
    (async () => {
      let part = FIRST_ITEMS;
      for (;;) {
        await nextTask();
        if (stopped || count >= n) return;
        const start = performance.now();
        count = Math.min(n, count + part);
        flushSync();
        const took = Math.max(performance.now() - start, 0.5);
        part = Math.max(1, Math.min(2 * part, Math.round((part * PART_MS) / took)));
      }
    })();
    return () => (stopped = true);
  });
  return {
    get count() {
      return count;
    },
  };
}
