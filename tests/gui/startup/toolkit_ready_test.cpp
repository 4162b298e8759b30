#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "config/app_context.h"
#include "framework/app_builder.h"
#include "framework/context.h"
#include "framework/gtk/gtk_app.h"

namespace {

using namespace std::chrono_literals;

// Looks the session bus up on a thread of its own, as the program's sign-in hand-off does.
std::future<bool> look_up_session_bus() {
  return std::async(std::launch::async, [] {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus) g_object_unref(bus);
    return bus != nullptr;
  });
}

TEST(ToolkitReady, RunsOnTheGtkThreadBeforeSetupWhileAnotherThreadFindsTheBus) {
  const auto home =
      std::filesystem::temp_directory_path() / ("toolkit-ready-" + std::to_string(::getpid()));
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  // No bus address: GDBus then has to find the bus itself (dbus-launch), while the web engine
  // starts its processes on the GTK thread.
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");

  const std::thread::id gtk_thread = std::this_thread::get_id();
  int hook_runs = 0;
  bool hook_on_gtk_thread = false;
  bool hook_before_setup = false;
  bool setup_on_gtk_thread = false;
  std::future_status lookup = std::future_status::deferred;
  bool bus_found = false;
  std::future<bool> bus;

  framework::AppBuilder builder;
  builder
      .on_toolkit_ready([&] {
        ++hook_runs;
        hook_on_gtk_thread = std::this_thread::get_id() == gtk_thread;
        hook_before_setup = true;
        bus = look_up_session_bus();
      })
      .setup([&](const framework::AppHandle& app) -> framework::Status {
        setup_on_gtk_thread = std::this_thread::get_id() == gtk_thread;
        // A window starts the engine's web process while the lookup may still run.
        auto window = app->create_window({.label = "main",
                                          .url = framework::WindowUrl::local("index.html"),
                                          .title = "toolkit ready"});
        if (!window) return std::unexpected(window.error());
        if (bus.valid()) {
          lookup = bus.wait_for(30s);
          if (lookup == std::future_status::ready) bus_found = bus.get();
        }
        app->request_exit(0);
        return {};
      });
  auto app = framework::gtk::build_app(std::move(builder), build_app_context(make_asset_table()));
  ASSERT_TRUE(app) << app.error();
  EXPECT_TRUE(hook_before_setup);
  EXPECT_EQ((*app)->run(), 0);

  EXPECT_EQ(hook_runs, 1);
  EXPECT_TRUE(hook_on_gtk_thread);
  EXPECT_TRUE(setup_on_gtk_thread);
  EXPECT_EQ(lookup, std::future_status::ready) << "the other thread's bus lookup hung";
  EXPECT_TRUE(bus_found);
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  if (lookup != std::future_status::ready) std::_Exit(1);  // the stuck thread would hold us
}

}  // namespace
