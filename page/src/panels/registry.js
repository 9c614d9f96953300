// The side panels. Adding a panel is one component file in this folder and one row here:
//   { id: 'tangles', label: 'Tangles', icon: IconName, component: TanglesPanel,
//     help: 'One-time help text shown the first time the panel opens.',
//     when: (app) => true /* optional: offer the panel only when it applies */ }
// A panel component receives the application object as its `app` prop (see
// lib/app.svelte.js): the view state, the configuration, the last graph run and the
// actions that change them. Ids used by the shell: 'summary' (opened at start),
// 'review' (opened at start on a changes page), 'connections' (opened from a node's
// menu with { path, mode }), 'dependencies' (opened from an edge label).
export const panels = [];
