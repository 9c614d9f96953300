// The first code of the application's module to run, before the interface's own
// modules are even set up: it takes the workers the page's first scripts started
// (./boot-layout.js, ./boot.js), which meanwhile unpack their scripts, compile the
// analysis module and ready the layout engine, and hands the page's data to the
// analysis worker while this thread builds the interface.
import { pageDataText } from './lib/data.js';
import { Engine } from './lib/engine.js';

export const dataText = pageDataText(document);
export const engine = dataText.trim() ? new Engine(dataText) : null;

// A worker's thread is set up in turns of this thread: the interface waits for them
// (in a built page they run already; the boot script waits for them).
if (engine) await engine.started;
