'use strict';
// The page API's script decides for itself whether a document may hold the channel key, from
// the pages the native side hands it: run here in a vm window at each address of a table.
const {describe, it} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SOURCE = fs.readFileSync(process.env.OMBEL_PAGE_API_SCRIPT ||
    path.join(__dirname, '..', '..', 'framework', 'page-api', 'page-api.js'), 'utf8');

// As page_api_reach writes them: each component pattern as its literal runs between stars.
const ANY = ['', ''];
const PAGES = {
  local: true,
  remote: [
    {host: 'app.example.org', sub: false, port: '', path: ANY, query: ANY, fragment: ANY},
    {host: 'example.org', sub: true, port: '', path: ANY, query: ANY, fragment: ANY},
    {host: 'app.example.org', sub: false, port: '8443', path: ['/app/', ''], query: ['x=', ''],
     fragment: ANY},
    {host: 'exact.example.net', sub: false, port: '', path: ['/a/', '/b/', '.html'],
     query: ['v=1'], fragment: ['top']},
  ],
};

function installsAt(href, pages = PAGES) {
  const script = SOURCE.replaceAll('__SHELL_CHANNEL_NAME__', 'ipc')
      .replaceAll('__SHELL_CHANNEL_KEY__', '00ff'.repeat(8))
      .replaceAll('__SHELL_LOCAL_ORIGIN__', 'ombel-app://localhost')
      .replaceAll('__SHELL_PAGES__', JSON.stringify(pages));
  const win = {location: new URL(href), webkit: {messageHandlers: {ipc: {postMessage() {}}}}};
  win.window = win;
  const context = vm.createContext(win);
  vm.runInContext(script, context);
  return vm.runInContext('typeof __SHELL__ === "object" && typeof __SHELL_INTERNALS__ === "object"',
                         context);
}

describe('the page API installs itself only where admission takes calls', () => {
  const cases = [
    ['an exact host', 'https://app.example.org/app/timezone?standalone=1', true],
    ['an exact host in capitals', 'https://APP.Example.ORG/', true],
    ['the default port written out', 'https://app.example.org:443/', true],
    ['another port of an exact host', 'https://app.example.org:8444/', false],
    ['a subdomain', 'https://www.example.org/', true],
    ['a subdomain of a subdomain', 'https://a.b.example.org/x', true],
    ['the bare domain', 'https://example.org/', false],
    ['another port of a subdomain', 'https://www.example.org:8443/', false],
    ['a name that only ends like the domain', 'https://badexample.org/', false],
    ['the domain as a label of another', 'https://app.example.org.evil.test/', false],
    ['an empty label in front', 'https://a..example.org/', false],
    ['plain http', 'http://app.example.org/', false],
    ['a pattern with its port and path', 'https://app.example.org:8443/app/clock?x=1', true],
    ['its port, another path', 'https://app.example.org:8443/other?x=1', false],
    ['its port and path, no query', 'https://app.example.org:8443/app/clock', false],
    ['runs in order with text between', 'https://exact.example.net/a/1/b/2.html?v=1#top', true],
    ['runs out of order', 'https://exact.example.net/a/b/.html/?v=1#top', false],
    ['runs that overlap', 'https://exact.example.net/a/b.html?v=1#top', false],
    ['another query', 'https://exact.example.net/a/b/.html?v=2#top', false],
    ['another fragment', 'https://exact.example.net/a/b/.html?v=1#end', false],
    ['a local page', 'ombel-app://localhost/index.html', true],
    ['the local origin alone', 'ombel-app://localhost', true],
    ['a local host that only begins alike', 'ombel-app://localhost.evil/index.html', false],
    ['a local address with a port', 'ombel-app://localhost:1/index.html', false],
    ['a local address with a user', 'ombel-app://me@localhost/index.html', false],
    ['another page', 'https://evil.example/', false],
    ['a data document', 'data:text/html,hi', false],
  ];
  for (const [what, href, expected] of cases) {
    it(`${what}: ${href}`, () => assert.equal(installsAt(href), expected));
  }

  it('keeps out of the local pages when they are not admitted', () => {
    assert.equal(installsAt('ombel-app://localhost/index.html', {...PAGES, local: false}), false);
    assert.equal(installsAt('https://app.example.org/', {...PAGES, local: false}), true);
  });
});
