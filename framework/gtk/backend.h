// The backend's own classes; included by the backend's sources only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/app.h"
#include "framework/app_builder.h"
#include "framework/app_services.h"
#include "framework/dispatcher.h"
#include "framework/events.h"
#include "framework/gtk/gobject_ref.h"
#include "framework/gtk/main_thread.h"

namespace framework::gtk {

class GtkApp;
class GtkDesktop;

// The event with which the framework's own drop handler tells a window's page
// about files dropped on it: {"paths": [...], "position": {"x", "y"}}.
inline constexpr std::string_view drag_drop_event = "shell://drag-drop";

// The name of the script message handler that carries page calls.
inline constexpr const char* channel_name = "__shell_ipc";

class GtkWebWindow;

class GtkNativeWebview : public NativeWebview {
 public:
  GtkNativeWebview(WebKitWebView* view, GtkWebWindow* window) : view_(view), window_(window) {}
  void set_builtin_error_page_enabled(bool enabled) override { error_page_ = enabled; }
  void add_navigation_completed(std::function<void(const NavigationCompleted&)> handler) override {
    handlers_.push_back(std::move(handler));
  }
  void load_html(std::string_view html) override;

  bool error_page_enabled() const { return error_page_; }
  void completed(const NavigationCompleted& event);

 private:
  WebKitWebView* view_;
  GtkWebWindow* window_;
  bool error_page_ = true;
  std::vector<std::function<void(const NavigationCompleted&)>> handlers_;
};

// One toplevel window holding one web view. GTK objects are touched on the
// GTK thread only; the handle's methods marshal there.
class GtkWebWindow : public Window,
                     public Webview,
                     public std::enable_shared_from_this<GtkWebWindow> {
 public:
  GtkWebWindow(std::shared_ptr<GtkApp> app, std::shared_ptr<MainThread> main,
               WindowSettings settings);
  ~GtkWebWindow() override;

  // On the GTK thread: makes the widgets and starts loading; the web view shares the web
  // process of `related` when there is one.
  Status build(WebKitWebContext* context, const AppServices& services,
               WebKitWebView* related = nullptr);

  // Window
  std::string label() const override { return label_; }
  WebviewHandle webview() const override;
  Status show() override;
  Status set_focus() override;
  Status set_fullscreen(bool fullscreen) override;
  Status maximize() override;
  Status unmaximize() override;
  Status set_inner_size(double width, double height) override;
  Status center() override;
  Status close() override;
  Status set_decorations(bool decorated) override;
  Status set_title(std::string_view title) override;
  std::expected<bool, std::string> is_maximized() const override;
  std::expected<bool, std::string> is_fullscreen() const override;
  std::expected<bool, std::string> is_decorated() const override;
  std::expected<bool, std::string> is_focused() const override;
  std::expected<std::string, std::string> title() const override;
  std::expected<LogicalSize, std::string> inner_size() const override;
  std::expected<LogicalSize, std::string> outer_size() const override;
  std::expected<LogicalPosition, std::string> outer_position() const override;
  std::expected<double, std::string> scale_factor() const override;
  Status on_focus_changed(std::function<void(bool focused)> handler) override;

  // Webview
  WindowHandle window() const override;
  std::string current_url() const override;
  Status navigate(std::string_view url) override;
  Status clear_all_browsing_data() override;
  Status with_native(std::function<void(NativeWebview&)> fn) override;
  std::uint64_t add_page_listener(std::string_view event) override;
  bool remove_page_listener(std::string_view event, std::uint64_t id) override;
  bool has_page_listener(std::string_view event) const override;
  Status deliver_event(std::string_view event, const nlohmann::json& payload) override;
  Status deliver_event_text(std::string_view event, std::string_view payload_json) override;

  bool closed() const { return closed_.load(); }
  // True when `key` is this web view's channel key, which only the page API holds.
  bool holds_key(std::string_view key) const;
  // Hands a call that came with this web view's key to the dispatcher, judged by `address`,
  // the last committed top-level address when the call arrived; answers through `sink`. On the
  // GTK thread.
  void dispatch_call(const std::shared_ptr<GtkApp>& app, std::string address, std::string command,
                     InvokeBody body, ReplySink sink);
  // On the GTK thread: destroys the window now (the loop has ended).
  void destroy_now();
  // On the GTK thread: the program shows `html` in the view as a page of its own.
  void load_own_html(std::string_view html);
  // GTK thread only; null once the window is gone.
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

 private:
  template <class F>
  auto on_main(F work) const;

  // Signal handlers, on the GTK thread.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                                 GError* error, gpointer self);
  static gboolean on_load_failed_tls(WebKitWebView* view, gchar* uri, GTlsCertificate* cert,
                                     GTlsCertificateFlags errors, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_focus_in(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_focus_out(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static gboolean on_configure(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                               guint time, gpointer self);
  static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                    GtkSelectionData* data, guint info, guint time, gpointer self);

  void handle_message(JSCValue* message, WebKitScriptMessageReply* reply);
  // A navigation of this view, or (`new_window`) one that would open another window.
  void decide_navigation(WebKitNavigationPolicyDecision* decision, bool new_window);
  gboolean decide_response(WebKitResponsePolicyDecision* decision);
  // Loads `uri` as the program's own request, which the navigation rules let through.
  void load_own_uri(const std::string& uri);
  void reload_after_crash();
  Status center_now();
  void focus_changed(bool focused);

  std::weak_ptr<GtkApp> app_;
  std::shared_ptr<MainThread> main_;
  WindowSettings settings_;
  const std::string label_;
  const std::string channel_key_;

  // GTK thread only.
  GtkWindow* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view_ = nullptr;
  GRef<WebKitUserContentManager> content_manager_;
  std::unique_ptr<GtkNativeWebview> native_;
  std::vector<SignalConnection> signals_;
  std::vector<std::function<void(bool)>> focus_handlers_;
  bool load_failed_ = false;
  int load_status_ = 0;
  bool tls_failed_ = false;
  // What the window saw while the current top-level load was under way.
  bool loading_ = false;
  bool provisional_ = false;  // started, not yet committed
  bool superseded_ = false;
  bool became_download_ = false;
  bool refused_redirect_ = false;
  // The address (or page text) of the load the program asked for and the engine has not yet
  // put to the navigation rules.
  std::optional<std::string> own_uri_;
  std::optional<std::string> own_html_;
  // The page text the committed document came from, when the program showed it itself.
  std::optional<std::string> committed_html_;
  // Reloads after the web process ended: when the last one ran, and the one waiting.
  std::optional<std::chrono::steady_clock::time_point> last_crash_reload_;
  guint crash_reload_source_ = 0;
  bool fullscreen_ = false;
  bool dropping_ = false;
  // Leaving fullscreen or maximised: the window manager puts the old geometry
  // back when it is done, so centring waits for that.
  bool leaving_state_ = false;
  bool center_pending_ = false;
  std::optional<std::pair<int, int>> normal_frame_extra_;
  std::optional<std::pair<int, int>> pending_size_;

  mutable std::mutex mutex_;
  std::string committed_url_;
  std::atomic<bool> closed_{false};
  PageListeners listeners_;
};

class GtkApp : public App, public std::enable_shared_from_this<GtkApp> {
 public:
  GtkApp(AppBuilder builder, AppServices services);
  ~GtkApp() override;
  Status init();

  int run() override;
  const AppInfo& info() const override { return services_.info; }
  Status emit(std::string_view event, const nlohmann::json& payload) override;
  Status emit_json_text(std::string_view event, std::string_view json_text) override;
  Status emit_to(std::string_view label, std::string_view event,
                 const nlohmann::json& payload) override;
  ListenerId listen(std::string_view event,
                    std::function<void(const nlohmann::json&)> handler) override;
  void unlisten(ListenerId id) override;
  WindowHandle get_window(std::string_view label) const override;
  std::vector<WindowHandle> windows() const override;
  std::expected<WindowHandle, std::string> create_window(WindowSettings settings) override;
  void warm_up_engine(const EngineWarmUp& warm_up, const std::function<void()>& beside) override;
  bool run_on_main(std::function<void()> fn) override;
  bool request_exit(int code) override;
  void cleanup_before_exit() override;
  Runtime& runtime() override { return Runtime::global(); }
  Desktop& desktop() override;

  // For the windows.
  const Dispatcher& dispatcher() const { return dispatcher_; }
  const std::shared_ptr<MainThread>& main_thread() const { return main_; }
  // The open window showing `view`, if any. On the GTK thread.
  std::shared_ptr<GtkWebWindow> window_for_view(const WebKitWebView* view) const;
  WebKitWebContext* web_context() const { return context_.get(); }
  WebKitWebsiteDataManager* data_manager() const { return data_manager_.get(); }
  void window_destroyed(const GtkWebWindow* window);

 protected:
  StateRegistry& state_registry() override { return state_; }
  const StateRegistry& state_registry() const override { return state_; }

 private:
  static void serve_local_page(WebKitURISchemeRequest* request, gpointer self);

  AppBuilder builder_;
  AppServices services_;
  Dispatcher dispatcher_;
  std::shared_ptr<MainThread> main_;
  std::shared_ptr<GtkDesktop> desktop_;
  StateRegistry state_;
  ListenerRegistry listeners_;
  GRef<WebKitWebsiteDataManager> data_manager_;
  GRef<WebKitWebContext> context_;
  // The hidden view of the engine's warm-up, until the first window's view has taken over its
  // web process.
  GRef<WebKitWebView> warm_view_;
  GMainLoop* loop_ = nullptr;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<GtkWebWindow>> windows_;
  std::atomic<bool> running_{false};
  int exit_code_ = 0;
};

// Where the web data of `identifier` lives: $XDG_DATA_HOME (or ~/.local/share)
// and $XDG_CACHE_HOME (or ~/.cache), each with a folder of that name.
std::filesystem::path web_data_dir(std::string_view identifier);
std::filesystem::path web_cache_dir(std::string_view identifier);

}  // namespace framework::gtk
