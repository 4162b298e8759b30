// Ombel desktop bridge: answers the panel's window-message protocols inside the
// shell's windows. Three independent parts, each in its own function so that they
// share nothing but a few page globals: speech, scope guard, app-store install.
// The build fills in the platform's web domain (WEB_DOMAIN in two of the parts).

// Speech: the panel posts "ombel.tts.*" messages to its parent window; we turn
// them into the shell's speech commands.
(function () {
  'use strict';
  if (window.__OMBEL_DESKTOP_BRIDGE_INSTALLED__) return;
  window.__OMBEL_DESKTOP_BRIDGE_INSTALLED__ = true;
  window.__OMBEL_DESKTOP__ = true;

  const WEB_DOMAIN = '__OMBEL_WEB_DOMAIN__'.toLowerCase();
  const MAX_TEXT = 400;
  let nativeTtsProbed = false;
  let nativeTtsAvailable = false;

  function isTrustedOrigin(origin) {
    if (origin === window.location.origin) return true;
    let host;
    try {
      host = new URL(origin).hostname;
    } catch (e) {
      return false;
    }
    return host === WEB_DOMAIN || host.endsWith('.' + WEB_DOMAIN) || host === 'localhost' ||
        host === '127.0.0.1';
  }

  function invoke(cmd, args) {
    const api = window.__SHELL__;
    if (!api || !api.core || typeof api.core.invoke !== 'function') return null;
    try {
      return api.core.invoke(cmd, args);
    } catch (e) {
      return null;
    }
  }

  function probeNativeTts() {
    if (nativeTtsProbed) return Promise.resolve(nativeTtsAvailable);
    nativeTtsProbed = true;
    const answer = invoke('tts_available', {});
    if (!answer || typeof answer.then !== 'function') {
      nativeTtsAvailable = false;
      return Promise.resolve(false);
    }
    return Promise.resolve(answer).then(
        (value) => (nativeTtsAvailable = !!value), () => (nativeTtsAvailable = false));
  }

  // The cut may fall between the halves of a surrogate pair; a lone high half is
  // not valid text for the shell's JSON reader and would lose the whole request.
  function firstUnits(text, n) {
    let cut = text.slice(0, n);
    const last = cut.charCodeAt(cut.length - 1);
    if (cut.length === n && last >= 0xd800 && last <= 0xdbff) cut = cut.slice(0, -1);
    return cut;
  }

  function speak(data) {
    const text = typeof data.text === 'string' ? firstUnits(data.text, MAX_TEXT).trim() : '';
    if (!text) return;
    const lang = typeof data.lang === 'string' ? data.lang : 'fa-IR';
    const rate = typeof data.rate === 'number' && data.rate > 0 && data.rate <= 2 ? data.rate : 1.0;
    probeNativeTts().then((ok) => {
      if (ok) invoke('tts_speak', {text: text, lang: lang, rate: rate});
    });
  }

  function pong(ev) {
    probeNativeTts().then((ok) => {
      if (!ok) return;
      try {
        const target = ev.source || window;
        target.postMessage({type: 'ombel.tts.pong'}, ev.origin === 'null' ? '*' : ev.origin);
      } catch (e) {
        // The pinging window may be gone or closed to us; it simply gets no answer.
      }
    });
  }

  window.addEventListener('message', (ev) => {
    const data = ev.data;
    if (!data || typeof data.type !== 'string' || !data.type.startsWith('ombel.tts.')) return;
    if (!isTrustedOrigin(ev.origin)) return;
    if (data.type === 'ombel.tts.speak') {
      speak(data);
    } else if (data.type === 'ombel.tts.stop') {
      if (nativeTtsAvailable) invoke('tts_stop', {});
    } else if (data.type === 'ombel.tts.ping') {
      pong(ev);
    }
  });
})();

// Scope guard: a window that lands on the launcher's entry page (or a page that
// entry page led to) goes back to its own panel, at most a few times in a row.
(function () {
  'use strict';
  if (window.__OB_SCOPE_GUARD__) return;

  const KEEP_PARAMS =
      ['auth', 'next', 'redirect', 'share', 'ombel_sso', 'signin', 'login', 'ticket'];
  const LAUNCHER_ENTRIES = ['', '/', '/index.html', '/index.htm', '/home'];
  const BROWSER_PANEL = '/app/browser';
  const BOUNCE_KEY = 'ombel.scope.bounce';
  const SERIES_MS = 15000;
  const STORAGE_LIMIT = 3;
  const FALLBACK_LIMIT = 2;

  function isLauncherEntry(path) {
    return LAUNCHER_ENTRIES.indexOf(path) >= 0;
  }

  // URL.origin is "null" for every non-special scheme, so two unrelated
  // addresses would match; compare scheme, host and port themselves.
  function sameOrigin(a, b) {
    return a.protocol === b.protocol && a.host === b.host;
  }

  function scopeTarget(start, here, referrer) {
    let s;
    let h;
    try {
      s = new URL(start);
      h = new URL(here);
    } catch (e) {
      return '';
    }
    if (!sameOrigin(s, h)) return '';
    const panel = /^\/app\/[^/]+/.exec(s.pathname);
    if (!panel) return '';
    const own = panel[0];
    if (own === BROWSER_PANEL) return '';
    if (h.pathname === own || h.pathname.startsWith(own + '/')) return '';
    for (const key of KEEP_PARAMS) {
      if (h.searchParams.has(key)) return '';
    }
    if (isLauncherEntry(h.pathname)) return s.href;
    if (referrer) {
      let r = null;
      try {
        r = new URL(referrer);
      } catch (e) {
        r = null;
      }
      if (r && sameOrigin(r, s) && isLauncherEntry(r.pathname)) return s.href;
    }
    return '';
  }

  window.__OB_SCOPE_GUARD__ = true;
  window.__obScopeTarget = scopeTarget;

  // Counts the bounces of the current series in session storage. Gives true to
  // go, false to stay; throws when the storage cannot be used.
  function countInStorage() {
    const store = window.sessionStorage;
    const now = Date.now();
    let count = 0;
    const raw = store.getItem(BOUNCE_KEY);
    if (raw !== null) {
      const rec = JSON.parse(raw);
      if (rec && typeof rec === 'object' && typeof rec.t === 'number' && now - rec.t < SERIES_MS &&
          typeof rec.n === 'number') {
        count = rec.n | 0;
      }
    }
    if (count >= STORAGE_LIMIT) return false;
    store.setItem(BOUNCE_KEY, JSON.stringify({n: count + 1, t: now}));
    return true;
  }

  // Without storage the count rides along in the address as "obb".
  function fallbackTarget(here, target) {
    const m = /[?&]obb=(\d+)/.exec(here);
    const seen = m ? Number(m[1]) | 0 : 0;
    if (seen >= FALLBACK_LIMIT) return '';
    const u = new URL(target);
    u.searchParams.set('obb', String(seen + 1));
    return u.href;
  }

  try {
    if (window.top !== window.self) return;
    const start = window.__OB_PANEL_URL;
    if (typeof start !== 'string' || !start) return;
    const here = String(window.location.href);
    let referrer = '';
    try {
      referrer = String(window.document.referrer || '');
    } catch (e) {
      referrer = '';
    }
    const target = scopeTarget(start, here, referrer);
    if (!target) return;
    let go;
    try {
      go = countInStorage() ? target : '';
    } catch (e) {
      go = fallbackTarget(here, target);
    }
    if (go) window.location.replace(go);
  } catch (e) {
    // The guard never disturbs the page it could not judge.
  }
})();

// App-store install bridge: on the app-store panel the page asks, by window
// messages, for downloads, installs, the installed list and launches.
(function () {
  'use strict';
  if (window.__OMBEL_PULVIK_BRIDGE__) return;
  const path = window.location.pathname;
  if (path !== '/app/pulvik-desktop' && !path.startsWith('/app/pulvik-desktop/')) return;

  function shellInvoke() {
    const api = window.__SHELL__;
    if (api && api.core && typeof api.core.invoke === 'function') {
      return (cmd, args) => api.core.invoke(cmd, args);
    }
    const internals = window.__SHELL_INTERNALS__;
    if (internals && typeof internals.invoke === 'function') {
      return (cmd, args) => internals.invoke(cmd, args);
    }
    return null;
  }
  if (!shellInvoke()) return;
  window.__OMBEL_PULVIK_BRIDGE__ = true;

  const WEB_DOMAIN = '__OMBEL_WEB_DOMAIN__';
  const PROGRESS_MS = 500;
  const HANDOVER_BYTES = 2 << 20;
  const BASE64_SLICE = 0x8000;
  const SIZE_TOLERANCE = 4096;
  const DOMAIN_PATTERN = WEB_DOMAIN.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
  const ADDRESS = new RegExp('^https://(?:[a-z0-9-]+\\.)*' + DOMAIN_PATTERN + '/', 'i');
  const pageOrigin = window.location.origin;
  const jobs = new Map();

  function inv(cmd, args) {
    const call = shellInvoke();
    if (!call) return Promise.reject('no shell');
    try {
      return Promise.resolve(call(cmd, args || {}));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function reply(members) {
    const msg = {ombelPulvikReply: 1};
    for (const k of Object.keys(members)) msg[k] = members[k];
    window.postMessage(msg, pageOrigin);
  }

  function absent(value) {
    return value === undefined || value === null;
  }

  function reasonOf(err) {
    return err && typeof err.message === 'string' && err.message ? err.message : String(err);
  }

  // The last path segment, before any query; the fragment stays, as the page sent it.
  function fileNameOf(url, key) {
    const q = url.indexOf('?');
    const head = q >= 0 ? url.slice(0, q) : url;
    const name = decodeURIComponent(head.slice(head.lastIndexOf('/') + 1));
    return name || key + '.exe';
  }

  function toBase64(bytes) {
    let bin = '';
    for (let i = 0; i < bytes.length; i += BASE64_SLICE) {
      bin += String.fromCharCode.apply(null, bytes.subarray(i, i + BASE64_SLICE));
    }
    return window.btoa(bin);
  }

  async function download(job, req, url, filename) {
    const key = req.key;
    const size = Number(req.size) || 0;
    const init = {method: 'GET', credentials: 'include'};
    if (job.ac) init.signal = job.ac.signal;
    const res = await window.fetch(url, init);
    if (!(res.status >= 200 && res.status <= 299) || !res.body) {
      throw new Error('download ' + res.status);
    }
    let lastTime = Date.now();
    const header = res.headers.get('Content-Length');
    const length = header === null ? 0 : Number(header);
    const total = Number.isFinite(length) && length !== 0 ? length : size;
    await inv('ombel_pulvik_begin', {filename: filename, total: total === 0 ? null : total});

    let received = 0;
    let lastReceived = 0;
    let pieces = [];
    let buffered = 0;
    // One hand-over at a time, and reading waits for it, so the page holds
    // little more than one batch.
    async function handOver() {
      if (buffered === 0) return;
      const bytes = new Uint8Array(buffered);
      let at = 0;
      for (const p of pieces) {
        bytes.set(p, at);
        at += p.byteLength;
      }
      pieces = [];
      buffered = 0;
      await inv('ombel_pulvik_chunk', {data: toBase64(bytes)});
    }

    const reader = res.body.getReader();
    for (;;) {
      const step = await reader.read();
      if (job.cancelled) throw new Error('cancelled');
      if (step.done) {
        await handOver();
        break;
      }
      const piece = step.value;
      pieces.push(piece);
      buffered += piece.byteLength;
      received += piece.byteLength;
      const now = Date.now();
      if (now - lastTime >= PROGRESS_MS) {
        const rate = ((received - lastReceived) * 1000) / (now - lastTime);
        reply({op: 'progress', key: key, received: received, total: total, rate: rate});
        lastTime = now;
        lastReceived = received;
      }
      if (buffered >= HANDOVER_BYTES) await handOver();
    }

    reply({op: 'progress', key: key, received: received, total: total || received, rate: 0});
    reply({op: 'state', key: key, state: 'verifying'});
    if (size !== 0 && Math.abs(received - size) > SIZE_TOLERANCE) {
      throw new Error('size differs from the catalogue');
    }
    reply({op: 'state', key: key, state: 'installing'});
    const kind = absent(req.kind) || req.kind === '' ? null : req.kind;
    const answer = await inv('ombel_pulvik_install', {kind: kind});
    if (jobs.get(key) === job) jobs.delete(key);
    if (answer && answer.exit === 0) {
      const installedAt = absent(answer.path) ? '' : answer.path;
      reply({op: 'state', key: key, state: 'installed', path: installedAt});
    } else {
      const code = absent(answer) || answer.exit === undefined ? '?' : answer.exit;
      reply({op: 'state', key: key, state: 'failed', reason: 'installer exit ' + code});
    }
  }

  function install(req) {
    const key = req.key;
    let url = absent(req.url) ? '' : String(req.url);
    try {
      url = new URL(url, window.location.href).href;
    } catch (e) {
      // Left as given; the address test below refuses what it cannot read.
    }
    if (!ADDRESS.test(url)) {
      reply({op: 'state', key: key, state: 'failed', reason: 'not a Ombel address'});
      return;
    }
    // The shell holds a single app-store download: a second install would
    // write into the first one's file, so it waits for the page to ask again.
    // The running install goes on and reports under its own key.
    if (jobs.size > 0) {
      if (!jobs.has(key)) {
        reply({op: 'state', key: key, state: 'failed', reason: 'another install is running'});
      }
      return;
    }
    const ac = typeof AbortController === 'function' ? new AbortController() : null;
    const job = {cancelled: false, ac: ac};
    jobs.set(key, job);
    let filename;
    try {
      filename = fileNameOf(url, key);
    } catch (e) {
      // Nothing was handed to the shell yet, so there is nothing to cancel there.
      jobs.delete(key);
      reply({op: 'state', key: key, state: 'failed', reason: 'bad file name in address'});
      return;
    }
    reply({op: 'state', key: key, state: 'downloading'});
    download(job, req, url, filename).catch((err) => {
      const cancelled = job.cancelled;
      if (jobs.get(key) === job) jobs.delete(key);
      inv('ombel_pulvik_cancel', {}).catch(() => {});
      const state = cancelled ? 'cancelled' : 'failed';
      reply({op: 'state', key: key, state: state, reason: reasonOf(err)});
    });
  }

  function cancel(key) {
    const job = jobs.get(key);
    if (!job) return;
    job.cancelled = true;
    if (job.ac) {
      try {
        job.ac.abort();
      } catch (e) {
        // The flag alone ends the download at its next piece.
      }
    }
  }

  window.addEventListener('message', (ev) => {
    if (ev.source !== window) return;
    const req = ev.data;
    if (!req || typeof req !== 'object' || req.ombelPulvik !== 1) return;
    switch (req.op) {
      case 'hello':
        reply({op: 'hello', ok: true});
        break;
      case 'installed':
        inv('ombel_pulvik_installed', {})
            .then((apps) => (Array.isArray(apps) ? apps : []), () => [])
            .then((apps) => reply({op: 'installed', id: req.id, apps: apps}));
        break;
      case 'launch':
        inv('ombel_pulvik_launch', {path: absent(req.path) ? '' : String(req.path)})
            .then(() => reply({op: 'launched', id: req.id}),
                  (err) => reply({op: 'launched', id: req.id, error: reasonOf(err)}));
        break;
      case 'cancel':
        cancel(req.key);
        break;
      case 'install':
        install(req);
        break;
      default:
        break;
    }
  });
  reply({op: 'hello', ok: true});
})();
