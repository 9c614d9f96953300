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
 * The metrics' count of circles is not the Summary's "Tangles": a reference links two
 * modules only when its whole target (package, module path and item) is the other
 * module's name, and the count is of the depth-first searches over those links that
 * meet a loop, so one region of modules counts once however many loops it holds. Its
 * name and note say so: under the Summary's name it read as a second figure for one thing.
 */
export const LOOP_REGIONS = 'Module regions with a loop';
export const LOOP_REGIONS_NOTE =
  `${LOOP_REGIONS}: among the modules in view, a reference links to a module only when its whole target ` +
  '(package, module path and item) is that module’s name; each region of linked modules one search reaches counts once ' +
  'when it holds a loop, however many it holds. The Summary’s Tangles count something else: the groups of blocks of the ' +
  'graph that depend on each other in a circle.';

export const ratio = (v) => `${(v * 100).toFixed(1)}%`;
export const one = (v) => Number(v).toFixed(1);
