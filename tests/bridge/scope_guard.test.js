'use strict';
const {describe, it} = require('node:test');
const assert = require('node:assert/strict');
const {DOMAIN, PANEL, PANEL_URL, Clock, MemoryStorage, FullStorage, makeWindow} =
    require('./fake_window.js');

const BOUNCE_KEY = 'ombel.scope.bounce';

describe('scopeTarget', () => {
  const win = makeWindow();
  win.run();
  const scopeTarget = win.__obScopeTarget;
  const START = PANEL_URL;
  const BACK = new URL(START).href;

  const cases = [
    // [here, referrer, expected]
    [`${PANEL}/`, '', BACK],
    [`${PANEL}`, '', BACK],
    [`${PANEL}/?utm=x&lang=fa`, '', BACK],
    [`${PANEL}/index.html?from=menu`, '', BACK],
    [`${PANEL}/index.htm`, '', BACK],
    [`${PANEL}/home`, '', BACK],
    [`${PANEL}:443/home#top`, '', BACK],
    [`${PANEL}/Home`, '', ''],
    [`${PANEL}/home/`, '', ''],
    [`${PANEL}/?next`, '', ''],
    [`${PANEL}/?next=`, '', ''],
    [`${PANEL}/?ticket=abc`, '', ''],
    ...['auth', 'redirect', 'share', 'ombel_sso', 'signin', 'login']
        .map((key) => [`${PANEL}/?a=1&${key}=1`, '', '']),
    [`${PANEL}/app/timezone`, `${PANEL}/`, ''],
    [`${PANEL}/app/timezone/`, `${PANEL}/`, ''],
    [`${PANEL}/app/timezone/settings?x=1`, `${PANEL}/`, ''],
    [`${PANEL}/app/timezones`, '', ''],
    [`${PANEL}/app/timezones`, `${PANEL}/`, BACK],
    [`${PANEL}/app/weather`, `${PANEL}/`, BACK],
    [`${PANEL}/app/weather`, `${PANEL}/index.html?x=1`, BACK],
    [`${PANEL}/app/weather`, `${PANEL}/app/other`, ''],
    [`${PANEL}/app/weather`, `https://www.${DOMAIN}/`, ''],
    [`${PANEL}/app/weather`, 'not an address', ''],
    [`${PANEL}/app/weather?next=1`, `${PANEL}/`, ''],
    [`https://www.${DOMAIN}/`, '', ''],
    [`https://app.${DOMAIN}:8443/`, '', ''],
    [`http://app.${DOMAIN}/`, '', ''],
    ['not an address', '', ''],
  ];
  for (const [here, referrer, expected] of cases) {
    it(`${here} (referrer ${JSON.stringify(referrer)}) gives ${JSON.stringify(expected)}`, () => {
      assert.equal(scopeTarget(START, here, referrer), expected);
    });
  }

  const starts = [
    [`${PANEL}/`, 'the origin root'],
    [`${PANEL}/app/`, 'an empty panel segment'],
    [`${PANEL}/app/browser?x=1`, 'the browser panel'],
    [`${PANEL}/app/browser/tab`, 'a page below the browser panel'],
    ['not an address', 'an unparsable start'],
    ['foo://app/app/x', 'a start on a scheme without origin'],
  ];
  for (const [start, what] of starts) {
    it(`answers nothing for ${what}`, () => {
      assert.equal(scopeTarget(start, `${PANEL}/`, ''), '');
      assert.equal(scopeTarget(start, `${PANEL}/app/weather`, `${PANEL}/`), '');
    });
  }

  it('keeps apart two schemes whose origins are both opaque', () => {
    assert.equal(scopeTarget('foo://h/app/x', 'bar://h/', ''), '');
    assert.equal(scopeTarget('foo://h/app/x', 'foo://h/', ''), 'foo://h/app/x');
  });

  it('answers the full serialised start', () => {
    assert.equal(scopeTarget(`HTTPS://APP.${DOMAIN}:443/app/x?a=%41#f`, `${PANEL}/`, ''),
        `${PANEL}/app/x?a=%41#f`);
  });
});

// One document of a window: the panel URL global, a fresh window on `here`,
// sharing the window's storage and clock.
function land(here, {storage, clock, referrer = '', top, ...rest} = {}) {
  const panelUrl = 'panelUrl' in rest ? rest.panelUrl : PANEL_URL;
  const win = makeWindow({href: here, referrer, panelUrl, storage, clock, top});
  win.run();
  return win;
}

describe('scope guard in a document', () => {
  it('replaces the launcher entry with the start address and records the bounce', () => {
    const storage = new MemoryStorage();
    const clock = new Clock();
    const win = land(`${PANEL}/`, {storage, clock});
    assert.deepEqual(win.navigations, [{how: 'replace', url: PANEL_URL}]);
    assert.deepEqual(win.history.entries, [PANEL_URL]);
    assert.equal(storage.getItem(BOUNCE_KEY), `{"n":1,"t":${clock.now}}`);
    assert.equal(win.__OB_SCOPE_GUARD__, true);
  });

  it('bounces three times within 15 s, keeps the fourth, and bounces 16 s later', () => {
    const storage = new MemoryStorage();
    const clock = new Clock();
    for (let i = 1; i <= 3; i++) {
      assert.equal(land(`${PANEL}/`, {storage, clock}).navigations.length, 1, `bounce ${i}`);
      assert.equal(JSON.parse(storage.getItem(BOUNCE_KEY)).n, i);
      clock.advance(4000);
    }
    const before = storage.getItem(BOUNCE_KEY);
    assert.deepEqual(land(`${PANEL}/`, {storage, clock}).navigations, []);
    assert.equal(storage.getItem(BOUNCE_KEY), before);

    clock.advance(16000 - 4000);
    assert.equal(land(`${PANEL}/`, {storage, clock}).navigations.length, 1);
    assert.equal(storage.getItem(BOUNCE_KEY), `{"n":1,"t":${clock.now}}`);
  });

  const records = [
    // [stored text, bounces?, n written]
    ['{"n":2,"t":NOW}', true, 3],
    ['{"n":3,"t":NOW}', false, null],
    ['{"n":2.9,"t":NOW}', true, 3],
    ['{"n":4294967298,"t":NOW}', true, 3],
    ['{"n":-5,"t":NOW}', true, -4],
    ['{"n":3,"t":NOW_MINUS_15000}', true, 1],
    ['{"n":3,"t":NOW_PLUS_60000}', false, null],
    ['{"n":3,"t":"NOW"}', true, 1],
    ['{"n":"3","t":NOW}', true, 1],
    ['{"t":NOW}', true, 1],
    ['[3]', true, 1],
    ['null', true, 1],
    ['7', true, 1],
  ];
  for (const [stored, bounces, n] of records) {
    it(`with the record ${stored} ${bounces ? `bounces and writes n=${n}` : 'stays'}`, () => {
      const storage = new MemoryStorage();
      const clock = new Clock();
      const text = stored.replaceAll('NOW_MINUS_15000', String(clock.now - 15000))
          .replaceAll('NOW_PLUS_60000', String(clock.now + 60000))
          .replaceAll('NOW', String(clock.now));
      storage.setItem(BOUNCE_KEY, text);
      const win = land(`${PANEL}/`, {storage, clock});
      assert.equal(win.navigations.length, bounces ? 1 : 0);
      assert.equal(storage.getItem(BOUNCE_KEY), bounces ? `{"n":${n},"t":${clock.now}}` : text);
    });
  }

  const pages = [
    ['a child frame', {top: false}, `${PANEL}/`],
    ['no panel address', {panelUrl: undefined}, `${PANEL}/`],
    ['an empty panel address', {panelUrl: ''}, `${PANEL}/`],
    ['a panel address that is not text', {panelUrl: 5}, `${PANEL}/`],
    ['its own panel', {}, `${PANEL}/app/timezone?x=1`],
    ['a sign-in address', {}, `${PANEL}/?next=%2Fapp%2Ftimezone`],
  ];
  for (const [what, options, here] of pages) {
    it(`leaves alone ${what}`, () => {
      const storage = new MemoryStorage();
      const win = land(here, {storage, ...options});
      assert.deepEqual(win.navigations, []);
      assert.equal(storage.getItem(BOUNCE_KEY), null);
      assert.equal(win.__OB_SCOPE_GUARD__, true);
      assert.equal(typeof win.__obScopeTarget, 'function');
    });
  }

  it('follows the launcher to another panel by the referrer', () => {
    const win = land(`${PANEL}/app/weather`, {referrer: `${PANEL}/`});
    assert.deepEqual(win.navigations, [{how: 'replace', url: PANEL_URL}]);
  });

  it('sends a window opened on another panel to the built-in panel address', () => {
    const builtIn = `${PANEL}/app/timezone?standalone=1&sv=1.0.0.13`;
    const win = land(`${PANEL}/home`, {panelUrl: builtIn, referrer: `${PANEL}/app/notes`});
    assert.deepEqual(win.navigations, [{how: 'replace', url: builtIn}]);
  });

  it('is inert as a second copy in the same document', () => {
    const storage = new MemoryStorage();
    const win = land(`${PANEL}/`, {storage});
    win.run();
    assert.equal(win.navigations.length, 1);
    assert.equal(JSON.parse(storage.getItem(BOUNCE_KEY)).n, 1);
  });

  it('does not disturb the page when navigating fails', () => {
    const win = makeWindow({href: `${PANEL}/`, panelUrl: PANEL_URL});
    win.location.replace = () => {
      throw new DOMException('blocked', 'SecurityError');
    };
    assert.doesNotThrow(() => win.run());
    assert.equal(win.__OB_SCOPE_GUARD__, true);
  });
});

describe('scope guard without session storage', () => {
  const stores = [
    ['refused', () => 'throws'],
    ['missing', () => null],
    ['full', () => new FullStorage()],
    ['holding a text that is not JSON', () => {
      const s = new MemoryStorage();
      s.setItem(BOUNCE_KEY, '{n:1');
      return s;
    }],
  ];
  const withObb = (n) => {
    const u = new URL(PANEL_URL);
    u.searchParams.set('obb', String(n));
    return u.href;
  };
  const landings = [
    // [here, where it goes ('' stays)]
    [`${PANEL}/`, withObb(1)],
    [`${PANEL}/?obb=1`, withObb(2)],
    [`${PANEL}/?x=1&obb=1`, withObb(2)],
    [`${PANEL}/?obb=x&obb=1`, withObb(2)],
    [`${PANEL}/?obb=2`, ''],
    [`${PANEL}/?obb=3`, ''],
    [`${PANEL}/?obb=4294967297`, withObb(2)],
    [`${PANEL}/?xobb=5`, withObb(1)],
  ];
  for (const [what, store] of stores) {
    for (const [here, expected] of landings) {
      it(`with storage ${what}, ${here} ${expected ? `goes to ${expected}` : 'stays'}`, () => {
        const win = land(here, {storage: store()});
        assert.deepEqual(win.navigations, expected ? [{how: 'replace', url: expected}] : []);
      });
    }
  }

  it('sets obb once, replacing what the start address carried', () => {
    const start = `${PANEL}/app/timezone?obb=7&a=b c&obb=8`;
    const win = land(`${PANEL}/`, {storage: 'throws', panelUrl: start});
    assert.deepEqual(win.navigations, [{how: 'replace', url: `${PANEL}/app/timezone?obb=1&a=b+c`}]);
  });

  it('limits a series that keeps obb to two bounces', () => {
    let here = `${PANEL}/`;
    const seen = [];
    for (let i = 0; i < 4; i++) {
      const win = land(here, {storage: 'throws', panelUrl: `${PANEL}/app/timezone`});
      if (!win.navigations.length) break;
      // The start page leads back to the launcher, keeping its query.
      here = `${PANEL}/${new URL(win.navigations[0].url).search}`;
      seen.push(new URL(win.navigations[0].url).searchParams.get('obb'));
    }
    assert.deepEqual(seen, ['1', '2']);
  });
});
