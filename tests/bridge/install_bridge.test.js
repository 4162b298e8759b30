'use strict';
const {describe, it} = require('node:test');
const assert = require('node:assert/strict');
const {DOMAIN, PANEL, Clock, makeWindow, makeShell, otherWindow, turn, waitFor} =
    require('./fake_window.js');

const PAGE = `${PANEL}/app/pulvik-desktop`;
const FILES = `https://dl.${DOMAIN}/files`;

// Deterministic bytes, so a mix-up of pieces shows.
function bytes(n, seed = 7) {
  const out = new Uint8Array(n);
  let x = seed;
  for (let i = 0; i < n; i++) {
    x = (x * 1103515245 + 12345) & 0x7fffffff;
    out[i] = x >> 16;
  }
  return out;
}

function split(whole, size) {
  const pieces = [];
  for (let i = 0; i < whole.length; i += size) pieces.push(whole.subarray(i, i + size));
  return pieces;
}

// fetch over a table of addresses. A route: status, headers, pieces, noBody,
// stepMs (clock advance per piece), beforePiece(i) (may return a promise that
// holds the piece back). Bodies are pulled one piece per read.
function makeFetch(clock, routes) {
  const requests = [];
  const fetch = async (url, init = {}) => {
    requests.push({url, init});
    const route = routes[url];
    if (!route) throw new TypeError('Load failed');
    const aborted = () => new DOMException('The operation was aborted.', 'AbortError');
    const signal = init.signal;
    if (signal && signal.aborted) throw aborted();
    const status = route.status === undefined ? 200 : route.status;
    const ok = status >= 200 && status <= 299;
    const head = {status, ok, headers: new Headers(route.headers || {})};
    if (route.noBody) return {...head, body: null};
    let next = 0;
    route.served = 0;
    const body = new ReadableStream({
      start(controller) {
        if (signal) {
          signal.addEventListener('abort', () => {
            try {
              controller.error(aborted());
            } catch (e) {
              // already closed
            }
          });
        }
      },
      async pull(controller) {
        if (route.beforePiece) await route.beforePiece(next);
        if (signal && signal.aborted) return;
        if (next >= route.pieces.length) {
          controller.close();
          return;
        }
        clock.advance(route.stepMs || 0);
        controller.enqueue(route.pieces[next++]);
        route.served = next;
      },
    }, {highWaterMark: 0});
    return {...head, body};
  };
  return {fetch, requests};
}

// The shell's app-store commands over one download slot, as the program keeps it.
function pulvikShell() {
  let slot = null;
  const shell = makeShell({
    ombel_pulvik_begin: ({filename, total}) => {
      slot = {filename, total: total || 0, received: 0, parts: []};
      return `/tmp/ombel-pulvik/${filename}`;
    },
    ombel_pulvik_chunk: ({data}) => {
      const part = Buffer.from(data, 'base64');
      if (part.toString('base64') !== data) throw 'bad base64';
      if (!slot) throw 'no download in progress';
      slot.parts.push(part);
      slot.received += part.length;
      return slot.received;
    },
    ombel_pulvik_install: () => {
      if (!slot) throw 'no download in progress';
      const done = slot;
      slot = null;
      shell.installed.push(done);
      if (done.received === 0 || (done.total !== 0 && done.total !== done.received)) {
        throw 'incomplete download';
      }
      return {exit: 0};
    },
    ombel_pulvik_cancel: () => {
      slot = null;
      return null;
    },
    ombel_pulvik_installed: [],
    ombel_pulvik_launch: null,
  });
  shell.installed = [];
  shell.slot = () => slot;
  return shell;
}

function setUp({routes = {}, href = PAGE, shell = pulvikShell(), ...options} = {}) {
  const clock = new Clock();
  const net = makeFetch(clock, routes);
  const win = makeWindow({href, shell, clock, fetch: net.fetch, ...options});
  win.run();
  return {win, shell, clock, net};
}

const replies = (win) =>
  win.posted.filter((p) => p.data && p.data.ombelPulvikReply === 1).map((p) => p.data);
const FINAL = ['installed', 'failed', 'cancelled'];
const stateOf = (win, key) => replies(win).filter((r) => r.op === 'state' && r.key === key);
const ended = (win, key) => stateOf(win, key).some((r) => FINAL.includes(r.state));

// The replies of one install in a line each: states with their reason or path,
// progress as received/total.
function story(win, key) {
  return replies(win).filter((r) => r.key === key).map((r) => {
    if (r.op === 'progress') {
      return `progress ${r.received}/${r.total}${r.rate === 0 ? ' last' : ''}`;
    }
    if (r.reason !== undefined) return `${r.state}: ${r.reason}`;
    if (r.path !== undefined) return `${r.state} at "${r.path}"`;
    return r.state;
  });
}

function send(win, request, options) {
  win.dispatch({ombelPulvik: 1, ...request}, options);
}

async function install(win, request) {
  send(win, {op: 'install', ...request});
  await waitFor(() => ended(win, request.key), `the end of install ${request.key}`);
}

async function settle() {
  for (let i = 0; i < 10; i++) await turn();
}

const pieces = (n, size, seed) => split(bytes(n, seed), size);
const joined = (parts) => Buffer.concat(parts);

describe('when the install bridge is active', () => {
  const paths = [
    ['/app/pulvik-desktop', true],
    ['/app/pulvik-desktop/', true],
    ['/app/pulvik-desktop/store?x=1', true],
    ['/app/pulvik-desktopx', false],
    ['/APP/pulvik-desktop', false],
    ['/app/Pulvik-desktop', false],
    ['/app/timezone', false],
  ];
  for (const [path, active] of paths) {
    it(`${active ? 'serves' : 'stays out of'} ${path}`, () => {
      const {win} = setUp({href: `${PANEL}${path}`});
      const hello = replies(win);
      assert.deepEqual(hello, active ? [{ombelPulvikReply: 1, op: 'hello', ok: true}] : []);
    });
  }

  it('greets with its first member ombelPulvikReply, addressed to the page origin', () => {
    const {win} = setUp();
    assert.deepEqual(win.posted.map((p) => [Object.keys(p.data), p.targetOrigin]),
        [[['ombelPulvikReply', 'op', 'ok'], PANEL]]);
  });

  it('stays out without a page API', () => {
    const {win} = setUp({shell: null});
    assert.deepEqual(win.posted, []);
  });

  it('works through the internal page object when the global API is missing', async () => {
    const shell = pulvikShell();
    shell.handlers.ombel_pulvik_installed = [{name: 'Ombel Notes'}];
    const {win} = setUp({shell: null, internals: shell});
    send(win, {op: 'installed', id: 1});
    await settle();
    assert.deepEqual(replies(win).map((r) => r.op), ['hello', 'installed']);
    assert.deepEqual(replies(win)[1].apps, [{name: 'Ombel Notes'}]);
  });

  it('installs once when the script runs twice', async () => {
    const {win} = setUp();
    win.run();
    send(win, {op: 'hello'});
    await settle();
    assert.deepEqual(replies(win).map((r) => r.op), ['hello', 'hello']);
  });
});

describe('requests the bridge ignores', () => {
  const requests = [
    ['a text 1 as the marker', {ombelPulvik: '1', op: 'hello'}, {}],
    ['another marker value', {ombelPulvik: 2, op: 'hello'}, {}],
    ['no marker', {op: 'hello'}, {}],
    ['a bare string', 'hello', {}],
    ['another window', {ombelPulvik: 1, op: 'hello'}, {source: otherWindow()}],
    ['a message without source', {ombelPulvik: 1, op: 'hello'}, {source: null}],
    ['an unknown op', {ombelPulvik: 1, op: 'uninstall'}, {}],
    ['a cancel for no running job', {ombelPulvik: 1, op: 'cancel', key: 'k'}, {}],
  ];
  for (const [what, data, options] of requests) {
    it(`ignores ${what}`, async () => {
      const {win, shell} = setUp();
      win.dispatch(data, options);
      await settle();
      assert.equal(replies(win).length, 1);
      assert.deepEqual(shell.calls, []);
    });
  }
});

describe('installed and launch', () => {
  const lists = [
    ['the command\'s array', [{name: 'A', path: 'C:\\Ombel\\A'}],
      [{name: 'A', path: 'C:\\Ombel\\A'}]],
    ['[] for an empty answer', null, []],
    ['[] for an answer that is not an array', {apps: []}, []],
    ['[] when the command fails', () => {
      throw 'powershell failed';
    }, []],
  ];
  for (const [what, answer, apps] of lists) {
    it(`lists ${what}`, async () => {
      const shell = pulvikShell();
      shell.handlers.ombel_pulvik_installed = answer;
      const {win} = setUp({shell});
      send(win, {op: 'installed', id: {n: 3}});
      await settle();
      const [reply] = replies(win).filter((r) => r.op === 'installed');
      assert.deepEqual(Object.keys(reply), ['ombelPulvikReply', 'op', 'id', 'apps']);
      assert.deepEqual(reply, {ombelPulvikReply: 1, op: 'installed', id: {n: 3}, apps});
      assert.deepEqual(shell.called('ombel_pulvik_installed'),
          [{cmd: 'ombel_pulvik_installed', args: {}}]);
    });
  }

  const launches = [
    ['a path', {path: 'C:\\Ombel\\A\\a.exe'}, 'C:\\Ombel\\A\\a.exe'],
    ['no path', {}, ''],
    ['a path that is not text', {path: 5}, '5'],
  ];
  for (const [what, request, path] of launches) {
    it(`launches with ${what}`, async () => {
      const {win, shell} = setUp();
      send(win, {op: 'launch', id: 'x', ...request});
      await settle();
      assert.deepEqual(shell.called('ombel_pulvik_launch').map((c) => c.args), [{path}]);
      assert.deepEqual(replies(win).slice(1), [{ombelPulvikReply: 1, op: 'launched', id: 'x'}]);
    });
  }

  it('reports a failed launch with the shell\'s text', async () => {
    const shell = pulvikShell();
    shell.handlers.ombel_pulvik_launch = () => {
      throw 'not an Ombel program';
    };
    const {win} = setUp({shell});
    send(win, {op: 'launch', id: 9, path: '/bin/sh'});
    await settle();
    assert.deepEqual(replies(win).slice(1),
        [{ombelPulvikReply: 1, op: 'launched', id: 9, error: 'not an Ombel program'}]);
  });

  it('answers "no shell" when the page API went away', async () => {
    const {win} = setUp();
    delete win.__SHELL__;
    send(win, {op: 'launch', id: 1});
    send(win, {op: 'installed', id: 2});
    await settle();
    assert.deepEqual(replies(win).slice(1), [
      {ombelPulvikReply: 1, op: 'launched', id: 1, error: 'no shell'},
      {ombelPulvikReply: 1, op: 'installed', id: 2, apps: []},
    ]);
  });
});

describe('address check', () => {
  const refused = [
    `https://app.${DOMAIN}:8443/a.exe`,
    `https://evil${DOMAIN}/a.exe`,
    `https://app.${DOMAIN}.evil.example/a.exe`,
    `http://app.${DOMAIN}/a.exe`,
    `https://user@app.${DOMAIN}/a.exe`,
    `https://user:pw@app.${DOMAIN}/a.exe`,
    `https://a_b.${DOMAIN}/a.exe`,
    `ftp://app.${DOMAIN}/a.exe`,
    'https://example.com/a.exe',
  ];
  for (const url of refused) {
    it(`refuses ${url}`, async () => {
      const {win, shell, net} = setUp();
      await install(win, {key: 'k', url});
      assert.deepEqual(story(win, 'k'), ['failed: not a Ombel address']);
      assert.deepEqual(net.requests, []);
      assert.deepEqual(shell.calls, []);
    });
  }

  it('refuses a relative address on a page outside the domain', async () => {
    const {win, net} = setUp({href: 'https://mirror.example/app/pulvik-desktop'});
    await install(win, {key: 'k', url: '/files/a.exe'});
    assert.deepEqual(story(win, 'k'), ['failed: not a Ombel address']);
    assert.deepEqual(net.requests, []);
  });

  const accepted = [
    [`HTTPS://DL.${DOMAIN.toUpperCase()}/files/a.exe`, `${FILES}/a.exe`],
    [`https://dl.${DOMAIN}:443/files/a.exe`, `${FILES}/a.exe`],
    ['/files/a.exe', `${PANEL}/files/a.exe`],
    ['a.exe', `${PANEL}/app/a.exe`],
    [`https://${DOMAIN}/a.exe`, `https://${DOMAIN}/a.exe`],
    [`https://x-1.y.${DOMAIN}/a.exe`, `https://x-1.y.${DOMAIN}/a.exe`],
  ];
  for (const [url, fetched] of accepted) {
    it(`accepts ${url} and fetches ${fetched}`, async () => {
      const routes = {[fetched]: {pieces: pieces(10, 10), headers: {'Content-Length': '10'}}};
      const {win, net} = setUp({routes});
      await install(win, {key: 'k', url});
      assert.equal(net.requests.length, 1);
      assert.equal(net.requests[0].url, fetched);
      assert.equal(net.requests[0].init.method, 'GET');
      assert.equal(net.requests[0].init.credentials, 'include');
      assert.ok(net.requests[0].init.signal);
      assert.equal(stateOf(win, 'k').at(-1).state, 'installed');
    });
  }
});

describe('file name', () => {
  const names = [
    [`${FILES}/Ombel%20Notes%20Setup.exe?v=2/3`, 'Ombel Notes Setup.exe'],
    [`${FILES}/a.exe?name=b.exe`, 'a.exe'],
    [`${FILES}/a.exe#part`, 'a.exe#part'],
    [`${FILES}/`, 'notes.exe'],
    [`${FILES}/?file=a.exe`, 'notes.exe'],
  ];
  for (const [url, filename] of names) {
    it(`names ${url} ${filename}`, async () => {
      const {win, shell} = setUp({routes: {[url]: {pieces: pieces(5, 5)}}});
      await install(win, {key: 'notes', url});
      assert.deepEqual(shell.called('ombel_pulvik_begin').map((c) => c.args.filename), [filename]);
    });
  }

  it('fails a malformed percent sequence at once and frees the bridge', async () => {
    const good = `${FILES}/b.exe`;
    const {win, shell, net} = setUp({routes: {[good]: {pieces: pieces(5, 5)}}});
    await install(win, {key: 'a', url: `${FILES}/a%E0%A4%A.exe`});
    assert.deepEqual(story(win, 'a'), ['failed: bad file name in address']);
    assert.deepEqual(net.requests, []);
    assert.deepEqual(shell.calls, []);

    await install(win, {key: 'b', url: good});
    assert.equal(stateOf(win, 'b').at(-1).state, 'installed');
  });
});

describe('install flow', () => {
  it('downloads, hands over, installs and reports each step in order', async () => {
    const body = bytes(7000);
    const url = `${FILES}/notes.exe`;
    const headers = {'Content-Length': '7000'};
    const routes = {[url]: {pieces: split(body, 1000), stepMs: 300, headers}};
    const {win, shell} = setUp({routes});
    await install(win, {key: 'notes', url, size: 7000, kind: 'exe'});

    assert.deepEqual(story(win, 'notes'), [
      'downloading',
      'progress 2000/7000',
      'progress 4000/7000',
      'progress 6000/7000',
      'progress 7000/7000 last',
      'verifying',
      'installing',
      'installed at ""',
    ]);
    const progress = replies(win).filter((r) => r.op === 'progress');
    const rate = (2000 * 1000) / 600;
    assert.deepEqual(progress[0],
        {ombelPulvikReply: 1, op: 'progress', key: 'notes', received: 2000, total: 7000, rate});
    assert.deepEqual(progress.map((r) => r.rate), [rate, rate, rate, 0]);
    assert.deepEqual(Object.keys(stateOf(win, 'notes').at(-1)),
        ['ombelPulvikReply', 'op', 'key', 'state', 'path']);
    assert.ok(win.posted.every((p) => p.targetOrigin === PANEL));

    assert.deepEqual(shell.calls.map((c) => c.cmd),
        ['ombel_pulvik_begin', 'ombel_pulvik_chunk', 'ombel_pulvik_install']);
    assert.deepEqual(shell.called('ombel_pulvik_begin')[0].args,
        {filename: 'notes.exe', total: 7000});
    assert.deepEqual(shell.called('ombel_pulvik_install')[0].args, {kind: 'exe'});
    assert.deepEqual(joined(shell.installed[0].parts), Buffer.from(body));
  });

  it('hands a 5 MiB body over in three calls, reading only while none is pending', async () => {
    const body = bytes(5 << 20, 11);
    const url = `${FILES}/big.exe`;
    const route = {pieces: split(body, 100000), headers: {'Content-Length': String(body.length)}};
    const shell = pulvikShell();
    const chunk = shell.handlers.ombel_pulvik_chunk;
    // Each hand-over takes a while; no piece may be read meanwhile.
    const servedAtChunk = [];
    shell.handlers.ombel_pulvik_chunk = async (args) => {
      const before = route.served;
      for (let i = 0; i < 5; i++) await turn();
      servedAtChunk.push([before, route.served]);
      return chunk(args);
    };
    const {win} = setUp({routes: {[url]: route}, shell});
    await install(win, {key: 'big', url});

    assert.equal(stateOf(win, 'big').at(-1).state, 'installed');
    assert.deepEqual(shell.installed[0].parts.map((p) => p.length), [2100000, 2100000, 1042880]);
    assert.deepEqual(joined(shell.installed[0].parts), Buffer.from(body));
    assert.deepEqual(servedAtChunk, [[21, 21], [42, 42], [53, 53]]);
  });

  it('without any size, begins with total null and ends with the received count', async () => {
    const url = `${FILES}/n.exe`;
    const {win, shell} = setUp({routes: {[url]: {pieces: pieces(3000, 1000), stepMs: 500}}});
    await install(win, {key: 'n', url});
    assert.deepEqual(shell.called('ombel_pulvik_begin')[0].args, {filename: 'n.exe', total: null});
    assert.deepEqual(story(win, 'n'), [
      'downloading',
      'progress 1000/0',
      'progress 2000/0',
      'progress 3000/0',
      'progress 3000/3000 last',
      'verifying',
      'installing',
      'installed at ""',
    ]);
  });

  const totals = [
    ['the Content-Length', {'Content-Length': '4000'}, 5000, 4000],
    ['the catalogue size without Content-Length', {}, 4000, 4000],
    ['the catalogue size when Content-Length is 0', {'Content-Length': '0'}, 4000, 4000],
    ['nothing when both are missing', {}, undefined, null],
    ['nothing for a catalogue size of 0', {}, 0, null],
  ];
  for (const [what, headers, size, total] of totals) {
    it(`announces ${what}`, async () => {
      const url = `${FILES}/t.exe`;
      const {win, shell} = setUp({routes: {[url]: {pieces: pieces(4000, 1000), headers}}});
      await install(win, {key: 't', url, size});
      assert.deepEqual(shell.called('ombel_pulvik_begin')[0].args.total, total);
    });
  }

  it('passes kind null when the request has none or an empty one', async () => {
    const url = `${FILES}/k.msi`;
    const {win, shell} = setUp({routes: {[url]: {pieces: pieces(10, 10)}}});
    await install(win, {key: 'k1', url});
    await install(win, {key: 'k2', url, kind: ''});
    assert.deepEqual(shell.called('ombel_pulvik_install').map((c) => c.args),
        [{kind: null}, {kind: null}]);
  });

  const failures = [
    ['an HTTP error', {status: 404, pieces: []}, undefined,
      ['downloading', 'failed: download 404'], []],
    ['a response without body', {noBody: true}, undefined,
      ['downloading', 'failed: download 200'], []],
    ['a body further than 4096 bytes from the catalogue size', {pieces: pieces(1000, 500)}, 5097,
      ['downloading', 'progress 1000/5097 last', 'verifying',
        'failed: size differs from the catalogue'],
      ['ombel_pulvik_begin', 'ombel_pulvik_chunk']],
    ['a body within 4096 bytes of the catalogue size, which the shell finds incomplete',
      {pieces: pieces(1000, 500)}, 5096,
      ['downloading', 'progress 1000/5096 last', 'verifying', 'installing',
        'failed: incomplete download'],
      ['ombel_pulvik_begin', 'ombel_pulvik_chunk', 'ombel_pulvik_install']],
    ['an empty body', {pieces: []}, undefined,
      ['downloading', 'progress 0/0 last', 'verifying', 'installing',
        'failed: incomplete download'],
      ['ombel_pulvik_begin', 'ombel_pulvik_install']],
  ];
  for (const [what, route, size, expected, commands] of failures) {
    it(`fails ${what} and clears the shell's slot`, async () => {
      const url = `${FILES}/f.exe`;
      const {win, shell} = setUp({routes: {[url]: route}});
      await install(win, {key: 'f', url, size});
      assert.deepEqual(story(win, 'f'), expected);
      await settle();
      assert.deepEqual(shell.calls.map((c) => c.cmd), [...commands, 'ombel_pulvik_cancel']);
    });
  }

  it('fails on a network error', async () => {
    const {win, shell} = setUp();
    await install(win, {key: 'n', url: `${FILES}/nowhere.exe`});
    assert.deepEqual(story(win, 'n'), ['downloading', 'failed: Load failed']);
    await settle();
    assert.deepEqual(shell.calls.map((c) => c.cmd), ['ombel_pulvik_cancel']);
  });

  it('fails with the shell\'s text when a command fails', async () => {
    const url = `${FILES}/setup.tar.gz`;
    const shell = pulvikShell();
    shell.handlers.ombel_pulvik_begin = () => {
      throw 'unsupported installer kind';
    };
    const {win} = setUp({routes: {[url]: {pieces: pieces(10, 10)}}, shell});
    await install(win, {key: 's', url});
    assert.deepEqual(story(win, 's'), ['downloading', 'failed: unsupported installer kind']);
  });

  const exits = [
    [{exit: 2}, 'failed: installer exit 2'],
    [{exit: -1073741510}, 'failed: installer exit -1073741510'],
    [null, 'failed: installer exit ?'],
    [{exit: '0'}, 'failed: installer exit 0'],
    [{exit: 0, path: 'C:\\Ombel\\Notes'}, 'installed at "C:\\Ombel\\Notes"'],
  ];
  for (const [answer, last] of exits) {
    it(`ends with "${last}" for the install answer ${JSON.stringify(answer)}`, async () => {
      const url = `${FILES}/x.exe`;
      const shell = pulvikShell();
      shell.handlers.ombel_pulvik_install = answer;
      const {win} = setUp({routes: {[url]: {pieces: pieces(10, 10)}}, shell});
      await install(win, {key: 'x', url});
      assert.deepEqual(story(win, 'x').slice(-3), ['verifying', 'installing', last]);
      await settle();
      assert.deepEqual(shell.called('ombel_pulvik_cancel'), []);
    });
  }

  it('fails with "no shell" when the page API is gone at call time', async () => {
    const url = `${FILES}/x.exe`;
    const {win} = setUp({routes: {[url]: {pieces: pieces(10, 10)}}});
    delete win.__SHELL__;
    await install(win, {key: 'x', url});
    assert.deepEqual(story(win, 'x'), ['downloading', 'failed: no shell']);
  });
});

// Holds the body back at piece `at` until release() is called.
function heldRoute(at, total = 5000, size = 1000) {
  let release;
  const held = new Promise((resolve) => (release = resolve));
  const route = {pieces: pieces(total, size), beforePiece: (i) => (i === at ? held : undefined)};
  return {route, release: () => release()};
}

describe('cancel', () => {
  it('aborts a running download', async () => {
    const url = `${FILES}/c.exe`;
    const {route} = heldRoute(2);
    const {win, shell} = setUp({routes: {[url]: route}});
    send(win, {op: 'install', key: 'c', url});
    await waitFor(() => route.served === 2, 'two pieces');
    send(win, {op: 'cancel', key: 'c'});
    await waitFor(() => ended(win, 'c'), 'the end of the install');
    assert.deepEqual(story(win, 'c'), ['downloading', 'cancelled: The operation was aborted.']);
    await settle();
    assert.deepEqual(shell.calls.map((c) => c.cmd), ['ombel_pulvik_begin', 'ombel_pulvik_cancel']);
  });

  it('ends at the next piece when the web view offers no abort handle', async () => {
    const url = `${FILES}/c.exe`;
    const {route, release} = heldRoute(2);
    const {win, net} = setUp({routes: {[url]: route}, abortController: false});
    send(win, {op: 'install', key: 'c', url});
    await waitFor(() => net.requests.length === 1, 'the request');
    assert.equal(net.requests[0].init.signal, undefined);
    await waitFor(() => route.served === 2, 'two pieces');
    send(win, {op: 'cancel', key: 'c'});
    await settle();
    assert.equal(ended(win, 'c'), false);
    release();
    await waitFor(() => ended(win, 'c'), 'the end of the install');
    assert.deepEqual(story(win, 'c'), ['downloading', 'cancelled: cancelled']);
    assert.equal(route.served, 3);
  });

  it('leaves a running installer alone, and then reports a failure as cancelled', async () => {
    const url = `${FILES}/c.exe`;
    const outcomes = [
      [{exit: 0}, 'installed at ""'],
      ['state poisoned', 'cancelled: state poisoned'],
    ];
    for (const [answer, last] of outcomes) {
      const shell = pulvikShell();
      let finish;
      shell.handlers.ombel_pulvik_install = () => new Promise((resolve, reject) => {
        finish = () => (typeof answer === 'string' ? reject(answer) : resolve(answer));
      });
      const {win} = setUp({routes: {[url]: {pieces: pieces(10, 10)}}, shell});
      send(win, {op: 'install', key: 'c', url});
      await waitFor(() => finish, 'the installer');
      send(win, {op: 'cancel', key: 'c'});
      await settle();
      finish();
      await waitFor(() => ended(win, 'c'), 'the end of the install');
      assert.deepEqual(story(win, 'c').slice(-2), ['installing', last]);
    }
  });
});

describe('one install at a time', () => {
  it('refuses another key and ignores the running one while an install runs', async () => {
    const first = `${FILES}/first.exe`;
    const second = `${FILES}/second.exe`;
    const {route, release} = heldRoute(1, 20, 10);
    const routes = {[first]: route, [second]: {pieces: pieces(10, 10)}};
    const {win, shell, net} = setUp({routes});
    send(win, {op: 'install', key: 'a', url: first});
    await waitFor(() => route.served === 1, 'the first piece');

    send(win, {op: 'install', key: 'b', url: second});
    send(win, {op: 'install', key: 'a', url: second});
    await settle();
    assert.deepEqual(stateOf(win, 'b'), [{
      ombelPulvikReply: 1,
      op: 'state',
      key: 'b',
      state: 'failed',
      reason: 'another install is running',
    }]);
    assert.deepEqual(story(win, 'a'), ['downloading']);

    // The address is judged first, whatever runs; a refused address registers nothing, so
    // the running install under the same key goes on.
    const bad = [
      ['another key', 'd', 'https://evil.example/x.exe'],
      ['another port', 'e', `https://dl.${DOMAIN}:8443/x.exe`],
      ['the running key', 'a', `http://dl.${DOMAIN}/x.exe`],
    ];
    for (const [what, key, url] of bad) {
      const before = stateOf(win, key).length;
      send(win, {op: 'install', key, url});
      await settle();
      assert.deepEqual(stateOf(win, key).slice(before).map((r) => `${r.state}: ${r.reason}`),
                       ['failed: not a Ombel address'], what);
    }
    assert.deepEqual(story(win, 'a'), ['downloading', 'failed: not a Ombel address']);
    assert.deepEqual(net.requests.map((r) => r.url), [first]);
    assert.deepEqual(shell.called('ombel_pulvik_cancel'), []);

    release();
    await waitFor(() => stateOf(win, 'a').at(-1).state === 'installed', 'the first install');
    assert.deepEqual(joined(shell.installed[0].parts), joined(route.pieces));

    await install(win, {key: 'c', url: second});
    assert.equal(stateOf(win, 'c').at(-1).state, 'installed');
  });

  it('is free again after a failed install', async () => {
    const good = `${FILES}/good.exe`;
    const {win} = setUp({routes: {[good]: {pieces: pieces(10, 10)}}});
    await install(win, {key: 'a', url: `${FILES}/missing.exe`});
    await install(win, {key: 'b', url: good});
    assert.equal(stateOf(win, 'b').at(-1).state, 'installed');
  });
});
