// The first code of the page to run, before the interface's own modules are even set
// up: it starts the workers, which then unpack their scripts, compile the analysis
// module, read the data and ready the layout engine while this thread builds the
// interface.
import { pageDataText } from './lib/data.js';
import { Engine } from './lib/engine.js';

export const dataText = pageDataText(document);
export const engine = dataText.trim() ? new Engine(dataText) : null;

// A worker's thread is set up in turns of this thread: the interface waits for them,
// which costs it a few milliseconds and lets the workers run alongside it.
if (engine) await engine.started;
