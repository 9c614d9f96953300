import './app.css';
import { mount } from 'svelte';
import App from './App.svelte';
import { PageApp } from './lib/app.svelte.js';
import { loadPage, pageDataText } from './lib/data.js';
import { Engine } from './lib/engine.js';

// The workers start first: they read and analyse the data while this thread parses it
// for the interface.
const text = pageDataText(document);
const engine = text.trim() ? new Engine(text) : null;
const page = loadPage(document, text);
if (!page) engine?.terminate();
const app = page ? new PageApp(page, engine) : null;
// Exposed for the browser tests, which read the state the graph was built from.
if (app) window.__qm_app = app;
mount(App, { target: document.getElementById('app'), props: { app } });
