// Score bands of the architecture metrics panel.

export const BANDS = [
  { min: 85, name: 'Excellent', advice: 'The architecture is in very good shape. Keep the layers and rules enforced in CI so it stays that way.' },
  { min: 70, name: 'Good', advice: 'A sound structure. Look at the weakest of the four figures below for the next improvement.' },
  { min: 50, name: 'Fair', advice: 'Some structural debt. Reduce cross-package coupling and break up tangles before they grow.' },
  { min: 40, name: 'Poor', advice: 'The structure makes changes costly. Resolve circular dependencies first, then split oversized modules.' },
  { min: -Infinity, name: 'Critical', advice: 'The structure needs urgent attention: untangle the packages and introduce layers with rules.' },
];

export function scoreBand(score) {
  return BANDS.find((b) => score >= b.min);
}

/**
 * The metrics' count of circles is not the Summary's "Tangles": it follows each
 * reference to the module whose full name it names (other references count for
 * nothing) and counts the depth-first searches over those modules that meet a loop,
 * so one region of modules counts once however many loops it holds. Its name and note
 * say so, where the same name as the Summary's gave two different figures for one thing.
 */
export const LOOP_REGIONS = 'Module regions with a loop';
export const LOOP_REGIONS_NOTE =
  `${LOOP_REGIONS}: among the modules in view, each reference is followed to the module it names, ` +
  'and every region of modules one search reaches from an unvisited module counts once when it holds a loop, however many it holds. ' +
  'The Summary’s Tangles count something else: the groups of blocks of the graph that depend on each other in a circle.';

export const ratio = (v) => `${(v * 100).toFixed(1)}%`;
export const one = (v) => Number(v).toFixed(1);
