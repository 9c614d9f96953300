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

export const ratio = (v) => `${(v * 100).toFixed(1)}%`;
export const one = (v) => Number(v).toFixed(1);
