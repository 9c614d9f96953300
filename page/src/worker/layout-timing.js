// Run in the layout worker right after the layout engine's script: each answer to a
// layout carries `timings`, when the worker had the graph (read out of its message)
// and when the engine had laid it out, in ms since the epoch (the worker's clock and
// the page's start at different moments). The page tells from them how long the engine itself took and how long
// the graph and its answer took to get across.
(() => {
  const dispatch = self.onmessage;
  const post = self.postMessage.bind(self);
  const now = () => performance.timeOrigin + performance.now();
  let received = null;
  self.postMessage = (message, ...rest) => {
    if (received !== null && message && typeof message === 'object' && !('error' in message)) message.timings = { received, laidOut: now() };
    received = null;
    post(message, ...rest);
  };
  self.onmessage = (event) => {
    // A message's data is copied out of it when first read.
    received = event.data?.cmd === 'layout' ? now() : null;
    dispatch(event);
  };
})();
