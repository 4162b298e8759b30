'use strict';
// A small browser window for running the bridge script in a vm context: message
// events, session storage, location and history, fetch with streamed bodies, a
// clock the test moves by hand, and the shell's page API.

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const DOMAIN = process.env.OMBEL_WEB_DOMAIN || 'ombel.ir';
const PANEL = `https://app.${DOMAIN}`;
const PANEL_URL = `${PANEL}/app/timezone?standalone=1&sv=1.0.0.13`;

// The built script when ctest runs us; otherwise the source with the domain
// filled in the way the build does it.
function loadScript() {
  const built = process.env.OMBEL_BRIDGE_SCRIPT;
  if (built) return fs.readFileSync(built, 'utf8');
  const source = fs.readFileSync(path.join(__dirname, '..', '..', 'bridge', 'bridge.js'), 'utf8');
  return source.replaceAll('__OMBEL_WEB_DOMAIN__', DOMAIN);
}
const SCRIPT = loadScript();

class Clock {
  constructor(now = Date.UTC(2026, 0, 1)) {
    this.now = now;
  }
  advance(ms) {
    this.now += ms;
  }
}

class MemoryStorage {
  constructor() {
    this.items = new Map();
  }
  getItem(key) {
    return this.items.has(key) ? this.items.get(key) : null;
  }
  setItem(key, value) {
    this.items.set(key, String(value));
  }
  removeItem(key) {
    this.items.delete(key);
  }
}

// A store that exists but refuses to be written, like a full one.
class FullStorage extends MemoryStorage {
  setItem() {
    throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
  }
}

// Gives every macrotask a chance to run: stream pulls, promise chains and the
// posted messages all settle within a few turns.
function turn() {
  return new Promise((resolve) => setImmediate(resolve));
}

async function waitFor(predicate, what) {
  for (let i = 0; i < 2000; i++) {
    if (predicate()) return;
    await turn();
  }
  throw new Error(`timed out waiting for ${what}`);
}

// A window that is not ours (another frame or tab): records what is posted to it.
function otherWindow() {
  const w = {received: []};
  w.postMessage = (data, targetOrigin) => {
    w.received.push({data: structuredClone(data), targetOrigin});
  };
  return w;
}

// options: href, referrer, panelUrl (undefined: no global), top (false: a child
// frame), storage (an object, null, or 'throws'), shell (from makeShell, or
// null), internals (a shell reached only through the internal page object),
// fetch, abortController (false: the web view offers none), clock.
function makeWindow(options = {}) {
  const url = new URL(options.href || PANEL_URL);
  const clock = options.clock || new Clock();
  const listeners = [];
  const posted = [];
  const win = {clock, posted};
  win.window = win;
  win.self = win;
  win.top = options.top === false ? otherWindow() : win;
  win.parent = win.top;

  win.history = {entries: [url.href]};
  const navigate = (how, to) => {
    const target = new URL(String(to), url).href;
    if (how === 'replace') win.history.entries[win.history.entries.length - 1] = target;
    else win.history.entries.push(target);
    win.navigations.push({how, url: target});
  };
  win.navigations = [];
  win.location = {
    href: url.href,
    origin: url.origin,
    protocol: url.protocol,
    host: url.host,
    pathname: url.pathname,
    search: url.search,
    hash: url.hash,
    assign: (to) => navigate('assign', to),
    replace: (to) => navigate('replace', to),
  };
  win.document = {referrer: options.referrer || ''};

  if (options.storage === 'throws') {
    Object.defineProperty(win, 'sessionStorage', {
      get() {
        throw new DOMException('The operation is insecure.', 'SecurityError');
      },
    });
  } else {
    win.sessionStorage = options.storage === undefined ? new MemoryStorage() : options.storage;
  }

  if (options.panelUrl !== undefined) win.__OB_PANEL_URL = options.panelUrl;
  if (options.shell) win.__SHELL__ = {core: {invoke: options.shell.invoke}};
  if (options.internals) win.__SHELL_INTERNALS__ = {invoke: options.internals.invoke};

  win.URL = URL;
  win.URLSearchParams = URLSearchParams;
  win.btoa = btoa;
  win.atob = atob;
  win.AbortController = options.abortController === false ? undefined : AbortController;
  win.fetch = options.fetch || (() => Promise.reject(new TypeError('Load failed')));

  win.addEventListener = (type, fn) => {
    if (type === 'message') listeners.push(fn);
  };
  win.removeEventListener = (type, fn) => {
    const i = listeners.indexOf(fn);
    if (i >= 0) listeners.splice(i, 1);
  };
  win.listenerCount = () => listeners.length;
  // Delivers one message event the way the browser does: a clone of the data,
  // with the sender's origin and window.
  win.dispatch = (data, {origin = url.origin, source = win.global} = {}) => {
    const ev = {type: 'message', data: structuredClone(data), origin, source};
    for (const fn of listeners.slice()) fn(ev);
  };
  win.postMessage = (data, targetOrigin) => {
    posted.push({data: structuredClone(data), targetOrigin});
    if (targetOrigin === '*' || targetOrigin === url.origin) {
      setImmediate(() => win.dispatch(data, {origin: url.origin, source: win.global}));
    }
  };

  const context = vm.createContext(win);
  // Inside the context the window is its global proxy, not `win` itself: that
  // is the object a message from this window names as its source.
  win.global = vm.runInContext('globalThis', context);
  vm.runInContext('Date', context).now = () => clock.now;
  win.run = () => vm.runInContext(SCRIPT, context, {filename: 'bridge.js'});
  return win;
}

// The shell's page API: each command answers through its handler (a value or
// a function of the arguments); a thrown string becomes the rejection text.
function makeShell(handlers = {}) {
  const calls = [];
  const shell = {calls, handlers};
  shell.invoke = (cmd, args) => {
    calls.push({cmd, args: structuredClone(args)});
    if (!(cmd in shell.handlers)) return Promise.reject(`Command ${cmd} not found`);
    const handler = shell.handlers[cmd];
    try {
      return Promise.resolve(typeof handler === 'function' ? handler(args) : handler);
    } catch (err) {
      return Promise.reject(err);
    }
  };
  shell.called = (cmd) => calls.filter((c) => c.cmd === cmd);
  return shell;
}

module.exports = {
  DOMAIN,
  PANEL,
  PANEL_URL,
  SCRIPT,
  Clock,
  MemoryStorage,
  FullStorage,
  makeWindow,
  makeShell,
  otherWindow,
  turn,
  waitFor,
};
