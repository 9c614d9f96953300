// The summary panel's next-step card.

export const STEPS = [
  { title: 'Create layers', panel: 'rules' },
  { title: 'Define dependency rules', panel: 'rules' },
  { title: 'Resolve circular dependencies', panel: 'tangles' },
  { title: 'Resolve rule violations', panel: 'rules' },
];

/**
 * The steps' states from what the page knows; `tangles`/`violations` are null when
 * validation has not succeeded, so nothing counts as resolved on a failed run.
 */
export function stepStates({ layers, rules, tangles, violations }) {
  const hasLayers = layers > 0;
  const hasRules = rules > 0;
  const validated = tangles !== null && violations !== null;
  return [
    { done: hasLayers, locked: false },
    { done: hasRules, locked: !hasLayers },
    { done: validated && tangles.length === 0, locked: false },
    { done: hasLayers && hasRules && validated && violations.length === 0, locked: !hasLayers || !hasRules },
  ];
}

/** { step, index, done, total } for the card, or null when every step is done or locked. */
export function nextStep(facts) {
  const states = stepStates(facts);
  const done = states.filter((s) => s.done).length;
  const i = states.findIndex((s) => !s.done && !s.locked);
  if (i < 0) return null;
  return { ...STEPS[i], index: i, done, total: STEPS.length, heading: `Next step · ${done} of ${STEPS.length}` };
}
