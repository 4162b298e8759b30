// Page calls on both roads (the message channel and the large-call route):
// every shape of arguments, refusals, answers from other threads, and posts
// to the route that did not come from the page API. The same calls from a
// page whose content policy keeps fetch from the app's scheme go by the
// message channel, with the same answers.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>

#include "framework/page_api.h"
#include "tests/gui/framework/scenario.h"

namespace framework_check {
namespace {

// Scenario scripts run as the window's initialisation script, in every
// top-level document, before the page's own scripts.
constexpr std::string_view invoke_script = R"js(
(function () {
  if (location.origin !== "ombel-app://localhost") return;
  const api = window.__SHELL__;
  addEventListener("DOMContentLoaded", async () => {
    const r = {};
    const attempt = async (name, cmd, args) => {
      try { r[name] = { ok: await api.core.invoke(cmd, args) }; }
      catch (e) { r[name] = { err: e, type: typeof e }; }
    };
    await attempt("echo", "echo", { a: 1, s: "quote\" </script> \u2028" });
    // Whatever shape the arguments have, the command gets what JSON.stringify makes of them,
    // also beside a large text, which takes a road of its own.
    const pad = "B".repeat(65536);
    // The document's first large call waits for the route's probe: it carries its arguments
    // as they were when it was made.
    const changing = { text: "C".repeat(65536), n: 1 };
    const asCalled = attempt("echo_as_called", "echo", changing);
    changing.n = 2;
    changing.text = "changed";
    await asCalled;
    await attempt("echo_shapes", "echo", {
      pad,
      u: undefined, d: new Date(0), n: { x: [1, "y", null] }, f: 1.5, big: 2 ** 64, nan: NaN,
      nul: "a\u0000b", e: "", m: new Map([[1, 2]]), astral: "\u{1F600}\u00e9",
    });
    // Small plain arguments travel as JSON text: what JSON.stringify makes of them, toJSON
    // included. A text JSON writes with a \u escape takes the object road, with its answer.
    await attempt("echo_small_shapes", "echo", {
      u: undefined, d: new Date(0), n: { x: [1, "y", null] }, nan: NaN, m: new Map([[1, 2]]),
      j: { toJSON() { return "as json"; } }, astral: "\u{1F600}",
    });
    // A text that only spells an escape, and a pair, are no lone surrogate.
    await attempt("echo_small_escapes", "echo",
                  { c: "a\u0001b", s: "\\u0041", spelled: "\\ud800", pair: "\\\ud83d\ude00" });
    await attempt("echo_small_lone", "echo", { ok: "fine", lone: "a\ud800b" });
    await attempt("echo_lone_name", "echo", { ["k\udc00"]: 1 });
    await attempt("echo_lone_after_backslash", "echo", { s: "\\\ud800" });
    await attempt("echo_lone_array", "echo", ["\ud800"]);
    await attempt("lone_command", "echo\ud800", {});
    // What the message channel cannot carry, or JSON cannot write: every call still settles.
    let deep = {};
    for (let i = 0; i < 100000; i++) deep = { a: deep };
    const unsendable = {
      function: function () {}, symbol: Symbol("s"), node: document.documentElement,
      in_array: [1, () => 2], getter: { get g() { throw new Error("boom"); } }, deep,
      deep_array: [deep], bigint: { n: 1n }, class_getter: new (class {
        constructor() { Object.defineProperty(this, "g", { enumerable: true, get() { throw "no"; } }); }
      })(),
    };
    r.unsendable = {};
    for (const [name, args] of Object.entries(unsendable)) {
      try { r.unsendable[name] = { ok: await api.core.invoke("echo", args) }; }
      catch (e) { r.unsendable[name] = { err: e }; }
    }
    // Arguments that are no plain object still go as the engine carries them.
    await attempt("echo_class", "echo", new (class { constructor() { this.x = [1]; } })());
    // Page scripts that replace what writing the text uses never see the key it carries.
    const leaks = [];
    const holdsKey = (text) => /[0-9a-f]{32}/.test(text);
    const indexOf = String.prototype.indexOf;
    Object.defineProperty(Object.prototype, "toJSON", {
      configurable: true,
      value: function () {
        if (Object.values(this).some((v) => typeof v === "string" && holdsKey(v))) leaks.push("toJSON");
        return this;
      },
    });
    String.prototype.indexOf = function (...a) {
      if (holdsKey(String(this))) leaks.push("indexOf");
      return Reflect.apply(indexOf, this, a);
    };
    await attempt("echo_replaced_hooks", "echo", { a: 1 });
    delete Object.prototype.toJSON;
    String.prototype.indexOf = indexOf;
    r.leaks = leaks;
    await attempt("echo_lone", "echo", { ok: "fine", lone: "a\ud800b", pad });
    await attempt("echo_wide", "echo", { wide: "\u00e9\u{1F600}\u20ac".repeat(30000) + "x" });
    await attempt("echo_lone_large", "echo", { text: pad + "\ud800" + pad });
    await attempt("echo_boxed", "echo", new String("ab"));
    await attempt("hostile", "hostile");
    r.pwned = typeof window.__pwned;
    await attempt("refused", "forbidden", {});
    await attempt("tray", "plugin:tray|new", {});
    await attempt("unknown", "unknown_cmd");
    await attempt("bad_args", "plugin:event|listen", {});
    await attempt("bytes", "byte_count", new Uint8Array([1, 2, 3, 250]));
    await attempt("buffer", "byte_count", new Uint8Array([9, 8]).buffer);
    await attempt("spawned", "spawned");
    await attempt("large", "length", { data: "A".repeat(2 * 1024 * 1024) });
    // Several large texts, beyond ASCII too, with small members beside them.
    await attempt("echo_multi", "echo", {
      first: "A".repeat(70000), n: 5, small: "s\u00e9", u: undefined,
      wide: "\u00e9\u{1F600}".repeat(40000), nested: { t: [true] },
      last: "Z".repeat(65535) + "\u{1F600}",
    });
    // Small members that make a long header line.
    const list = Array.from({ length: 6000 }, (_, i) => i);
    await attempt("echo_long_header", "echo", { list, pad });
    // Members JSON cannot write beside a large text: as by the message channel.
    const cyclic = { pad };
    cyclic.self = cyclic;
    await attempt("echo_cyclic", "echo", cyclic);
    await attempt("echo_bigint", "echo", { pad, n: 1n });
    await attempt("echo_getter_large", "echo", { pad, get g() { throw new Error("late"); } });
    // A member JSON leaves out beside a large text, which also goes as JSON writes it.
    await attempt("echo_function_large", "echo", { pad, f() {}, n: 1 });
    // Answered later from a worker thread, and never answered.
    await attempt("spawned_large", "spawned", { pad });
    await attempt("dropped_large", "dropped", { pad });
    await attempt("refused_large", "forbidden", { data: pad });
    await attempt("bad_args_large", "length", { data: 5, pad });
    await attempt("dropped", "dropped");
    if (RAW_POSTS) {
      // Accessors a page puts on Object.prototype under the names a call is built with see
      // nothing of it, the channel key least of all.
      const trapped = [];
      const trapNames = ["body", "field", "headers", "method", "credentials", "cache", "key", "cmd",
                         "args", "rest", "strings", "values", "X-Shell-Call"];
      for (const name of trapNames) {
        Object.defineProperty(Object.prototype, name, { configurable: true,
            get() { trapped.push("read " + name); }, set(v) { trapped.push(name + "=" + v); } });
      }
      await attempt("trapped_one", "length", { data: "T".repeat(70000) });
      await attempt("trapped_two", "echo", { a: "A".repeat(70000), b: "B".repeat(70000) });
      // Small calls too: as text, and as an object (a lone surrogate keeps it one).
      await attempt("trapped_small", "length", { data: "abc" });
      await attempt("trapped_object", "echo", new (class { constructor() { this.a = "b"; } })());
      for (const name of trapNames) delete Object.prototype[name];
      r.trapped = trapped;
      r.trapped_two = r.trapped_two && r.trapped_two.ok ?
          { a: r.trapped_two.ok.a.length, b: r.trapped_two.ok.b.length } : r.trapped_two;
      // Posts to the large-call route that did not come from the page API.
      const raw = async (name, init) => {
        try {
          const answer = await fetch("ombel-app://localhost/__shell__/invoke", init);
          r[name] = { status: answer.status, body: await answer.text() };
        } catch (e) { r[name] = { failed: String(e) }; }
      };
      const header = (fields) => JSON.stringify(Object.assign(fields,
          { cmd: "frame_probe", args: {}, strings: [["data", 3]] })) + "\nabc";
      await raw("raw_guessed_key", { method: "POST",
                                     body: header({ key: "0123456789abcdef0123456789abcdef" }) });
      await raw("raw_no_key", { method: "POST", body: header({}) });
      // A length no memory could hold.
      await raw("raw_huge_length", { method: "POST", body: JSON.stringify({
          key: "guess", cmd: "frame_probe", args: {}, strings: [["data", 4e15]] }) + "\nabc" });
      await raw("raw_malformed", { method: "POST", body: "not a call" });
      await raw("raw_get", { method: "GET" });
      // The header line in a request header, the one string as the body.
      const field = (fields) => ({ "X-Shell-Call": encodeURIComponent(JSON.stringify(Object.assign(
          fields, { cmd: "frame_probe", args: {}, strings: [["data", 3]] }))) });
      await raw("raw_field_guessed_key", { method: "POST", body: "abc",
          headers: field({ key: "0123456789abcdef0123456789abcdef" }) });
      await raw("raw_field_no_key", { method: "POST", body: "abc", headers: field({}) });
      await raw("raw_field_malformed", { method: "POST", body: "abc",
                                         headers: { "X-Shell-Call": "not%20a%20call" } });
      await raw("raw_options", { method: "OPTIONS" });
    }
    api.core.invoke("done", r);
  });
})();
)js";

// True when a web process started by this program runs in namespaces of its
// own: WebKitGTK's sandbox (bubblewrap) is on.
bool web_process_is_sandboxed() {
  // Links every process to its parent, so that the search below can follow a web process up to
  // this program even with helper processes in between.
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid_text = entry.path().filename();
    // Only entries made entirely of digits are processes; others, such as "self", would also make
    // stoi fail.
    if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ends during the scan leaves a file that cannot be opened; the loop then reads
    // no line and neither map gets an entry.
    std::ifstream status(entry.path() / "status");
    std::string line;
    const pid_t pid = std::stoi(pid_text);
    while (std::getline(status, line)) {
      // The search for the value starts at 5, just past "Name:", and skips the tab. For the
      // parent's number stoi skips the blank itself.
      if (line.starts_with("Name:")) name[pid] = line.substr(line.find_first_not_of(" \t", 5));
      if (line.starts_with("PPid:")) parent[pid] = std::stoi(line.substr(5));
    }
  }
  const pid_t self = getpid();
  // The link's text identifies a namespace, so equal texts mean a shared mount namespace and
  // different ones mean a separate one.
  const auto own_namespace = std::filesystem::read_symlink("/proc/self/ns/mnt");
  for (const auto& [pid, process] : name) {
    // Linux keeps 15 characters of a process name, so "WebKitWebProcess", with its 16, appears
    // without the last letter.
    if (!process.starts_with("WebKitWebProces")) continue;
    bool ours = false;
    // Climbs until this program, the first process or an unknown parent is reached. An unknown one
    // reads as 0 from the map, which ends the loop. Web processes of other programs never meet our
    // own number and do not count.
    for (pid_t up = parent[pid]; up > 1; up = parent[up]) {
      if (up == self) {
        ours = true;
        break;
      }
    }
    std::error_code error;
    // The error code form does not throw when the process has gone or its link cannot be read;
    // such a process proves nothing and is passed over.
    const auto mount_namespace =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/mnt", error);
    if (ours && !error && mount_namespace != own_namespace) return true;
  }
  return false;
}

// Compares the page's report entry by entry. The script stores an answer under "ok", and an error
// under "err" together with its script type, so the "type" of "string" in these expectations also
// proves that errors arrive as plain text.
void check_invoke(const json& r) {
  expect_eq(r["echo"], json{{"ok", {{"a", 1}, {"s", "quote\" </script> \u2028"}}}}, "echo");
  // Follows JSON.stringify: the undefined member is gone, the date is ISO text, NaN is null and a
  // Map is an empty object. 2 ** 64 is 18446744073709551616, which script writes as
  // 18446744073709552000; that is too large for a 64-bit integer, so both sides hold it as a
  // double.
  json shapes = json::parse(R"({"d":"1970-01-01T00:00:00.000Z","n":{"x":[1,"y",null]},)"
                            R"("f":1.5,"big":18446744073709552000,"nan":null,)"
                            R"("nul":"a\u0000b","e":"","m":{},"astral":"\ud83d\ude00\u00e9"})");
  // Has to match the length and letter of the script's pad, which is what makes this a large call.
  shapes["pad"] = std::string(65536, 'B');
  expect_eq(r["echo_shapes"], json{{"ok", shapes}}, "arguments of every shape");
  // Much the same members without the pad, so that the call takes the road for small ones. The
  // member with a toJSON method arrives as the text that method returns.
  expect_eq(
      r["echo_small_shapes"],
      json{{"ok", json::parse(R"({"d":"1970-01-01T00:00:00.000Z","n":{"x":[1,"y",null]},)"
                              R"("nan":null,"m":{},"j":"as json","astral":"\ud83d\ude00"})")}},
      "small arguments as JSON text");
  // The member "spelled" is a backslash followed by the letters ud800, and "pair" is a backslash
  // before a complete emoji. Both are valid text and must come through, although they look much
  // like the refused cases below.
  expect_eq(r["echo_small_escapes"],
            json{{"ok",
                  {{"c", "a\u0001b"},
                   {"s", "\\u0041"},
                   {"spelled", "\\ud800"},
                   {"pair", "\\\U0001F600"}}}},
            "small arguments with escapes");
  expect_eq(r["echo_replaced_hooks"], json{{"ok", {{"a", 1}}}}, "a call beside replaced hooks");
  // While the call was made, the page had its own toJSON and indexOf in place, noting any text
  // with 32 hexadecimal digits in a row. An empty list means neither was handed such a text.
  expect_eq(r["leaks"], json::array(), "replaced hooks saw no key");
  // A lone surrogate cannot be read as text: the call is refused, never run with less.
  const json unreadable = {{"err", framework::call_unreadable_text}, {"type", "string"}};
  expect_eq(r["echo_small_lone"], unreadable, "a lone surrogate, small call");
  expect_eq(r["echo_lone"], unreadable, "a lone surrogate beside a large text");
  expect_eq(r["echo_lone_name"], unreadable, "a lone surrogate in a member's name");
  // Here the script's text is one real backslash and then a lone surrogate. Compare "spelled"
  // above, where the escape is only spelled out: that one passes, and this one must not.
  expect_eq(r["echo_lone_after_backslash"], unreadable, "a lone surrogate after a backslash");
  expect_eq(r["echo_lone_array"], unreadable, "a lone surrogate in an array");
  expect_eq(r["lone_command"], unreadable, "a lone surrogate in the command's name");
  const std::string unsent(framework::call_unsendable_prefix);
  // What follows the prefix is the engine's own wording, here and in the next line, so an engine
  // that words these errors differently fails these checks.
  const std::string uncloneable = unsent + "The object can not be cloned.";
  const std::string too_deep = unsent + "Maximum call stack size exceeded.";
  // The script collects these in a loop of its own that does not note the error's type, so the
  // entries hold "err" alone. A thrown Error contributes its message, "boom", and a thrown string
  // stands for itself, "no".
  expect_eq(r["unsendable"],
            json{{"function", {{"err", uncloneable}}},
                 {"symbol", {{"err", uncloneable}}},
                 {"node", {{"err", uncloneable}}},
                 {"in_array", {{"err", uncloneable}}},
                 {"getter", {{"err", unsent + "boom"}}},
                 {"deep", {{"err", too_deep}}},
                 {"deep_array", {{"err", too_deep}}},
                 {"bigint", {{"err", unsent + "JSON.stringify cannot serialize BigInt."}}},
                 {"class_getter", {{"err", unsent + "no"}}}},
            "calls the channel cannot carry are refused with the reason");
  // The expected value has only x, which the constructor sets on the instance itself.
  expect_eq(r["echo_class"], json{{"ok", {{"x", {1}}}}}, "a class instance's own members");
  std::string wide;
  // Each round adds characters of 2, 4 and 3 bytes, so 30000 rounds make 270000 bytes and the
  // closing x one more. A length counted in characters or UTF-16 units would not match that.
  for (int i = 0; i < 30000; ++i) wide += "\u00e9\U0001F600\u20ac";
  expect_eq(r["echo_wide"], json{{"ok", {{"wide", wide + "x"}}}}, "a large text beyond ASCII");
  expect_eq(r["echo_lone_large"], unreadable, "a lone surrogate in a large text");
  // The engine hands a boxed string over as an object of its characters.
  expect_eq(r["echo_boxed"], json{{"ok", {{"0", "a"}, {"1", "b"}}}}, "a boxed string");
  expect_eq(r["hostile"], json{{"ok", hostile_text}}, "hostile answer stays data");
  // The page read this right after the hostile answer arrived, so script run by that answer would
  // have shown up here.
  expect_eq(r["pwned"], "undefined", "hostile answer ran no script");
  expect_eq(r["refused"], json{{"err", "Command forbidden not allowed by ACL"}, {"type", "string"}},
            "refused call");
  expect_eq(r["tray"], json{{"err", "plugin tray not found"}, {"type", "string"}}, "tray group");
  // Unlike "forbidden", this name is admitted. It then passes the shared commands, the scenario
  // and the done command without being taken, and the handler's false produces this message.
  expect_eq(r["unknown"], json{{"err", "Command unknown_cmd not found"}, {"type", "string"}},
            "unhandled name");
  expect_eq(r["bad_args"],
            json{{"err",
                  "invalid args `event` for command `plugin:event|listen`: command "
                  "plugin:event|listen missing required key event"},
                 {"type", "string"}},
            "argument reader text");
  // 1 + 2 + 3 + 250 is 256, one more than a byte can hold, so the sum also shows that every value
  // arrived and was added at full width.
  expect_eq(r["bytes"], json{{"ok", {{"count", 4}, {"sum", 256}}}}, "typed array body");
  // The same command given a bare buffer: 9 + 8 is 17.
  expect_eq(r["buffer"], json{{"ok", {{"count", 2}, {"sum", 17}}}}, "array buffer body");
  expect_eq(r["spawned"], json{{"ok", "later"}}, "answer from a runtime task");
  // The answer is the length alone, 2097152, so only the request is large.
  expect_eq(r["large"], json{{"ok", 2 * 1024 * 1024}}, "a 2 MiB argument");
  expect_eq(r["dropped"], json{{"err", "task was cancelled"}, {"type", "string"}},
            "call dropped unanswered");
  std::string wide_pairs;
  // Each round is 6 bytes, which makes 240000 in all.
  for (int i = 0; i < 40000; ++i) wide_pairs += "\u00e9\U0001F600";
  // Three texts are large and the rest travel beside them; the undefined member is left out. The
  // last text has 65535 letters and then an emoji, whose two UTF-16 halves are units 65536 and
  // 65537, so a cut after 65536 units would split the pair.
  expect_eq(r["echo_multi"],
            json{{"ok",
                  {{"first", std::string(70000, 'A')},
                   {"n", 5},
                   {"small", "s\u00e9"},
                   {"wide", wide_pairs},
                   {"nested", {{"t", {true}}}},
                   {"last", std::string(65535, 'Z') + "\U0001F600"}}}},
            "several large texts beside small members");
  // The script changes n to 2 and the text to "changed" right after making the call, without
  // waiting. Seeing either here would mean that the arguments were read too late.
  expect_eq(r["echo_as_called"], json{{"ok", {{"text", std::string(65536, 'C')}, {"n", 1}}}},
            "a large call's arguments as they were when it was made");
  json list = json::array();
  for (int i = 0; i < 6000; ++i) list.push_back(i);
  // The numbers 0 to 5999 take 22890 digits and 5999 commas, so the part beside the large text is
  // itself about 29000 characters long.
  expect_eq(r["echo_long_header"], json{{"ok", {{"list", list}, {"pad", std::string(65536, 'B')}}}},
            "a large call whose other members are long");
  // JSON cannot write these: the call is refused, never run with other arguments.
  expect_eq(r["echo_cyclic"],
            json{{"err", unsent + "JSON.stringify cannot serialize cyclic structures."},
                 {"type", "string"}},
            "a cycle beside a large text");
  // The same reason is expected as for the small BigInt call, so the size of a call does not
  // change how it is refused.
  expect_eq(r["echo_bigint"],
            json{{"err", unsent + "JSON.stringify cannot serialize BigInt."}, {"type", "string"}},
            "a BigInt beside a large text");
  // The getter's error has to reach the caller as a refusal; the pad beside it must not be sent
  // without it.
  expect_eq(r["echo_getter_large"], json{{"err", unsent + "late"}, {"type", "string"}},
            "a getter that throws beside a large text");
  // Leaving out a function is what JSON does and no error, so the call goes ahead with pad and n.
  expect_eq(r["echo_function_large"], json{{"ok", {{"pad", std::string(65536, 'B')}, {"n", 1}}}},
            "a function member beside a large text, left out as JSON leaves it");
  // Answered from a worker thread after the handler has returned, so the route has to keep the
  // request open until then.
  expect_eq(r["spawned_large"], json{{"ok", "later"}}, "a large call answered from a runtime task");
  expect_eq(r["dropped_large"], json{{"err", "task was cancelled"}, {"type", "string"}},
            "a large call dropped unanswered");
  // The text matches that of the small refused call, so a page cannot tell from the error which
  // road its call took.
  expect_eq(r["refused_large"],
            json{{"err", "Command forbidden not allowed by ACL"}, {"type", "string"}},
            "a refused large call");
  // The value 5 is wrong and the pad only makes the call large. The message names the argument,
  // the command and the value found.
  expect_eq(r["bad_args_large"],
            json{{"err",
                  "invalid args `data` for command `length`: invalid type: integer `5`, "
                  "expected a string"},
                 {"type", "string"}},
            "the argument reader's text for a large call");
}

// Reads entries the script fills in only when RAW_POSTS is true, so it must not be called for the
// scenario with the content policy.
void check_raw_posts(const json& r) {
  expect_eq(r["raw_guessed_key"],
            json{{"status", 200}, {"body", R"({"err":"Command frame_probe not allowed by ACL"})"}},
            "a post with a guessed key");
  // The header claims 4e15 units while three letters follow. The answer has to be the plain
  // refusal, so the claimed length must neither be reserved nor waited for.
  expect_eq(r["raw_huge_length"],
            json{{"status", 200}, {"body", R"({"err":"Command frame_probe not allowed by ACL"})"}},
            "a post that claims a huge string");
  // Only the status is compared, so the wording of these answers may change freely. A missing key
  // counts as a malformed call here, while a wrong key is a refused one.
  for (const char* name : {"raw_no_key", "raw_malformed"}) {
    expect_eq(r[name]["status"], 400, std::string(name) + " is refused as malformed");
  }
  expect_eq(r["raw_get"]["status"], 405, "a GET of the route");
  // The header line travels percent-encoded in X-Shell-Call and the body is just the string. The
  // result must equal that of the form with everything in the body.
  expect_eq(r["raw_field_guessed_key"],
            json{{"status", 200}, {"body", R"({"err":"Command frame_probe not allowed by ACL"})"}},
            "a post with its header line in a request header and a guessed key");
  for (const char* name : {"raw_field_no_key", "raw_field_malformed"}) {
    expect_eq(r[name]["status"], 400, std::string(name) + " is refused as malformed");
  }
  // The request is answered without a body, so there is nothing in it for a page to read.
  expect_eq(r["raw_options"], json{{"status", 204}, {"body", ""}}, "a preflight of the route");
  expect_eq(r["trapped_one"], json{{"ok", 70000}}, "a large call beside a page's accessors");
  // The page replaces the two echoed texts by their lengths before reporting. If the call failed
  // it keeps the error instead, which then shows up in this comparison.
  expect_eq(r["trapped_two"], json{{"a", 70000}, {"b", 70000}},
            "two large texts beside a page's accessors");
  expect_eq(r["trapped_small"], json{{"ok", 3}}, "a small call beside a page's accessors");
  // A class instance does not take the text form used for plain small arguments, so this covers
  // the object form under the same accessors.
  expect_eq(r["trapped_object"], json{{"ok", {{"a", "b"}}}},
            "an object-form call beside a page's accessors");
  // The accessors sat on Object.prototype under the names a call is built with, and recorded each
  // read and write. The list stays empty only if calls are built without looking those names up on
  // the prototype.
  expect_eq(r["trapped"], json::array(), "what a page's accessors saw of calls");
}

// Requests to the reserved paths of the local scheme, as the web view saw them
// start.
std::atomic<int> route_requests = 0;
// Counted for the whole program and never reset, which works because each scenario run is a
// program of its own.
std::atomic<int> route_probes = 0;

// Compares the whole address, so other resources, such as the page itself, are not counted. The
// view borrows the resource's string and is not kept beyond this call.
void count_route_request(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer) {
  const std::string_view uri = webkit_web_resource_get_uri(resource);
  if (uri == "ombel-app://localhost/__shell__/invoke") ++route_requests;
  if (uri == "ombel-app://localhost/__shell__/probe") ++route_probes;
}

// On the GTK thread, once the window is there.
void watch_route_requests() {
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    // The child is null for an empty window. Only a web view placed directly in its window is
    // found; one nested in another container would stay uncounted, and the totals would be 0.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (child && WEBKIT_IS_WEB_VIEW(child)) {
      // Has to be connected before the page makes its first large call, or the totals come out too
      // low.
      g_signal_connect(child, "resource-load-started", G_CALLBACK(count_route_request), nullptr);
    }
  }
  // Frees the list only; the windows in it still belong to GTK.
  g_list_free(toplevels);
}

// The route counts and the sandbox, beside the page's own results.
bool check_invoke_run(const json& results, const Run& run) {
  check_invoke(results);
  // With the content policy no request may reach the route at all, so both totals are 0 there. Two
  // of the thirteen large calls, trapped_one and trapped_two, are made only in this scenario.
  const bool routed = run.scenario == "invoke";
  // Thirteen large calls of the page API go by the route (those it refuses never leave
  // the page), beside eight raw posts and a GET.
  expect_eq(route_requests.load(), routed ? 13 + 9 : 0, "requests to the large-call route");
  // One probe serves the whole document: the first large call waits for it, and later ones rely on
  // its outcome.
  expect_eq(route_probes.load(), routed ? 1 : 0, "probes of the large-call route");
  if (routed) check_raw_posts(results);
  // Checked while the page's call is still being handled, as the web process must be alive to be
  // found under /proc.
  expect_eq(web_process_is_sandboxed(), true, "the web process runs in the sandbox");
  return true;
}

// Builds both scenarios from one script, so the same expectations hold for either road. The page
// pointer is kept in a hook that runs later, so it has to be a string literal or something that
// lives as long.
Scenario invoke_scenario(bool raw_posts, const char* page) {
  return Scenario{
      .init_script =
          [raw_posts](const Run&) {
            // A plain text replacement: "if (RAW_POSTS)" becomes "if (true)" or "if (false)"
            // before the page sees the script.
            return gui_check::replace_all(std::string(invoke_script), "RAW_POSTS",
                                          raw_posts ? "true" : "false");
          },
      .url = [page](const Run&) { return framework::WindowUrl::local(page); },
      .done = [](const json& results, framework::Invoke&,
                 const Run& run) { return check_invoke_run(results, run); },
      .after_window = [](const framework::AppHandle&, const Run&) -> framework::Status {
        watch_route_requests();
        return {};
      },
  };
}

}  // namespace

// check_invoke_run compares the run's scenario with this name to decide which totals to expect, so
// the two have to change together.
GUI_SCENARIO(Scenario, invoke) invoke_scenario(true, "index.html");
// The raw posts are left out because they use fetch, which this page's policy refuses.
GUI_SCENARIO(Scenario, invoke_csp) invoke_scenario(false, "csp.html");

}  // namespace framework_check
