// The side panels. Adding a panel is one component file in this folder and one row here:
//   { id: 'tangles', label: 'Tangles', icon: IconName, component: TanglesPanel,
//     help: 'One-time help text shown the first time the panel opens.',
//     when: (app) => true /* optional: offer the panel only when it applies */ }
// A panel component receives the application object as its `app` prop (see
// lib/app.svelte.js): the view state, the configuration, the last graph run and the
// actions that change them. Ids used by the shell: 'summary' (opened at start),
// 'review' (opened at start on a changes page), 'connections' (opened from a node's
// menu with { path, mode }), 'dependencies' (opened from an edge label).
import { LayoutDashboard, FolderTree, Grid3x3, RefreshCw, ShieldCheck, Bookmark, Settings2, Gauge, Link, GitCompare } from '@lucide/svelte';
import SummaryPanel from './SummaryPanel.svelte';
import ComponentsPanel from './ComponentsPanel.svelte';
import DependenciesPanel from './DependenciesPanel.svelte';
import TanglesPanel from './TanglesPanel.svelte';
import RulesPanel from './RulesPanel.svelte';
import ViewsPanel from './ViewsPanel.svelte';
import LayoutPanel from './LayoutPanel.svelte';
import MetricsPanel from './MetricsPanel.svelte';
import ConnectionsPanel from './ConnectionsPanel.svelte';
import ReviewPanel from './ReviewPanel.svelte';

export const panels = [
  { id: 'review', label: 'Review', icon: GitCompare, component: ReviewPanel, when: (app) => app.review,
    help: 'The structural changes between the two revisions. Click an entry to find it in the graph.' },
  { id: 'summary', label: 'Summary', icon: LayoutDashboard, component: SummaryPanel,
    help: 'The workspace at a glance. Click a number to open the panel behind it.' },
  { id: 'components', label: 'Components', icon: FolderTree, component: ComponentsPanel,
    help: 'The workspace as a tree. Open, hide and find blocks; limit the graph by lines of code.' },
  { id: 'dependencies', label: 'Dependencies', icon: Grid3x3, component: DependenciesPanel,
    help: 'The dependencies drawn in the graph, as a list or a matrix. Click one to see its imports.' },
  { id: 'tangles', label: 'Tangles', icon: RefreshCw, component: TanglesPanel,
    help: 'Circular dependencies, with the cuts that would break them. Select one to see it in the graph.' },
  { id: 'rules', label: 'Rules', icon: ShieldCheck, component: RulesPanel,
    help: 'Declare groups (layers) and the dependencies allowed between them. Edits stay in this page until you copy them into your configuration.' },
  { id: 'views', label: 'Views', icon: Bookmark, component: ViewsPanel,
    help: 'Named graph settings. Switch between them; a view you change keeps your changes until you come back.' },
  { id: 'layout', label: 'Layout', icon: Settings2, component: LayoutPanel,
    help: 'How the graph is laid out and which edges it draws.' },
  { id: 'metrics', label: 'Metrics', icon: Gauge, component: MetricsPanel,
    help: 'Experimental quality figures for the blocks the graph shows.' },
  { id: 'connections', label: 'Connections', icon: Link, component: ConnectionsPanel, when: (app) => app.panel.active === 'connections',
    help: 'What this block depends on, what depends on it, and what the rules allow.' },
];
