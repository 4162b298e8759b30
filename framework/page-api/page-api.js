// The page API: injected before the page's own scripts into every top-level
// document on an address the app admits. Calls carry this web view's channel
// key, which stays inside this closure, so frames and pages that never got the
// script cannot make calls the native side accepts.
(function () {
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.__SHELL_CHANNEL_NAME__;
  if (!channel || window.__SHELL__) return;

  var CHANNEL_KEY = "__SHELL_CHANNEL_KEY__";
  // Taken now so that later page scripts cannot swap it.
  var post = channel.postMessage.bind(channel);
  var hasOwn = Object.prototype.hasOwnProperty;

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
  // cheaply than an object tree. A large text keeps the object road (the native side takes it
  // out as it stands), and so does a text with a \u escape, which JSON writes for a lone
  // surrogate that the native reader refuses; as do calls JSON cannot write. The text holds the
  // key, so nothing a page script can replace ever gets hold of it.
  var LARGE_STRING = 65536;
  var apply = Reflect.apply;
  var createObject = Object.create;
  var getPrototypeOf = Object.getPrototypeOf;
  var keysOf = Object.keys;
  var ownProperty = Object.getOwnPropertyDescriptor;
  var objectPrototype = Object.prototype;
  var indexOf = String.prototype.indexOf;
  var stringify = JSON.stringify;
  var parseJson = JSON.parse;

  function asText(cmd, args) {
    if (args === null || typeof args !== "object" || getPrototypeOf(args) !== objectPrototype) {
      return null;
    }
    var keys = keysOf(args);
    for (var i = 0; i < keys.length; ++i) {
      var member = ownProperty(args, keys[i]);
      if (member && typeof member.value === "string" && member.value.length >= LARGE_STRING) {
        return null;
      }
    }
    // No prototype: a toJSON a page puts on Object.prototype is never handed the key.
    var message = createObject(null);
    message.key = CHANNEL_KEY;
    message.cmd = cmd;
    message.args = args;
    var text;
    try {
      text = stringify(message);
    } catch (e) {
      return null;
    }
    return typeof text === "string" && apply(indexOf, text, ["\\u"]) < 0 ? text : null;
  }

  // Resolves with the command's JSON answer; rejects with its error text.
  function invoke(cmd, args) {
    var command = String(cmd);
    var bytes = asBytes(args);
    var body = args === undefined ? {} : args;
    var message = bytes ? null : asText(command, body);
    if (message === null) {
      message = { key: CHANNEL_KEY, cmd: command };
      if (bytes) {
        message.bytes = toBase64(bytes);
      } else {
        message.args = body;
      }
    }
    var sent;
    try {
      sent = post(message);
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return Promise.resolve(sent).then(function (reply) {
      // A call sent as text is answered as text.
      if (typeof reply === "string") reply = parseJson(reply);
      if (reply && hasOwn.call(reply, "err")) throw reply.err;
      return reply && hasOwn.call(reply, "ok") ? reply.ok : null;
    });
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
