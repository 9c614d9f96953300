// Display names of the language ids a scan writes.
export const LANGUAGE_NAMES = {
  rust: 'Rust',
  javascript: 'JavaScript',
  python: 'Python',
  kotlin: 'Kotlin',
  java: 'Java',
  php: 'PHP',
  go: 'Go',
  csharp: 'C#',
  dart: 'Dart',
};

export function languageDisplayName(id) {
  return Object.hasOwn(LANGUAGE_NAMES, id) ? LANGUAGE_NAMES[id] : id;
}

const GO_DEPTH_LABELS = ['Modules only', 'Packages included', 'Nested packages and/or files', 'Deeper nesting'];
const DEPTH_LABELS = ['Packages only', 'Top-Level Modules', 'Submodules', 'Sub-Submodules'];

/** Labels of the depth slider, one per depth from 0. */
export function depthLabels(language, hasGroups) {
  const labels = language === 'go' ? GO_DEPTH_LABELS : DEPTH_LABELS;
  return hasGroups ? ['Workspaces only', ...labels] : [...labels];
}

/** The text beside the depth slider: "Mixed" once blocks were opened or closed by hand. */
export function depthLabel(labels, depth, mixed) {
  if (mixed) return 'Mixed';
  return labels[Math.min(depth, labels.length - 1)];
}
