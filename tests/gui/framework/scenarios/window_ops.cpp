// Window operations from a worker thread, each marshalled onto the GTK
// thread, with openbox making maximise, fullscreen and focus real; the page
// answers pings to show it still runs after each window change.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tests/gui/framework/scenario.h"

namespace framework_check {
namespace {

using gui_check::eventually;
using namespace std::chrono_literals;

// Raised by the pong command handler and read by the worker thread, hence atomic.
std::atomic<int> pongs = 0;

// Window operations from a worker thread, each marshalled onto the GTK thread.
void run_window_operations(const framework::AppHandle& app) {
  auto main = app->get_window("main");
  auto second = app->get_window("second");
  // An outer position is taken as the sign that a window is mapped; both must have one before the
  // first operation.
  expect_eq(eventually([&] { return main->outer_position().has_value(); }), true, "main mapped");
  expect_eq(eventually([&] { return second->outer_position().has_value(); }), true,
            "second mapped");

  expect_eq(main->maximize().has_value(), true, "maximize");
  // The fallback in these waits is always the unwanted answer: false when waiting for a state,
  // true when waiting for its end. A failed query therefore counts as "not yet" and never as
  // success.
  expect_eq(eventually([&] { return main->is_maximized().value_or(false); }), true, "maximized");
  expect_eq(main->unmaximize().has_value(), true, "unmaximize");
  expect_eq(eventually([&] { return !main->is_maximized().value_or(true); }), true, "unmaximized");

  expect_eq(main->set_fullscreen(true).has_value(), true, "fullscreen");
  expect_eq(eventually([&] { return main->is_fullscreen().value_or(false); }), true,
            "is fullscreen");
  expect_eq(main->set_fullscreen(false).has_value(), true, "leave fullscreen");
  expect_eq(eventually([&] { return !main->is_fullscreen().value_or(true); }), true,
            "left fullscreen");

  expect_eq(main->set_inner_size(640, 480).has_value(), true, "set_inner_size");
  expect_eq(eventually([&] {
              return main->inner_size().value_or(framework::LogicalSize{}) ==
                     framework::LogicalSize{640, 480};
            }),
            true, "inner size 640x480");
  expect_eq(main->center().has_value(), true, "center");
  // The frame's centre within a pixel of the 1280x1024 screen's, once the window manager is done.
  const auto centred_on_screen = [&] {
    // Size and position are read afresh on each try, as either may still be changing. For an outer
    // size of 660x520 the target is x = (1280 - 660) / 2 = 310 and y = (1024 - 520) / 2 = 252, so
    // 309 to 311 and 251 to 253 pass.
    return eventually([&] {
      auto outer = main->outer_size();
      auto at = main->outer_position();
      if (!outer || !at) return false;
      return std::abs(at->x - (1280 - outer->width) / 2) <= 1 &&
             std::abs(at->y - (1024 - outer->height) / 2) <= 1;
    });
  };
  expect_eq(centred_on_screen(), true, "centred on the 1280x1024 screen");
  // The window command's "size" from fullscreen and from maximised: the steps
  // follow each other without waiting for the window manager.
  for (const bool from_fullscreen : {true, false}) {
    if (from_fullscreen) {
      main->set_fullscreen(true);
      eventually([&] { return main->is_fullscreen().value_or(false); });
    } else {
      main->maximize();
      eventually([&] { return main->is_maximized().value_or(false); });
    }
    // Both states are left in either pass, though only one was entered, so the same four steps
    // serve both starting points.
    main->set_fullscreen(false);
    main->unmaximize();
    main->set_inner_size(1000, 700);
    main->center();
    const std::string from = from_fullscreen ? " after fullscreen" : " after maximised";
    // All three conditions must hold in the same try; the right size while still maximised does
    // not count.
    expect_eq(eventually([&] {
                return !main->is_fullscreen().value_or(true) &&
                       !main->is_maximized().value_or(true) &&
                       main->inner_size().value_or(framework::LogicalSize{}) ==
                           framework::LogicalSize{1000, 700};
              }),
              true, "size 1000x700" + from);
    // A late answer from the window manager could still bring back an earlier size after the first
    // match, so the size is read once more after a pause.
    std::this_thread::sleep_for(300ms);
    expect_eq(
        main->inner_size().value_or(framework::LogicalSize{}) == framework::LogicalSize{1000, 700},
        true, "the size stays" + from);
    expect_eq(centred_on_screen(), true, "centred" + from);
  }

  // The frame is taken off while the window is maximised, and the page must go on answering in
  // that state.
  main->maximize();
  eventually([&] { return main->is_maximized().value_or(false); });
  expect_eq(main->set_decorations(false).has_value(), true, "frameless");
  expect_eq(main->is_decorated().value_or(true), false, "not decorated");
  expect_eq(main->set_title("still answering").has_value(), true, "answers after frameless");
  // Reset before the first ping, so that the count matches the loop: after ping 2 the wait ends
  // once two pongs have arrived.
  pongs = 0;
  for (int n = 1; n <= 3; ++n) {
    app->emit("ping", n);
    expect_eq(eventually([&] { return pongs.load() >= n; }), true,
              "the page still runs after frameless " + std::to_string(n));
  }
  main->unmaximize();
  eventually([&] { return !main->is_maximized().value_or(true); });
  expect_eq(main->set_decorations(true).has_value(), true, "framed");
  expect_eq(main->is_decorated().value_or(false), true, "decorated");
  expect_eq(main->set_title("renamed").has_value(), true, "set_title");
  expect_eq(main->title().value_or(""), "renamed", "title");

  // The handler stays with the window and can be called after this function has returned, so it
  // shares ownership of the list and its mutex instead of referring to locals.
  auto focus = std::make_shared<std::vector<bool>>();
  auto focus_mutex = std::make_shared<std::mutex>();
  main->on_focus_changed([focus, focus_mutex](bool focused) {
    std::lock_guard lock(*focus_mutex);
    focus->push_back(focused);
  });
  // Empty until the first event. An empty optional equals neither true nor false, so the waits
  // below cannot pass before the handler has been called.
  const auto last_focus = [&]() -> std::optional<bool> {
    std::lock_guard lock(*focus_mutex);
    if (focus->empty()) return std::nullopt;
    return focus->back();
  };
  expect_eq(main->set_focus().has_value(), true, "focus main");
  expect_eq(eventually([&] { return main->is_focused().value_or(false); }), true, "main focused");
  expect_eq(second->set_focus().has_value(), true, "focus second");
  // Only the latest event is compared, so extra focus changes in between do no harm.
  expect_eq(eventually([&] { return last_focus() == false; }), true, "main heard it lost focus");
  expect_eq(main->set_focus().has_value(), true, "focus main again");
  expect_eq(eventually([&] { return last_focus() == true; }), true, "main heard it got focus");

  expect_eq(second->close().has_value(), true, "close is queued");
  // Success from close means only that it was queued; the window is gone once its label no longer
  // resolves. The handle held here is still usable and must then report an error.
  expect_eq(eventually([&] { return app->get_window("second") == nullptr; }), true,
            "second closed");
  expect_eq(second->show().has_value(), false, "a closed window refuses operations");

  expect_eq(main->clear_all_browsing_data().has_value(), true, "clear browsing data");
  // The query sets this address apart from the plain index page, so the wait below cannot be met
  // by that page's address.
  const std::string next = "ombel-app://localhost/index.html?next=1";
  expect_eq(main->navigate(next).has_value(), true, "navigate");
  expect_eq(eventually([&] { return main->current_url() == next; }), true, "navigated");
  // Comes last because it ends the run; nobody joins this thread.
  app->request_exit(0);
}

}  // namespace

GUI_SCENARIO(Scenario, window_ops){
    .window_manager = true,
    .init_script =
        [](const Run&) {
          // The page sends each ping's payload back in a pong, but the handler below only counts
          // the calls.
          return std::string(R"js(
(function () {
  if (location.origin !== "ombel-app://localhost") return;
  const api = window.__SHELL__;
  api.event.listen("ping", (e) => api.core.invoke("pong", { n: e.payload }));
})();
)js");
        },
    .command =
        [](framework::Invoke& invoke, const Run&) {
          if (invoke.command != "pong") return false;
          ++pongs;
          invoke.resolve(nullptr);
          return true;
        },
    .after_window = [](const framework::AppHandle& app, const Run&) -> framework::Status {
      // Created before the worker starts, because the worker looks up "second" by label once and
      // uses the result unchecked.
      auto second = app->create_window(framework::WindowSettings{
          .label = "second", .url = local_index(), .title = "second", .inner_size = {400, 300}});
      if (!second) return std::unexpected(second.error());
      // The worker sleeps and polls for window changes, which would hold up the caller if done
      // here. It takes its own copy of the app handle, as this function returns at once.
      std::thread([app] { run_window_operations(app); }).detach();
      return {};
    },
};

}  // namespace framework_check
