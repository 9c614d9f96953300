// What the page benchmarks share: waiting for the page's graph runs, the tasks of its
// main thread while something runs (with their thread CPU time), and the CPU time the
// browser's processes used, which on a shared machine tells more than wall time.
import { readFileSync, readdirSync } from 'node:fs';
import { performance } from 'node:perf_hooks';

export const ms = (v) => `${Math.round(v)} ms`;

// Waits until the page has finished `count` graph runs, polling from inside the page.
// Playwright's own waiting (waitForFunction) first compiles its large helper script on
// the page's main thread: a long task (a tenth of a second and more) that the page does
// not have when a user works with it, so it is kept out of the figures.
export async function waitForRun(page, count, timeout = 600000) {
  await page.evaluate(
    ([n, limit]) =>
      new Promise((resolve, reject) => {
        const end = performance.now() + limit;
        const check = () => {
          if ((window.__qm_app?.runs ?? 0) >= n) resolve();
          else if (performance.now() > end) reject(new Error(`the page did not finish run ${n} within ${limit} ms`));
          else setTimeout(check, 10);
        };
        check();
      }),
    [count, timeout],
  );
}

const CATEGORIES = ['disabled-by-default-devtools.timeline', 'devtools.timeline', 'toplevel', '__metadata'];

/**
 * The tasks of the page's main thread while `action` runs (the DevTools Tracing
 * domain), each as {cpu, wall, at} in ms: its thread CPU time, its wall time and the
 * moment it began since the first task. Returns { tasks, workerTasks, value }: those,
 * the tasks of the page's workers ({cpu, wall}, longest first) and what `action`
 * returned.
 */
export async function traced(cdp, action) {
  const events = [];
  const collect = (e) => events.push(...e.value);
  cdp.on('Tracing.dataCollected', collect);
  await cdp.send('Tracing.start', { transferMode: 'ReportEvents', traceConfig: { includedCategories: CATEGORIES } });
  const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  const value = await action();
  await cdp.send('Tracing.end');
  await complete;
  cdp.off('Tracing.dataCollected', collect);
  const thread = (e) => `${e.pid}:${e.tid}`;
  const mains = new Set(events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map(thread));
  const tasks = events.filter((e) => e.ph === 'X' && e.name === 'RunTask' && mains.has(thread(e)));
  // The page's renderer is the one whose main thread ran longest.
  const busy = new Map();
  for (const t of tasks) busy.set(thread(t), (busy.get(thread(t)) ?? 0) + t.dur);
  const main = [...busy].sort((a, b) => b[1] - a[1])[0]?.[0];
  const mine = tasks.filter((t) => thread(t) === main);
  const start = Math.min(...mine.map((t) => t.ts));
  const workers = new Set(events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'DedicatedWorker thread').map(thread));
  const workerTasks = events
    .filter((e) => e.ph === 'X' && e.name === 'RunTask' && workers.has(thread(e)))
    .map((t) => ({ cpu: (t.tdur ?? 0) / 1000, wall: t.dur / 1000 }))
    .sort((a, b) => b.wall - a.wall);
  return { tasks: mine.map((t) => ({ cpu: (t.tdur ?? 0) / 1000, wall: t.dur / 1000, at: (t.ts - start) / 1000 })), workerTasks, value };
}

/** "longest task C ms thread CPU, W ms wall (cpu/wall at: ...)" of traced tasks. */
export function longestTasks(tasks, count = 3) {
  const byCpu = [...tasks].sort((a, b) => b.cpu - a.cpu).slice(0, count);
  const wall = tasks.reduce((a, t) => (t.wall > a ? t.wall : a), 0);
  const list = byCpu.map((t) => `${Math.round(t.cpu)}/${Math.round(t.wall)} at ${Math.round(t.at)}`).join(', ');
  return `longest main-thread task ${ms(byCpu[0]?.cpu ?? 0)} thread CPU, ${ms(wall)} wall (cpu/wall: ${list})`;
}

// The CPU time (ms) each of the browser's processes has used so far, threads that ended
// included: the process started with the profile and all its descendants, as a Map of
// pid to { ms, renderer } (whether it is a renderer, which runs a page and its
// workers). Read from the scheduler's nanosecond counts where the kernel keeps them,
// else from the 10 ms ticks of /proc/PID/stat. Null where /proc cannot tell.
export function processCpuMs(profile) {
  const parent = new Map();
  const roots = [];
  const found = new Map();
  try {
    for (const pid of readdirSync('/proc')) {
      if (!/^\d+$/.test(pid)) continue;
      try {
        const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
        parent.set(pid, fields[1]);
        found.set(pid, { ms: processMs(pid, fields), renderer: cmdline.includes('--type=renderer') });
        if (cmdline.includes(profile)) roots.push(pid);
      } catch {
        // The process ended while being read.
      }
    }
  } catch {
    return null;
  }
  if (!roots.length) return null;
  const inBrowser = (pid) => {
    for (let p = pid, hops = 0; p && p !== '0' && hops < 64; p = parent.get(p), hops++) if (roots.includes(p)) return true;
    return false;
  };
  return new Map([...found].filter(([pid]) => inBrowser(pid)));
}

// The scheduler's time of each thread seen so far, ns, by pid, then tid: a thread that
// ended still counts with what it had used when last seen.
const threadNs = new Map();

// A process's CPU time, ms: the scheduler's times of its threads, those seen before
// and ended since included, or its 10 ms ticks (`fields`, those of /proc/PID/stat
// after the name, which hold ended threads too) where they tell more.
function processMs(pid, fields) {
  const ticks = (Number(fields[11]) + Number(fields[12])) * (1000 / 100); // USER_HZ
  if (!threadNs.has(pid)) threadNs.set(pid, new Map());
  const threads = threadNs.get(pid);
  try {
    for (const tid of readdirSync(`/proc/${pid}/task`)) {
      threads.set(tid, Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]));
    }
  } catch {
    return ticks;
  }
  let ns = 0;
  for (const used of threads.values()) ns += used;
  return Math.max(ns / 1e6, ticks);
}

/** The CPU time (ms) of all the processes of a processCpuMs answer. */
export const totalCpuMs = (processes) => [...processes.values()].reduce((sum, p) => sum + p.ms, 0);

// The CPU time (ms) the browser's processes have used so far (see processCpuMs). Null
// where /proc cannot tell.
export function browserCpuMs(profile) {
  const all = processCpuMs(profile);
  return all === null ? null : totalCpuMs(all);
}

// Waits until the browser is idle: less than 30 ms of CPU in a quarter of a second, for
// at most ten seconds (a fixed three seconds where /proc cannot tell). `since` names
// the moment it began, for the text returned.
export async function settle(browser, since = 'launch') {
  const sleep = (t) => new Promise((resolve) => setTimeout(resolve, t));
  const start = performance.now();
  let last = browserCpuMs(browser.profile);
  if (last === null) {
    await sleep(3000);
    return 'browser given 3 s to start up';
  }
  for (const end = start + 10000; performance.now() < end; ) {
    await sleep(250);
    const now = browserCpuMs(browser.profile);
    if (now !== null && now - last < 30) return `browser idle ${ms(performance.now() - start)} after ${since}`;
    last = now ?? last;
  }
  return `browser still busy 10 s after ${since}`;
}
