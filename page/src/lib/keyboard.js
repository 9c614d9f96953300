// Moving between the blocks of the graph with the arrow keys.

const DIRECTIONS = Object.freeze({
  ArrowLeft: { x: -1, y: 0 },
  ArrowRight: { x: 1, y: 0 },
  ArrowUp: { x: 0, y: -1 },
  ArrowDown: { x: 0, y: 1 },
});

export const isArrowKey = (key) => Object.hasOwn(DIRECTIONS, key);

/**
 * The block an arrow key moves to from `from` ({x, y}, a centre): of the `blocks`
 * ({id, x, y}) that lie in the key's direction, the nearest, a step aside counting
 * twice a step ahead, so that the next block in a row or column wins over a closer one
 * off to the side. Null when no block lies that way.
 */
export function nextBlock(blocks, from, key) {
  const d = DIRECTIONS[key];
  if (!d) return null;
  let best = null;
  let bestScore = Infinity;
  for (const b of blocks) {
    const dx = b.x - from.x;
    const dy = b.y - from.y;
    const ahead = dx * d.x + dy * d.y;
    if (!(ahead > 0.5)) continue;
    const aside = Math.abs(dx * d.y - dy * d.x);
    const score = ahead + 2 * aside;
    if (score < bestScore) {
      best = b.id;
      bestScore = score;
    }
  }
  return best;
}

/** The keys that open the focused block's menu: Enter, Space, the menu key and Shift+F10. */
export function opensMenu(event) {
  return event.key === 'Enter' || event.key === ' ' || event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey);
}
