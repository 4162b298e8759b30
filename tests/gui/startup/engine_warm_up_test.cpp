// The engine's warm-up on real GTK and WebKitGTK: what runs beside it, and the first window's
// page running in the web process it started.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "framework/app_builder.h"
#include "framework/app_services.h"
#include "framework/gtk/gtk_app.h"

namespace {

using namespace std::chrono_literals;

// The web processes among this process's descendants (through the sandbox's bwrap).
std::set<pid_t> web_processes() {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid_text = entry.path().filename();
    if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    const pid_t pid = std::stoi(pid_text);
    parent[pid] = ppid;
    name[pid] = text.substr(open + 1, close - open - 1);
  }
  std::set<pid_t> found;
  for (const auto& [pid, comm] : name) {
    if (!comm.starts_with("WebKitWebProces")) continue;
    for (pid_t up = parent[pid]; up > 1; up = parent[up]) {
      if (up == ::getpid()) {
        found.insert(pid);
        break;
      }
    }
  }
  return found;
}

std::set<pid_t> wait_for_web_process() {
  for (int i = 0; i < 200; ++i) {
    if (auto found = web_processes(); !found.empty()) return found;
    std::this_thread::sleep_for(50ms);
  }
  return {};
}

constexpr char kPage[] = "<!doctype html><title>warm</title><p>first window</p>";

// The first window's page tells what it can see of its past once loaded.
constexpr char kReportLoad[] = R"js(
addEventListener("load", () => {
  window.__SHELL__.core.invoke("loaded", {history: history.length, referrer: document.referrer});
});
)js";

TEST(EngineWarmUp, TheFirstWindowRunsInItsWebProcessWhileABusLookUpRunsBeside) {
  const auto home =
      std::filesystem::temp_directory_path() / ("engine-warm-up-" + std::to_string(::getpid()));
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  // No bus address: GDBus then has to find the bus itself (dbus-launch) on the other thread,
  // while the engine starts its processes on the GTK thread.
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");

  const std::thread::id gtk_thread = std::this_thread::get_id();
  std::thread::id beside_on;
  bool bus_found = false;
  std::set<pid_t> warmed, at_load;
  nlohmann::json page_saw;

  framework::AppBuilder builder;
  std::weak_ptr<framework::App> running;
  builder
      .invoke_handler([&](framework::Invoke call) {
        if (call.command != "loaded") return false;
        at_load = web_processes();
        page_saw = *call.json();
        call.resolve(nullptr);
        if (auto app = running.lock()) app->request_exit(0);
        return true;
      })
      .setup([&](const framework::AppHandle& app) -> framework::Status {
        running = app;
        // Should the look-up hang, so does this, and the test fails on its time-out.
        app->warm_up_engine({.first_host = "localhost"}, [&] {
          beside_on = std::this_thread::get_id();
          GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
          bus_found = bus != nullptr;
          if (bus) g_object_unref(bus);
        });
        warmed = wait_for_web_process();
        auto window = app->create_window({.label = "main",
                                          .url = framework::WindowUrl::local("index.html"),
                                          .title = "warm-up",
                                          .init_script = kReportLoad});
        if (!window) return std::unexpected(window.error());
        // A page that never reports ends the run with code 1 instead of hanging it.
        std::thread([weak = std::weak_ptr<framework::App>(app)] {
          std::this_thread::sleep_for(60s);
          if (auto alive = weak.lock()) alive->request_exit(1);
        }).detach();
        return {};
      });
  framework::AppServices services{
      .info = {.identifier = "io.example.warm-up", .name = "warm-up", .version = "1.0.0"},
      .asset = [](std::string_view path) -> std::optional<std::string> {
        if (path == "/index.html") return std::string(kPage);
        return std::nullopt;
      },
      .admit = [](std::string_view, std::string_view, std::string_view,
                  const framework::CommittedPage&)
          -> std::optional<std::vector<const framework::CommandGrant*>> {
        return std::vector<const framework::CommandGrant*>{};
      },
      .page_api_local_pages = true,
  };
  auto app = framework::gtk::build_app(std::move(builder), std::move(services));
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ((*app)->run(), 0);

  EXPECT_NE(beside_on, gtk_thread);
  EXPECT_NE(beside_on, std::thread::id());
  EXPECT_TRUE(bus_found);
  // The warm-up started one web process, and the window's page runs in it: no other started.
  EXPECT_EQ(warmed.size(), 1u);
  EXPECT_EQ(at_load, warmed);
  // The page sees a history of its own: nothing of the hidden view's blank page.
  EXPECT_EQ(page_saw, (nlohmann::json{{"history", 1}, {"referrer", ""}}));
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

}  // namespace
