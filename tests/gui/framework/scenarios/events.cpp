// Events both ways: emissions from a worker thread reach the page's listener
// until it stops listening, payloads stay data, and the page's own emission
// reaches a listener in the process.
#include <mutex>
#include <thread>
#include <vector>

#include "tests/gui/framework/scenario.h"

namespace framework_check {
namespace {

// The listener stops itself on the first event and asks for the second emission only once stopping
// has settled, so hearing that one would be an error. The "after" event then marks the point where
// the page can report what it saw. The page's own emission is awaited before any of this starts.
constexpr std::string_view events_script = R"js(
(function () {
  if (location.origin !== "ombel-app://localhost") return;
  const api = window.__SHELL__;
  addEventListener("DOMContentLoaded", async () => {
    const seen = [];
    const stop = await api.event.listen("ombel://update-progress", (e) => {
      seen.push({ event: e.event, payload: e.payload });
      stop().then(() => api.core.invoke("emit_again"));
    });
    await api.event.listen("after", () => {
      api.core.invoke("done", { seen, pwned: typeof window.__pwned });
    });
    await api.event.emit("from-page", { n: 7 });
    await api.core.invoke("start_emitting");
  });
})();
)js";

// Guards the list below, which the in-process listener fills and the done hook reads.
std::mutex heard_mutex;
std::vector<json> heard_in_process;

bool emit_progress(framework::Invoke& invoke, const Run&) {
  const std::string& command = invoke.command;
  if (command != "start_emitting" && command != "emit_again") return false;
  const bool again = command == "emit_again";
  // The first call emits 300 of 1200, which is 25 percent; the second emits 600, which is 50. The
  // two payloads differ, so a wrong one in the results can be recognised.
  invoke.app->runtime().spawn([invoke, again] {
    // Emitted from a worker thread, as the download commands do.
    invoke.app->emit("ombel://update-progress",
                     json{{"received", again ? 600 : 300},
                          {"total", 1200},
                          {"percent", again ? 50 : 25},
                          {"note", "\"</script><script>window.__pwned=1</script>"}});
    // Sent after the second progress event, so that by the time the page hears it, a listener
    // still active would have recorded that event.
    if (again) invoke.app->emit("after", nullptr);
    invoke.resolve(nullptr);
  });
  return true;
}

}  // namespace

GUI_SCENARIO(Scenario, events){
    .init_script = [](const Run&) { return std::string(events_script); },
    .command = emit_progress,
    .done =
        [](const json& results, framework::Invoke&, const Run&) {
          // Exactly one entry is expected: the 300 of the first emission, with its markup
          // unchanged.
          expect_eq(results["seen"],
                    json::array({{{"event", "ombel://update-progress"},
                                  {"payload",
                                   {{"received", 300},
                                    {"total", 1200},
                                    {"percent", 25},
                                    {"note", "\"</script><script>window.__pwned=1</script>"}}}}}),
                    "page listener heard the first emission only");
          expect_eq(results["pwned"], "undefined", "payload stayed data");
          std::lock_guard lock(heard_mutex);
          expect_eq(json(heard_in_process), json::array({{{"n", 7}}}), "in-process listener");
          return true;
        },
    .before_window = [](const framework::AppHandle& app, const Run&) -> framework::Status {
      // Registered before the window opens, since the page emits "from-page" as soon as its
      // document is ready and an emission without a listener would leave the list empty.
      app->listen("from-page", [](const json& payload) {
        std::lock_guard lock(heard_mutex);
        heard_in_process.push_back(payload);
      });
      return {};
    },
};

}  // namespace framework_check
