// One toplevel Win32 window holding one WebView2 web view: the engine window of
// framework/engine.h on Windows. Everything here runs on the event-loop thread.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/app_services.h"
#include "framework/engine.h"
#include "framework/win32/com.h"
#include "framework/win32/main_loop.h"
#include "framework/win32/native_webview_win32.h"
#include "framework/win32/webview2.h"

namespace framework::win32 {

// What every window of one engine shares.
struct WindowContext {
  MainLoop* loop = nullptr;
  ComPtr<webview2::ICoreWebView2Environment> environment{};
  AssetLookup asset{};
  // Called once a window is gone, so the engine lets go of it.
  std::function<void(HWND)> forget{};
};

class Win32Window final : public EngineWindow, public std::enable_shared_from_this<Win32Window> {
 public:
  // The window, shown as the settings ask; its web view follows once WebView2 has made
  // it, and what is asked of the view before then waits for it, in order.
  static std::expected<std::shared_ptr<Win32Window>, std::string> create(
      std::shared_ptr<const WindowContext> context, EngineWindowSetup setup);
  ~Win32Window() override;

  Status load(const std::string& address) override;
  void send_event(std::string_view event, std::string_view payload_json) override;
  NativeWebview& native() override { return native_; }
  void clear_browsing_data(std::function<void(Status)> done) override;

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

  void* native_handle() const override { return hwnd_; }

  // `work` with the web view, at once or once it is made; dropped if it never is (the
  // desktop's inspector and edit commands).
  void with_webview(std::function<void(webview2::ICoreWebView2&)> work) {
    when_ready(std::move(work));
  }

 private:
  // The engine-level view the offline hook gets: its requests wait for the web view.
  class QueuedNative final : public NativeWebview {
   public:
    explicit QueuedNative(Win32Window& window) : window_(window) {}
    void set_builtin_error_page_enabled(bool enabled) override;
    void add_navigation_completed(std::function<void(const NavigationCompleted&)> handler) override;
    void load_html(std::string_view html) override;

   private:
    Win32Window& window_;
  };

  Win32Window(std::shared_ptr<const WindowContext> context, EngineWindowSetup setup);

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  Status alive() const;
  double scale() const;
  void fit_webview();

  // The web view (webview2_view.cpp).
  void start_webview();
  void webview_ready(ComPtr<webview2::ICoreWebView2Controller> controller);
  void when_ready(std::function<void(webview2::ICoreWebView2&)> work);
  void navigate_now(const std::string& address);
  void add_handlers();
  void add_scripts();
  bool judge(const std::string& uri, bool top_level, bool user_gesture);
  void content_loading();
  void serve(webview2::ICoreWebView2WebResourceRequestedEventArgs* args);
  void post_to_page(const std::string& json_text, std::uint64_t document);
  // The web view's renderer ended: the page is loaded again, no faster than the offline
  // page retries.
  void process_failed(webview2::COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  void reload_after_crash();
  static void CALLBACK crash_reload_due(HWND hwnd, UINT message, UINT_PTR id, DWORD time);

  // Answers owed to the page (script_transport.cpp). The program's close waits for them, at
  // most `close_answer_wait_ms`: the close is asked for from inside a call, whose answer is
  // posted after it, and would otherwise find the web view gone.
  static constexpr UINT_PTR close_wait_timer = 0x0c10;
  static constexpr UINT close_answer_wait_ms = 1000;
  std::shared_ptr<void> owe_answer();
  void answer_settled();
  void close_now();
  static void CALLBACK close_wait_over(HWND hwnd, UINT message, UINT_PTR id, DWORD time);

  // The page channel (script_transport.cpp).
  void message_received(webview2::ICoreWebView2WebMessageReceivedEventArgs* args);
  void serve_call(webview2::ICoreWebView2WebResourceRequestedEventArgs* args,
                  webview2::ICoreWebView2WebResourceRequest* request, const std::string& method);
  ComPtr<webview2::ICoreWebView2WebResourceResponse> response(int status, std::string_view reason,
                                                              std::string_view type,
                                                              const std::string& body,
                                                              std::string_view extra_headers = {});

  std::shared_ptr<const WindowContext> context_;
  EngineWindowSetup setup_;
  HWND hwnd_ = nullptr;
  QueuedNative native_{*this};

  ComPtr<webview2::ICoreWebView2Controller> controller_;
  ComPtr<webview2::ICoreWebView2> webview_;
  bool webview_failed_ = false;
  // What waits for the web view, in order; then the address to load first.
  std::vector<std::function<void(webview2::ICoreWebView2&)>> waiting_;
  std::string first_address_;

  // The top-level document: its address as committed, and a count of commits, so that an
  // answer never reaches a later document than the one that asked.
  std::string committed_;
  std::uint64_t document_ = 0;
  // The program's own navigation in flight (an address, or a page of ours as text).
  std::optional<std::string> own_load_;
  bool own_html_ = false;
  // The page of ours last given as text, and whether it is the committed document.
  std::string own_html_text_;
  bool html_starting_ = false;
  bool html_committed_ = false;
  // Reloads after the renderer ended: when the last ran, and whether one is waiting.
  std::optional<std::chrono::steady_clock::time_point> last_crash_reload_;
  bool crash_reload_waiting_ = false;
  int answers_owed_ = 0;
  bool close_waiting_ = false;

  bool fullscreen_ = false;
  WINDOWPLACEMENT placement_{};
  LONG_PTR framed_style_ = 0;
  std::shared_ptr<Win32Window> self_;  // the window keeps itself until WM_NCDESTROY
};

}  // namespace framework::win32
