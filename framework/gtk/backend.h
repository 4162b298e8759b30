// The GTK engine's own classes; included by its sources only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/app_services.h"
#include "framework/engine.h"
#include "framework/gtk/gobject_ref.h"
#include "framework/gtk/main_thread.h"
#include "framework/gtk/wm_centring.h"

namespace framework::gtk {

class GtkEngine;
class GtkDesktop;
class GtkEngineWindow;

class GtkNativeWebview : public NativeWebview {
 public:
  explicit GtkNativeWebview(GtkEngineWindow* window) : window_(window) {}
  void set_builtin_error_page_enabled(bool enabled) override { error_page_ = enabled; }
  void add_navigation_completed(std::function<void(const NavigationCompleted&)> handler) override {
    handlers_.push_back(std::move(handler));
  }
  void load_html(std::string_view html) override;

  bool error_page_enabled() const { return error_page_; }
  void completed(const NavigationCompleted& event);

 private:
  GtkEngineWindow* window_;
  bool error_page_ = true;
  std::vector<std::function<void(const NavigationCompleted&)>> handlers_;
};

// One toplevel window holding one web view. Everything here runs on the GTK thread; the
// framework's core moves the work there.
class GtkEngineWindow : public EngineWindow, public std::enable_shared_from_this<GtkEngineWindow> {
 public:
  GtkEngineWindow(std::shared_ptr<GtkEngine> engine, std::shared_ptr<MainThread> main,
                  EngineWindowSetup setup);
  ~GtkEngineWindow() override;

  // Makes the widgets and starts loading; the web view shares the web process of `related`
  // when there is one.
  Status build(WebKitWebContext* context, WebKitWebView* related = nullptr);

  // The web view (webview.cpp, navigation.cpp).
  Status load(const std::string& address) override;
  void send_event(std::string_view event, std::string_view payload_json) override;
  NativeWebview& native() override { return *native_; }
  void clear_browsing_data(std::function<void(Status)> done) override;

  // The window (gtk_window.cpp).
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
  void* native_handle() const override { return window_; }

  // The core's side of this window; null once it let go.
  std::shared_ptr<EngineWindowEvents> events() const { return setup_.events.lock(); }
  // Destroys the window now (the loop has ended).
  void destroy_now();
  // The program shows `html` in the view as a page of its own.
  void load_own_html(std::string_view html);
  // Null once the window is gone.
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

 private:
  // Signal handlers.
  // The load state and navigation (navigation.cpp).
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                                 GError* error, gpointer self);
  static gboolean on_load_failed_tls(WebKitWebView* view, gchar* uri, GTlsCertificate* cert,
                                     GTlsCertificateFlags errors, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, gpointer self);
  // The page channel (script_channel.cpp).
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  // The window (gtk_window.cpp; the configure goes to the centring in wm_centring.cpp).
  static gboolean on_focus_in(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_focus_out(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static gboolean on_configure(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  // Files dropped on the view (file_drop.cpp).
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
  std::string committed_address() const;

  std::weak_ptr<GtkEngine> engine_;
  std::shared_ptr<MainThread> main_;
  const EngineWindowSetup setup_;

  GtkWindow* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view_ = nullptr;
  GRef<WebKitUserContentManager> content_manager_;
  std::unique_ptr<GtkNativeWebview> native_;
  std::vector<SignalConnection> signals_;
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
  WmCentring centring_;
};

class GtkEngine : public Engine, public std::enable_shared_from_this<GtkEngine> {
 public:
  GtkEngine(AppInfo info, AssetLookup asset);
  ~GtkEngine() override;
  Status init();

  int run(std::function<Status()> ready) override;
  bool on_loop_thread() const override { return main_->is_current(); }
  bool post(std::move_only_function<void()> work) override { return main_->post(std::move(work)); }
  bool quit(std::optional<int> exit_code) override;
  void warm_up(const EngineWarmUp& warm_up, const std::function<void()>& beside) override;
  void before_exit() override;
  std::string new_channel_key() override;
  std::expected<std::shared_ptr<EngineWindow>, std::string> create_window(
      EngineWindowSetup setup) override;
  Desktop& desktop() override;

  // For the windows, on the GTK thread.
  const AppInfo& info() const { return info_; }
  const std::shared_ptr<MainThread>& main_thread() const { return main_; }
  // The open window showing `view`, if any.
  std::shared_ptr<GtkEngineWindow> window_for_view(const WebKitWebView* view) const;
  WebKitWebsiteDataManager* data_manager() const { return data_manager_.get(); }
  void window_destroyed(const GtkEngineWindow* window);

 private:
  static void serve_local_page(WebKitURISchemeRequest* request, gpointer self);

  AppInfo info_;
  AssetLookup asset_;
  std::shared_ptr<MainThread> main_;
  std::shared_ptr<GtkDesktop> desktop_;
  GRef<WebKitWebsiteDataManager> data_manager_;
  GRef<WebKitWebContext> context_;
  // The hidden view of the engine's warm-up, until the first window's view has taken over its
  // web process.
  GRef<WebKitWebView> warm_view_;
  GMainLoop* loop_ = nullptr;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<GtkEngineWindow>> windows_;
  std::atomic<bool> running_{false};
  int exit_code_ = 0;
};

// Where the web data of `identifier` lives: $XDG_DATA_HOME (or ~/.local/share)
// and $XDG_CACHE_HOME (or ~/.cache), each with a folder of that name.
std::filesystem::path web_data_dir(std::string_view identifier);
std::filesystem::path web_cache_dir(std::string_view identifier);

}  // namespace framework::gtk
