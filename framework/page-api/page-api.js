// The page API: injected before the page's own scripts into every top-level
// document on an address the app admits. Calls carry this web view's channel
// key, which stays inside this closure, so frames and pages that never got the
// script cannot make calls the native side accepts.
(function () {
  "use strict";
  var LOCAL_ORIGIN = "__SHELL_LOCAL_ORIGIN__";
  // The engine's allow list lets this script into more than the app admits (a bare domain
  // under "*.domain", any port); the key goes only where admission takes calls from.
  var PAGES = __SHELL_PAGES__;

  // A component against a pattern's literal runs between stars, as the native side matches.
  function matchesRuns(runs, text) {
    var last = runs.length - 1;
    if (last === 0) return text === runs[0];
    var first = runs[0];
    var tail = runs[last];
    var end = text.length - tail.length;
    if (end < first.length || text.slice(0, first.length) !== first || text.slice(end) !== tail) {
      return false;
    }
    var at = first.length;
    for (var i = 1; i < last; i++) {
      var found = text.indexOf(runs[i], at);
      if (found < 0 || found + runs[i].length > end) return false;
      at = found + runs[i].length;
    }
    return true;
  }

  // Runs before any script of the page, so what it reads is the document's own address.
  function admitted(place) {
    var href = place.href;
    if (PAGES.local && href.slice(0, LOCAL_ORIGIN.length) === LOCAL_ORIGIN &&
        (href.length === LOCAL_ORIGIN.length || href.charAt(LOCAL_ORIGIN.length) === "/")) {
      return true;
    }
    if (place.protocol !== "https:") return false;
    var host = place.hostname;
    for (var i = 0; i < PAGES.remote.length; i++) {
      var page = PAGES.remote[i];
      if (place.port !== page.port) continue;
      if (page.sub) {
        // At least one label in front: the domain itself is no subdomain of itself.
        var dot = host.length - page.host.length - 1;
        if (dot < 1 || host.charAt(dot) !== "." || host.charAt(dot - 1) === "." ||
            host.slice(dot + 1) !== page.host) {
          continue;
        }
      } else if (host !== page.host) {
        continue;
      }
      if (matchesRuns(page.path, place.pathname) &&
          matchesRuns(page.query, place.search.slice(1)) &&
          matchesRuns(page.fragment, place.hash.slice(1))) {
        return true;
      }
    }
    return false;
  }
  if (!admitted(window.location)) return;

  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.__SHELL_CHANNEL_NAME__;
  if (!channel || window.__SHELL__) return;

  var CHANNEL_KEY = "__SHELL_CHANNEL_KEY__";
  // Taken now so that later page scripts cannot swap it.
  var postMessage = channel.postMessage.bind(channel);
  var hasOwn = Object.prototype.hasOwnProperty;

  // Large calls (an update chunk is 2 MiB of text) travel faster as a fetch POST to the app's
  // own scheme than through the message handler. Everything that road uses is taken now, so
  // that later page scripts can neither swap it nor see the key in what it is handed.
  var LARGE_STRING = 65536;
  var CALL_URL = LOCAL_ORIGIN + "/__shell__/invoke";
  var CALL_FIELD = "X-Shell-Call";
  var PROBE_URL = LOCAL_ORIGIN + "/__shell__/probe";
  var LOST_TEXT = "the call's answer was lost on the way: it may have run";
  var apply = Reflect.apply;
  var fetchFn = typeof window.fetch === "function" ? window.fetch : null;
  var stringify = JSON.stringify;
  var encodeField = encodeURIComponent;
  var parseJson = JSON.parse;
  var keysOf = Object.keys;
  var getPrototypeOf = Object.getPrototypeOf;
  var createObject = Object.create;
  var defineProperty = Object.defineProperty;
  var objectPrototype = Object.prototype;
  var indexOf = String.prototype.indexOf;
  var charCodeAt = String.prototype.charCodeAt;
  var isWellFormed = String.prototype.isWellFormed;
  var cloneFn = typeof window.structuredClone === "function" ? window.structuredClone : null;
  var responseText = window.Response && Response.prototype.text;
  var statusOf =
      window.Response && Object.getOwnPropertyDescriptor(Response.prototype, "status").get;
  var routeOpen = !!(fetchFn && responseText && statusOf);
  // Probed once per document: a page whose content policy keeps fetch from the app's scheme
  // uses the message channel instead. 1 once the probe came back, -1 once it failed.
  var probed = null;
  var routeState = 0;

  function fetchInit(method, body, field) {
    // No prototype: a getter a page puts on Object.prototype reads nothing of it.
    var init = createObject(null);
    init.method = method;
    init.credentials = "omit";
    init.cache = "no-store";
    if (body !== undefined) init.body = body;
    if (field !== undefined) {
      // A record, not a list: the engine walks a list with the page's own iterator.
      var headers = createObject(null);
      headers[CALL_FIELD] = field;
      init.headers = headers;
    }
    return init;
  }

  function routeReachable() {
    if (!probed) {
      probed = apply(fetchFn, window, [PROBE_URL, fetchInit("GET")]).then(
        function (answer) {
          routeState = apply(statusOf, answer, []) === 204 ? 1 : -1;
        },
        function () {
          routeState = -1;
        },
      );
    }
    return probed;
  }

  // Calls that cannot go at all are refused here, with these texts: the engine leaves the promise
  // of a message it cannot carry unsettled, and the native side cannot read a lone surrogate.
  var UNREADABLE = "the call cannot be read as text: it holds a lone UTF-16 surrogate";
  var UNSENDABLE = "the call's arguments cannot be sent: ";

  function unsendable(e) {
    var why;
    try {
      why = e !== null && typeof e === "object" && typeof e.message === "string" ? e.message
                                                                                 : String(e);
    } catch (x) {
      why = "what they threw cannot be shown";
    }
    return UNSENDABLE + why;
  }

  // True when the JSON text holds an escaped lone surrogate: JSON.stringify writes "\udXXX"
  // (8 to f) for one and for nothing else, so such an escape that no backslash before it
  // cancels is one. A text that merely spells an escape holds none.
  function holdsLoneSurrogate(text) {
    var at = apply(indexOf, text, ["\\ud"]);
    while (at >= 0) {
      var c = apply(charCodeAt, text, [at + 3]);
      if ((c >= 56 && c <= 57) || (c >= 97 && c <= 102)) { // 8-9, a-f
        var run = at;
        while (run > 0 && apply(charCodeAt, text, [run - 1]) === 92) run--;
        if ((at - run) % 2 === 0) return true;
      }
      at = apply(indexOf, text, ["\\ud", at + 1]);
    }
    return false;
  }

  function wellFormed(value) {
    return isWellFormed ? apply(isWellFormed, value, []) : !holdsLoneSurrogate(stringify(value));
  }

  // A large call as posted ({body, field, rest, strings, values}) of a plain object with a string
  // member of LARGE_STRING units or more; the refusal text when it cannot be read as text; null
  // when JSON would write it through a toJSON of its own. The members keep the meaning
  // JSON.stringify gives them. Throws what reading the arguments throws.
  function largeCall(cmd, args) {
    if ("toJSON" in args) return null;
    var names = keysOf(args);
    var rest = createObject(null);
    var strings = [];
    var values = [];
    for (var i = 0; i < names.length; i++) {
      var value = args[names[i]];
      if (typeof value === "string" && value.length >= LARGE_STRING) {
        // Posted, a lone surrogate would arrive as U+FFFD.
        if (!wellFormed(value)) return UNREADABLE;
        strings[strings.length] = [names[i], value.length];
        values[values.length] = value;
      } else {
        rest[names[i]] = value;
      }
    }
    if (strings.length === 0) return null;
    var restText = stringify(rest);
    if (holdsLoneSurrogate(restText)) return UNREADABLE;
    var header = '{"key":"' + CHANNEL_KEY + '","cmd":' + stringify(cmd) + ',"args":' + restText +
        ',"strings":' + stringify(strings) + "}";
    var body = values[0];
    var field;
    if (values.length === 1) {
      // The text itself is the body, with nothing joined to it (no copy of it is made here),
      // and the header line goes as a request header.
      field = encodeField(header);
    } else {
      body = header + "\n";
      for (var j = 0; j < values.length; j++) body += values[j];
    }
    // Every member its own, so that no setter or getter of Object.prototype comes into it.
    return { body: body, field: field, rest: restText, strings: strings, values: values };
  }

  // The arguments as they were when the call was made, for the message channel: the page may
  // change its object while the probe is under way.
  function argsAsCalled(call) {
    var args = parseJson(call.rest);
    for (var i = 0; i < call.strings.length; i++) {
      var member = createObject(null);
      member.value = call.values[i];
      member.writable = true;
      member.enumerable = true;
      member.configurable = true;
      defineProperty(args, call.strings[i][0], member);
    }
    return args;
  }

  async function postCall(call) {
    var answer;
    var text;
    try {
      answer = await apply(fetchFn, window, [CALL_URL, fetchInit("POST", call.body, call.field)]);
      text = await apply(responseText, answer, []);
    } catch (e) {
      // Never sent again: the command may have run.
      throw LOST_TEXT;
    }
    var reply;
    try {
      reply = parseJson(text);
    } catch (e) {
      throw LOST_TEXT;
    }
    if (reply && hasOwn.call(reply, "err")) throw reply.err;
    if (apply(statusOf, answer, []) !== 200) throw LOST_TEXT;
    return reply && hasOwn.call(reply, "ok") ? reply.ok : null;
  }

  function asBytes(args) {
    if (args instanceof ArrayBuffer) return new Uint8Array(args);
    if (ArrayBuffer.isView(args)) return new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    return null;
  }

  // The message channel does not keep typed arrays, so bytes travel as base64.
  function toBase64(bytes) {
    var parts = [];
    for (var i = 0; i < bytes.length; i += 0x8000) {
      parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
    }
    return btoa(parts.join(""));
  }

  // Small calls of plain arguments travel as one JSON text, which the engine carries far more
  // cheaply than an object tree. A large text keeps to the fetch road, or to the object road
  // (the native side takes it out as it stands). The text holds the key, so nothing a page
  // script can replace gets hold of it.
  var ownProperty = Object.getOwnPropertyDescriptor;
  var ESCAPE = ["\\u"];
  var sliceOf = String.prototype.slice;
  var AFTER_MARK = [1];

  function isPlain(args) {
    return args !== null && typeof args === "object" && getPrototypeOf(args) === objectPrototype;
  }

  // Read by descriptor, so that a getter runs only on the road the call then takes.
  function hasLargeString(args) {
    var keys = keysOf(args);
    for (var i = 0; i < keys.length; ++i) {
      var member = ownProperty(args, keys[i]);
      if (member && typeof member.value === "string" && member.value.length >= LARGE_STRING) {
        return true;
      }
    }
    return false;
  }

  // The call as one JSON text, or {refused: text} when JSON cannot write it (a cycle, a BigInt,
  // a getter that throws, nesting too deep) or the text holds a lone surrogate.
  function textOf(cmd, args) {
    // No prototype: a toJSON a page puts on Object.prototype is never handed the key.
    var message = createObject(null);
    message.key = CHANNEL_KEY;
    message.cmd = cmd;
    message.args = args;
    var text;
    try {
      text = stringify(message);
    } catch (e) {
      return { refused: unsendable(e) };
    }
    // JSON writes a \u escape for a control character, which reads back, and for a lone
    // surrogate, which does not.
    if (apply(indexOf, text, ESCAPE) >= 0 && holdsLoneSurrogate(text)) {
      return { refused: UNREADABLE };
    }
    return text;
  }

  // A call sent as text is answered as text: the value's JSON, or "!" and the error's.
  function readReply(reply) {
    if (typeof reply === "string") {
      if (reply[0] === "!") throw parseJson(apply(sliceOf, reply, AFTER_MARK));
      return parseJson(reply);
    }
    if (reply && hasOwn.call(reply, "err")) throw reply.err;
    return reply && hasOwn.call(reply, "ok") ? reply.ok : null;
  }

  function post(message) {
    var sent;
    try {
      sent = postMessage(message);
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return Promise.resolve(sent).then(readReply);
  }

  function postText(text) {
    return typeof text === "string" ? post(text) : Promise.reject(text.refused);
  }

  // Resolves with the command's JSON answer; rejects with its error text.
  function invoke(cmd, args) {
    var command;
    try {
      command = String(cmd);
    } catch (e) {
      return Promise.reject("the call's command name cannot be read");
    }
    try {
      // Most calls: small plain arguments, one text.
      if (isPlain(args) && !hasLargeString(args)) return postText(textOf(command, args));
      return sendOther(command, args);
    } catch (e) {
      // A proxy's trap that throws.
      return Promise.reject(unsendable(e));
    }
  }

  // Every call but the small plain ones.
  function sendOther(command, args) {
    if (holdsLoneSurrogate(stringify(command))) return Promise.reject(UNREADABLE);
    var bytes = asBytes(args);
    // Literals define their members: an assignment would run a setter a page put on
    // Object.prototype, handing it the message and its key.
    if (bytes) return post({ key: CHANNEL_KEY, cmd: command, bytes: toBase64(bytes) });
    if (args === undefined) return postText(textOf(command, {}));
    if (isPlain(args)) return sendLarge(command, args);
    return sendCloned(command, args);
  }

  function sendLarge(command, args) {
    var call;
    try {
      call = largeCall(command, args);
    } catch (e) {
      return Promise.reject(unsendable(e));
    }
    if (typeof call === "string") return Promise.reject(call);
    if (call === null) return postText(textOf(command, args));
    var byMessage = function () {
      return post({ key: CHANNEL_KEY, cmd: command, args: argsAsCalled(call) });
    };
    if (!routeOpen || routeState < 0) return byMessage();
    if (routeState > 0) return postCall(call);
    return routeReachable().then(function () {
      return routeState > 0 ? postCall(call) : byMessage();
    });
  }

  // Arguments that are no plain object travel as the engine's structured clone carries them.
  // The clone is made here, and it is what goes: what the engine cannot carry (a function, a
  // symbol, a DOM node, a getter that throws, nesting too deep) is refused now, and what it
  // carries cannot turn into something else on the way. The command gets what JSON makes of
  // the clone, so what JSON cannot write (a cycle, a BigInt) is refused too.
  function sendCloned(command, args) {
    var clone = args;
    var text;
    try {
      if (cloneFn) clone = apply(cloneFn, window, [args]);
      text = stringify(clone);
    } catch (e) {
      return Promise.reject(unsendable(e));
    }
    if (text === undefined) return Promise.reject(UNSENDABLE + "JSON has no value for them");
    if (holdsLoneSurrogate(text)) return Promise.reject(UNREADABLE);
    return post({ key: CHANNEL_KEY, cmd: command, args: clone });
  }

  var listeners = new Map();

  function unlisten(event, id) {
    listeners.delete(id);
    return invoke("plugin:event|unlisten", { event: event, id: id });
  }

  // Resolves with a function that removes the listener again.
  function listen(event, handler) {
    return invoke("plugin:event|listen", { event: event }).then(function (id) {
      listeners.set(id, { event: event, handler: handler });
      return function () {
        return unlisten(event, id);
      };
    });
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: event, payload: payload });
  }

  function emitTo(target, event, payload) {
    return invoke("plugin:event|emit_to", { target: target, event: event, payload: payload });
  }

  // Called by the native side with the payload as JSON text.
  function dispatchEvent(event, payloadJson) {
    var payload = JSON.parse(payloadJson);
    listeners.forEach(function (entry, id) {
      if (entry.event !== event) return;
      try {
        entry.handler({ event: event, id: id, payload: payload });
      } catch (e) {
        setTimeout(function () {
          throw e;
        });
      }
    });
  }

  function define(name, value) {
    Object.defineProperty(window, name, {
      value: Object.freeze(value),
      writable: false,
      configurable: false,
      enumerable: false,
    });
  }

  define("__SHELL__", {
    core: Object.freeze({ invoke: invoke }),
    event: Object.freeze({ listen: listen, unlisten: unlisten, emit: emit, emitTo: emitTo }),
  });
  define("__SHELL_INTERNALS__", { invoke: invoke, dispatchEvent: dispatchEvent });
})();
