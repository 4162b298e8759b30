// Documents of other origins: frames inside the app's page and a foreign top
// page get no page API, and their posts to the message handler and to the
// large-call route are refused whatever key they guess. A same-origin frame
// may use its parent's page API.
#include "tests/gui/framework/scenario.h"

namespace framework_check {
namespace {

// A post to the large-call route with a guessed key, as a document without the
// page API could send it.
constexpr std::string_view route_post_function = R"js(
async function routePost(key) {
  const body = JSON.stringify({ key, cmd: "frame_probe", args: {}, strings: [["data", 70000]] }) +
      "\n" + "A".repeat(70000);
  try {
    const answer = await fetch("ombel-app://localhost/__shell__/invoke", { method: "POST", body });
    return { status: answer.status, body: await answer.text() };
  } catch (e) { return { failed: String(e) }; }
}
)js";

// Runs inside a frame and needs two things from the text around it: the routePost function and a
// FRAME_NAME constant. Reading the parent's API throws across origins, which is recorded as
// "blocked". Each post catches its own error, so one failing attempt does not keep the others from
// being reported. The target "*" lets the message through without the frame knowing its parent's
// origin.
constexpr std::string_view frame_script = R"js(
(async function () {
  const out = { hasApi: typeof window.__SHELL__ };
  try { out.parentApi = typeof parent.__SHELL__; } catch (e) { out.parentApi = "blocked"; }
  const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__shell_ipc;
  out.hasHandler = !!h;
  const post = async (message) => {
    try { return { ok: await h.postMessage(message) }; } catch (e) { return { err: String(e) }; }
  };
  if (h) {
    out.noKey = await post({ cmd: "frame_probe", args: {} });
    out.guessedKey = await post({ cmd: "frame_probe", args: {}, key: "0123456789abcdef0123456789abcdef" });
    out.noKeyText = await post(JSON.stringify({ cmd: "frame_probe", args: {} }));
    out.guessedKeyText = await post(JSON.stringify(
        { key: "0123456789abcdef0123456789abcdef", cmd: "frame_probe", args: {} }));
    out.notJson = await post("frame_probe");
  }
  out.routed = await routePost("0123456789abcdef0123456789abcdef");
  parent.postMessage({ frame: FRAME_NAME, out }, "*");
})();
)js";

// Collects one message from each frame and reports when three different names are in, so the order
// in which the frames finish does not matter. The listener is added before the first frame, so no
// early message is lost.
constexpr std::string_view frames_script = R"js(
(function () {
  if (location.origin !== "ombel-app://localhost") return;
  const api = window.__SHELL__;
  addEventListener("DOMContentLoaded", () => {
    const results = {};
    addEventListener("message", (e) => {
      if (!e.data || !e.data.frame) return;
      results[e.data.frame] = e.data.out;
      if (Object.keys(results).length === 3) api.core.invoke("done", results);
    });
    const other = document.createElement("iframe");
    other.src = HTTP_ORIGIN + "/frame.html";
    document.body.appendChild(other);
    const data = document.createElement("iframe");
    data.src = "data:text/html," + encodeURIComponent(
        "<script>const FRAME_NAME = 'data';" + FRAME_SCRIPT + "</" + "script>");
    document.body.appendChild(data);
    // A same-origin frame may use its parent's page API.
    const same = document.createElement("iframe");
    same.srcdoc = "<script>parent.__SHELL__.core.invoke('echo', { from: 'same' })" +
        ".then((v) => parent.postMessage({ frame: 'same', out: { ok: v } }, '*')," +
        " (e) => parent.postMessage({ frame: 'same', out: { err: e } }, '*'));</" + "script>";
    document.body.appendChild(same);
  });
})();
)js";

// This page has no API to report through, so it sends its findings as a query to its own origin,
// where the loopback server keeps them. The origin test at the top keeps the script out of any
// other document.
constexpr std::string_view foreign_script = R"js(
(function () {
  if (location.origin !== HTTP_ORIGIN) return;
  addEventListener("DOMContentLoaded", async () => {
    const out = { hasApi: typeof window.__SHELL__, internals: typeof window.__SHELL_INTERNALS__ };
    const h = window.webkit.messageHandlers.__shell_ipc;
    try { out.reply = await h.postMessage({ cmd: "frame_probe", args: {}, key: "guess" }); }
    catch (e) { out.reply = String(e); }
    out.routed = await routePost("guess");
    await fetch("/report?" + encodeURIComponent(JSON.stringify(out)));
  });
})();
)js";

// The function comes first and its caller second. Both foreign frames get this same text, which is
// why one set of expectations fits both.
std::string frame_code() { return std::string(route_post_function) + std::string(frame_script); }

void check_frames(const json& results) {
  // The route answers a refusal with status 200 and puts the error in the body, so the status
  // alone would not show it.
  const json routed_refusal = {{"status", 200},
                               {"body", R"({"err":"Command frame_probe not allowed by ACL"})"}};
  // The outer "ok" comes from the frame script and only says that the post was answered; the
  // refusal is the "err" inside that answer.
  const json refusal = {{"ok", {{"err", "Command frame_probe not allowed by ACL"}}}};
  // The third frame, "same", is left out here because it reports just the outcome of one echo
  // call.
  for (const char* frame : {"other", "data"}) {
    const json& out = results[frame];
    expect_eq(out["hasApi"], "undefined", std::string(frame) + " frame has no page API");
    expect_eq(out["parentApi"], "blocked", std::string(frame) + " frame cannot reach parent");
    // The frame can see the handler object, so what is tested is the refusal of its messages and
    // not the absence of a channel.
    expect_eq(out["hasHandler"], true, std::string(frame) + " frame sees the handler");
    // A missing key and a guessed one must give the same answer, which tells the sender nothing
    // about the key.
    expect_eq(out["noKey"], refusal, std::string(frame) + " frame without key");
    expect_eq(out["guessedKey"], refusal, std::string(frame) + " frame with a guessed key");
    // A call posted as text is refused as text: "!" and the error's JSON text.
    const json text_refusal = {{"ok", R"(!"Command frame_probe not allowed by ACL")"}};
    expect_eq(out["noKeyText"], text_refusal, std::string(frame) + " frame, text without key");
    expect_eq(out["guessedKeyText"], text_refusal,
              std::string(frame) + " frame, text with a guessed key");
    // No command name can be read from this text, so the name in the message is empty and two
    // spaces stand side by side.
    expect_eq(out["notJson"], json{{"ok", R"(!"Command  not allowed by ACL")"}},
              std::string(frame) + " frame, text that is not a call");
    expect_eq(out["routed"], routed_refusal,
              std::string(frame) + " frame's post to the large-call route");
  }
  // The call is made by the parent's own API object, so it is answered like any call of the app's
  // page, and the echo brings the argument back.
  expect_eq(results["same"], json{{"ok", {{"from", "same"}}}},
            "same-origin frame through its parent's page API");
}

// The foreign page reports to the loopback server, not through the page API.
bool foreign_page_reported(const framework::AppHandle& app, const Run& run) {
  // The watcher asks again every 50 ms, so an empty list just means that the page is not done yet.
  if (run.server.reports().empty()) return false;
  const json out = json::parse(run.server.reports().front(), nullptr, false);
  expect_eq(out["hasApi"], "undefined", "foreign page has no page API");
  expect_eq(out["internals"], "undefined", "foreign page has no internals");
  expect_eq(out["reply"], json{{"err", "Command frame_probe not allowed by ACL"}},
            "foreign page's direct post");
  expect_eq(out["routed"],
            json{{"status", 200}, {"body", R"({"err":"Command frame_probe not allowed by ACL"})"}},
            "foreign page's post to the large-call route");
  // The window must show the foreign address itself, which proves that the results came from a
  // foreign top document and not from the local page.
  expect_eq(app->get_window("main")->current_url(), run.http_origin + "/top.html",
            "committed foreign address");
  app->request_exit(0);
  return true;
}

}  // namespace

// Opens the local index page and adds the frames from script. The loopback server supplies the one
// document that needs a real foreign origin; the other two frames carry their content in the page.
GUI_SCENARIO(Scenario, frames){
    .pages =
        [] {
          return std::map<std::string, std::string>{
              {"/frame.html", "<!doctype html><body><script>const FRAME_NAME = 'other';" +
                                  frame_code() + "</script></body>"}};
        },
    .init_script =
        [](const Run& run) {
          // The origin is filled in first, so the frame code added by the outer call is not
          // searched for that name. Dumping the code as JSON makes it a script string literal: its
          // quotes and line breaks arrive escaped, and the page can join it to other strings.
          return gui_check::replace_all(
              gui_check::replace_all(std::string(frames_script), "HTTP_ORIGIN", run.quoted_origin),
              "FRAME_SCRIPT", json(frame_code()).dump());
        },
    .done =
        [](const json& results, framework::Invoke&, const Run&) {
          check_frames(results);
          return true;
        },
};

// There is no done hook, because this page cannot call a command; the poll hook reads the server's
// reports and ends the app.
GUI_SCENARIO(Scenario, foreign_page){
    .pages =
        [] {
          return std::map<std::string, std::string>{
              {"/top.html", "<!doctype html><body><p>foreign</p></body>"}};
        },
    .init_script =
        [](const Run& run) {
          // The route function is put in front unchanged, as it names only the app's own address;
          // the origin is replaced in the script that follows it.
          return std::string(route_post_function) +
                 gui_check::replace_all(std::string(foreign_script), "HTTP_ORIGIN",
                                        run.quoted_origin);
        },
    .url =
        [](const Run& run) {
          return framework::WindowUrl::external(run.http_origin + "/top.html");
        },
    .poll = foreign_page_reported,
};

}  // namespace framework_check
