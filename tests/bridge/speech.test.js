'use strict';
const {describe, it} = require('node:test');
const assert = require('node:assert/strict');
const {DOMAIN, PANEL, makeWindow, makeShell, otherWindow, turn} = require('./fake_window.js');

function speechShell(available = true) {
  return makeShell({tts_available: available, tts_speak: null, tts_stop: null});
}

function started({shell = speechShell(), ...options} = {}) {
  const win = makeWindow({shell, ...options});
  win.run();
  return {win, shell};
}

const pongs = (win) => win.posted.filter((p) => p.data.type === 'ombel.tts.pong');

async function settle() {
  for (let i = 0; i < 5; i++) await turn();
}

describe('speech bridge install', () => {
  it('sets its globals and listens once, even when the script runs twice', async () => {
    const {win, shell} = started();
    assert.equal(win.__OMBEL_DESKTOP_BRIDGE_INSTALLED__, true);
    assert.equal(win.__OMBEL_DESKTOP__, true);
    const listeners = win.listenerCount();
    win.run();
    assert.equal(win.listenerCount(), listeners);

    win.dispatch({type: 'ombel.tts.ping'});
    await settle();
    assert.equal(pongs(win).length, 1);
    assert.equal(shell.called('tts_available').length, 1);
  });

  it('works in a child frame as well', async () => {
    const {win} = started({top: false});
    win.dispatch({type: 'ombel.tts.ping'});
    await settle();
    assert.equal(pongs(win).length, 1);
  });
});

describe('ping', () => {
  it('answers a ping from the document itself with one pong to its own origin', async () => {
    const {win} = started();
    win.dispatch({type: 'ombel.tts.ping'});
    await settle();
    assert.deepEqual(pongs(win), [{data: {type: 'ombel.tts.pong'}, targetOrigin: PANEL}]);
  });

  const silent = [
    ['tts_available answers false', {shell: speechShell(false)}],
    ['tts_available fails', {shell: makeShell({tts_available: () => {
      throw 'Command tts_available not allowed by ACL';
    }})}],
    ['there is no page API', {shell: null}],
    ['the page API throws at once', {shell: {invoke: () => {
      throw new Error('gone');
    }}}],
    ['the page API answers no promise', {shell: {invoke: () => true}}],
  ];
  for (const [why, options] of silent) {
    it(`never answers when ${why}`, async () => {
      const {win} = started(options);
      win.dispatch({type: 'ombel.tts.ping'});
      await settle();
      win.dispatch({type: 'ombel.tts.ping'});
      await settle();
      assert.deepEqual(pongs(win), []);
    });
  }

  it('answers only the first of two quick pings, then every later one', async () => {
    const {win, shell} = started();
    win.dispatch({type: 'ombel.tts.ping'});
    win.dispatch({type: 'ombel.tts.ping'});
    await settle();
    assert.equal(pongs(win).length, 1);
    win.dispatch({type: 'ombel.tts.ping'});
    await settle();
    assert.equal(pongs(win).length, 2);
    assert.equal(shell.called('tts_available').length, 1);
  });

  it('answers the pinging window, addressed to its origin', async () => {
    const {win} = started();
    const child = otherWindow();
    win.dispatch({type: 'ombel.tts.ping'}, {origin: `https://www.${DOMAIN}`, source: child});
    await settle();
    assert.deepEqual(child.received,
        [{data: {type: 'ombel.tts.pong'}, targetOrigin: `https://www.${DOMAIN}`}]);
    assert.deepEqual(pongs(win), []);
  });

  it('answers its own window when the message has no source', async () => {
    const {win} = started();
    win.dispatch({type: 'ombel.tts.ping'}, {origin: `https://www.${DOMAIN}`, source: null});
    await settle();
    assert.deepEqual(pongs(win),
        [{data: {type: 'ombel.tts.pong'}, targetOrigin: `https://www.${DOMAIN}`}]);
  });

  it('swallows a failure to post the pong', async () => {
    const {win} = started();
    const closed = {postMessage: () => {
      throw new DOMException('closed', 'InvalidStateError');
    }};
    win.dispatch({type: 'ombel.tts.ping'}, {source: closed});
    await settle();
    win.dispatch({type: 'ombel.tts.ping'});
    await settle();
    assert.equal(pongs(win).length, 1);
  });
});

describe('trusted origins', () => {
  const cases = [
    [PANEL, true],
    [`https://${DOMAIN}`, true],
    [`http://${DOMAIN}:8080`, true],
    [`https://a.b.${DOMAIN}`, true],
    [`wss://app.${DOMAIN.toUpperCase()}`, true],
    ['http://localhost:3000', true],
    ['https://127.0.0.1:9', true],
    [`https://evil${DOMAIN}`, false],
    [`https://${DOMAIN}.evil.example`, false],
    ['https://example.com', false],
    ['http://[::1]:8080', false],
    ['http://127.0.0.2', false],
    ['null', false],
    ['', false],
    ['not an address', false],
  ];
  for (const [origin, trusted] of cases) {
    it(`${trusted ? 'trusts' : 'ignores'} ${JSON.stringify(origin)}`, async () => {
      const {win, shell} = started();
      const source = otherWindow();
      win.dispatch({type: 'ombel.tts.ping'}, {origin, source});
      await settle();
      assert.equal(source.received.length, trusted ? 1 : 0);
      assert.equal(shell.calls.length, trusted ? 1 : 0);
    });
  }

  it('answers a document of opaque origin that pings itself, with target "*"', async () => {
    const win = makeWindow({href: 'data:text/html,hi', shell: speechShell()});
    win.run();
    assert.equal(win.location.origin, 'null');
    win.dispatch({type: 'ombel.tts.ping'}, {origin: 'null', source: win.global});
    await settle();
    assert.deepEqual(pongs(win), [{data: {type: 'ombel.tts.pong'}, targetOrigin: '*'}]);
  });
});

describe('speak', () => {
  async function spoken(message) {
    const {win, shell} = started();
    win.dispatch({type: 'ombel.tts.speak', ...message});
    await settle();
    return shell.called('tts_speak').map((c) => c.args);
  }

  it('passes text, language and rate', async () => {
    assert.deepEqual(await spoken({text: 'salam', lang: 'en-US', rate: 1.5}),
        [{text: 'salam', lang: 'en-US', rate: 1.5}]);
  });

  const texts = [
    ['cuts 500 characters to the first 400, trimmed', ` ${'x'.repeat(499)}`, 'x'.repeat(399)],
    ['trims white space and line ends', '\n\t hello \u2028\u00a0', 'hello'],
    ['keeps a surrogate pair that ends at the cut', `${'a'.repeat(398)}😀tail`,
      `${'a'.repeat(398)}😀`],
    ['drops half a surrogate pair at the cut', `${'a'.repeat(399)}😀`, 'a'.repeat(399)],
  ];
  for (const [what, text, expected] of texts) {
    it(what, async () => {
      const [args] = await spoken({text});
      assert.equal(args.text, expected);
    });
  }

  const ignored = [
    ['only white space within the first 400', `${' '.repeat(400)}words`],
    ['empty', ''],
    ['not a string', 42],
    ['missing', undefined],
  ];
  for (const [what, text] of ignored) {
    it(`ignores a text that is ${what}`, async () => {
      assert.deepEqual(await spoken({text}), []);
    });
  }

  const langs = [[undefined, 'fa-IR'], ['', ''], [7, 'fa-IR'], ['en_GB', 'en_GB']];
  for (const [lang, expected] of langs) {
    it(`passes lang ${JSON.stringify(expected)} for ${JSON.stringify(lang)}`, async () => {
      const [args] = await spoken({text: 'x', lang});
      assert.equal(args.lang, expected);
    });
  }

  const rates =
      [[0, 1], [-1, 1], [2.5, 1], ['1.5', 1], [undefined, 1], [NaN, 1], [2, 2], [0.05, 0.05]];
  for (const [rate, expected] of rates) {
    it(`passes rate ${expected} for ${String(rate)}`, async () => {
      const [args] = await spoken({text: 'x', rate});
      assert.equal(args.rate, expected);
    });
  }

  it('drops a speak when native speech is missing', async () => {
    const {win, shell} = started({shell: speechShell(false)});
    win.dispatch({type: 'ombel.tts.speak', text: 'hello'});
    await settle();
    assert.deepEqual(shell.called('tts_speak'), []);
  });
});

describe('stop', () => {
  it('calls nothing before a successful probe', async () => {
    const {win, shell} = started();
    win.dispatch({type: 'ombel.tts.stop'});
    await settle();
    assert.deepEqual(shell.calls, []);
  });

  it('calls tts_stop once native speech is known', async () => {
    const {win, shell} = started();
    win.dispatch({type: 'ombel.tts.ping'});
    await settle();
    win.dispatch({type: 'ombel.tts.stop'});
    await settle();
    assert.deepEqual(shell.called('tts_stop'), [{cmd: 'tts_stop', args: {}}]);
  });

  it('calls nothing after the probe said no', async () => {
    const {win, shell} = started({shell: speechShell(false)});
    win.dispatch({type: 'ombel.tts.ping'});
    await settle();
    win.dispatch({type: 'ombel.tts.stop'});
    await settle();
    assert.deepEqual(shell.called('tts_stop'), []);
  });
});

describe('other messages', () => {
  const messages = [
    ['another protocol', {type: 'other.ping'}],
    ['an unknown speech type', {type: 'ombel.tts.pause'}],
    ['a type that is not a string', {type: 1}],
    ['a bare string', 'ombel.tts.ping'],
    ['null', null],
  ];
  for (const [what, data] of messages) {
    it(`ignores ${what}`, async () => {
      const {win, shell} = started();
      win.dispatch(data);
      await settle();
      assert.deepEqual(shell.calls, []);
      assert.deepEqual(win.posted, []);
    });
  }
});
