import './app.css';
import { mount } from 'svelte';
import App from './App.svelte';
import { PageApp } from './lib/app.svelte.js';
import { loadPage } from './lib/data.js';

const page = loadPage(document);
const app = page ? new PageApp(page) : null;
// Exposed for the browser tests, which read the state the graph was built from.
if (app) window.__qm_app = app;
mount(App, { target: document.getElementById('app'), props: { app } });
