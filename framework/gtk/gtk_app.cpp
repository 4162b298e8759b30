#include "framework/gtk/gtk_app.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "framework/app.h"
#include "framework/gtk/backend.h"
#include "framework/gtk/call_route.h"
#include "framework/gtk/downloads.h"
#include "framework/gtk/gtk_desktop.h"
#include "framework/local_scheme.h"
#include "framework/page_api.h"
#include "framework/plugins/groups.h"

namespace framework::gtk {
namespace {

std::filesystem::path xdg_dir(const char* variable, const char* home_relative) {
  if (const char* value = std::getenv(variable); value && *value == '/') return value;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : g_get_home_dir()) / home_relative;
}

// Without a session bus address GDBus finds the bus by running dbus-launch and reading its
// output to the end; a process that WebKit starts at that moment on the GTK thread inherits
// those pipes and keeps them open, so a look-up made on another thread would wait for ever.
// Looking the bus up here, before the other thread starts, leaves it a connection to reuse;
// it is kept for the life of the process. False when there is no bus to be had.
bool settle_session_bus() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return true;
  }
  static GDBusConnection* const session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return session != nullptr;
}

}  // namespace

std::filesystem::path web_data_dir(std::string_view identifier) {
  return xdg_dir("XDG_DATA_HOME", ".local/share") / identifier;
}

std::filesystem::path web_cache_dir(std::string_view identifier) {
  return xdg_dir("XDG_CACHE_HOME", ".cache") / identifier;
}

std::expected<AppHandle, std::string> build_app(AppBuilder builder, AppServices services) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("GTK cannot start: no display"));
  }
  auto engine = std::make_shared<GtkEngine>(services.info, services.asset);
  if (auto ready = engine->init(); !ready) return std::unexpected(ready.error());
  return std::make_shared<App>(std::move(engine), std::move(builder), std::move(services),
                               Runtime::global(), builtin_command_groups());
}

std::expected<AppHandle, std::string> build_app(AppBuilder builder, AppContext context) {
  return build_app(std::move(builder),
                   make_app_services(std::make_shared<const AppContext>(std::move(context))));
}

GtkEngine::GtkEngine(AppInfo info, AssetLookup asset)
    : info_(std::move(info)), asset_(std::move(asset)), main_(std::make_shared<MainThread>()) {}

GtkEngine::~GtkEngine() {
  // A task may hold the last handle; off the GTK thread GObjects are left alone.
  if (!main_->is_current()) {
    static_cast<void>(warm_view_.release());
    static_cast<void>(context_.release());
    static_cast<void>(data_manager_.release());
    return;
  }
  if (loop_) g_main_loop_unref(loop_);
}

Status GtkEngine::init() {
  const std::string& identifier = info_.identifier;
  if (identifier.empty() || identifier.find('/') != std::string::npos || identifier == "." ||
      identifier == "..") {
    return std::unexpected(std::string("the application identifier cannot name a folder"));
  }
  const auto data = web_data_dir(identifier);
  const auto cache = web_cache_dir(identifier);
  std::error_code error;
  std::filesystem::create_directories(data, error);
  std::filesystem::create_directories(cache, error);

  data_manager_ = GRef<WebKitWebsiteDataManager>::take(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  // Cookies survive restarts, so the panel stays signed in.
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(data_manager_.get()),
      (data / "cookies.sqlite").c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  context_ = GRef<WebKitWebContext>::take(
      webkit_web_context_new_with_website_data_manager(data_manager_.get()));
  if (!context_) return std::unexpected(std::string("the web context cannot be created"));
  webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);
  watch_downloads(context_.get());

  const std::string scheme(local_scheme);
  webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), &GtkEngine::serve_local_page,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  desktop_ = std::make_shared<GtkDesktop>(main_, weak_from_this());
  // The first window would load the theme; loading it now lets that overlap whatever the
  // setup step waits for before it creates the window.
  static_cast<void>(gtk_settings_get_default());
  return {};
}

void GtkEngine::warm_up(const EngineWarmUp& warm_up, const std::function<void()>& beside) {
  bool windows_open = false;
  {
    std::lock_guard lock(mutex_);
    windows_open = !windows_.empty();
  }
  if (!main_->is_current() || warm_view_ || windows_open) {
    if (beside) beside();
    return;
  }
  std::jthread worker;
  if (beside && settle_session_bus()) {
    try {
      worker = std::jthread(beside);
    } catch (const std::system_error&) {
      // Then, as without a bus, it runs after the warm-up.
    }
  }
  // Starts the network process too. WebKit makes no look-up of its own when a proxy resolves
  // the names.
  if (!warm_up.first_host.empty()) {
    webkit_web_context_prefetch_dns(context_.get(), warm_up.first_host.c_str());
  }
  // A web view in no window, never shown: its blank page starts the web process, which the
  // first window's view then shares.
  auto* view = WEBKIT_WEB_VIEW(g_object_ref_sink(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), nullptr)));
  warm_view_ = GRef<WebKitWebView>::take(view);
  webkit_web_view_load_uri(view, "about:blank");
  if (worker.joinable()) {
    worker.join();
  } else if (beside) {
    beside();
  }
}

Desktop& GtkEngine::desktop() { return *desktop_; }

std::string GtkEngine::new_channel_key() { return random_channel_key(); }

void GtkEngine::before_exit() { Runtime::global().shutdown(); }

void GtkEngine::serve_local_page(WebKitURISchemeRequest* request, gpointer self) {
  auto* engine = static_cast<GtkEngine*>(self);
  if (serve_reserved_path(*engine, request)) return;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto path = local_asset_path(uri ? uri : "");
  std::optional<std::string> body;
  if (path && engine->asset_) body = engine->asset_(*path);
  if (!body) {
    static constexpr std::string_view missing = "not found";
    GRef<GInputStream> stream = GRef<GInputStream>::take(
        g_memory_input_stream_new_from_data(missing.data(), missing.size(), nullptr));
    auto response = GRef<WebKitURISchemeResponse>::take(
        webkit_uri_scheme_response_new(stream.get(), missing.size()));
    webkit_uri_scheme_response_set_status(response.get(), 404, "Not Found");
    webkit_uri_scheme_response_set_content_type(response.get(), "text/plain");
    webkit_uri_scheme_request_finish_with_response(request, response.get());
    return;
  }
  const auto size = static_cast<gint64>(body->size());
  GBytes* bytes = g_bytes_new(body->data(), body->size());
  auto stream = GRef<GInputStream>::take(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response =
      GRef<WebKitURISchemeResponse>::take(webkit_uri_scheme_response_new(stream.get(), size));
  const std::string type(mime_type_for(*path));
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

int GtkEngine::run(std::function<Status()> ready) {
  if (!main_->is_current()) {
    std::fputs("the application must run on the thread that built it\n", stderr);
    std::abort();
  }
  loop_ = g_main_loop_new(nullptr, FALSE);
  running_ = true;
  main_->post([ready = std::move(ready)] {
    if (auto done = ready(); !done) {
      std::fprintf(stderr, "%s\n", done.error().c_str());
      std::abort();
    }
  });
  g_main_loop_run(loop_);
  running_ = false;
  main_->close();
  warm_view_ = {};
  // The windows go here, on the GTK thread, whoever holds the last handle.
  std::vector<std::shared_ptr<GtkEngineWindow>> open;
  {
    std::lock_guard lock(mutex_);
    open = windows_;
  }
  for (const auto& window : open) window->destroy_now();
  return exit_code_;
}

std::shared_ptr<GtkEngineWindow> GtkEngine::window_for_view(const WebKitWebView* view) const {
  std::lock_guard lock(mutex_);
  for (const auto& window : windows_) {
    if (view && window->web_view() == view) return window;
  }
  return nullptr;
}

std::expected<std::shared_ptr<EngineWindow>, std::string> GtkEngine::create_window(
    EngineWindowSetup setup) {
  auto window = std::make_shared<GtkEngineWindow>(shared_from_this(), main_, std::move(setup));
  {
    std::lock_guard lock(mutex_);
    windows_.push_back(window);
  }
  // Only the first window takes over the warmed-up web process; later ones get their own.
  auto built = window->build(context_.get(), warm_view_.get());
  warm_view_ = {};
  if (!built) {
    window_destroyed(window.get());
    return std::unexpected(built.error());
  }
  return window;
}

void GtkEngine::window_destroyed(const GtkEngineWindow* window) {
  std::lock_guard lock(mutex_);
  std::erase_if(windows_, [&](const auto& w) { return w.get() == window; });
}

bool GtkEngine::quit(std::optional<int> exit_code) {
  if (!running_) return false;
  auto stop = [self = shared_from_this(), exit_code] {
    if (exit_code) self->exit_code_ = *exit_code;
    if (self->loop_) g_main_loop_quit(self->loop_);
  };
  if (main_->is_current()) {
    stop();
    return true;
  }
  return main_->post(std::move(stop));
}

}  // namespace framework::gtk
