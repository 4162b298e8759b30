// The window's WebView2 web view: made once the window is, its handlers, the page
// scripts, loads and the navigation rules, the committed address, local pages.
#include "framework/win32/win32_window.h"
// After windows.h.
#include <shellapi.h>
#include <shlwapi.h>

#include <utility>

#include "framework/crash_reload.h"
#include "framework/local_scheme.h"
#include "framework/win32/downloads.h"
#include "framework/win32/script_transport.h"
#include "platform/files.h"
#include "platform/process.h"

namespace framework::win32 {

using namespace webview2;

namespace {

// An address as WebView2 and the rules compare it: the same but for a trailing "/" after
// the host, which the engine adds.
bool same_address(std::string_view a, std::string_view b) {
  if (a == b) return true;
  auto trimmed = [](std::string_view s) {
    return s.ends_with('/') ? s.substr(0, s.size() - 1) : s;
  };
  return trimmed(a) == trimmed(b);
}

void open_outside(const std::string& uri) {
  const auto wide = platform::win32::to_utf16(uri);
  if (!wide) return;
  // ShellExecuteW returns a number dressed as a handle: above 32 is success, 32 or less an error
  // code.
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", wide->c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) {
    platform::write_standard_error("no program opens this address: " + uri + "\n");
  }
}

// The caller names the interface and its argument types; the lambda's own type is deduced.
template <class I, class... A, class F>
ComPtr<I> handler(F fn) {
  return Handler<I, A...>::make(std::move(fn));
}

}  // namespace

// ---- the engine-level view, for the offline hook ------------------------------------

void Win32Window::QueuedNative::set_builtin_error_page_enabled(bool enabled) {
  // Runs at once if the view exists, otherwise in webview_ready before the first load. The wrapper
  // is made afresh around the same view, so nothing here depends on when that happens.
  window_.when_ready([enabled](ICoreWebView2& view) {
    Webview2Native(ComPtr<ICoreWebView2>::retain(&view)).set_builtin_error_page_enabled(enabled);
  });
}

void Win32Window::QueuedNative::add_navigation_completed(
    std::function<void(const NavigationCompleted&)> fn) {
  window_.when_ready([fn = std::move(fn)](ICoreWebView2& view) {
    Webview2Native(ComPtr<ICoreWebView2>::retain(&view)).add_navigation_completed(fn);
  });
}

void Win32Window::QueuedNative::load_html(std::string_view html) {
  // The text is copied because the work may wait in the queue long after the string behind the
  // string_view is gone.
  window_.when_ready([this, html = std::string(html)](ICoreWebView2& view) {
    // Set before the load so that judge takes the coming data: or about:blank navigation for the
    // program's own. The text is kept for reload_after_crash, which has no address to fetch it
    // from again.
    window_.own_html_ = true;
    window_.own_html_text_ = html;
    Webview2Native(ComPtr<ICoreWebView2>::retain(&view)).load_html(html);
  });
}

// ---- making the web view ------------------------------------------------------------

void Win32Window::start_webview() {
  std::weak_ptr<Win32Window> weak = weak_from_this();
  auto done = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                      ICoreWebView2Controller*>([weak](HRESULT hr, ICoreWebView2Controller* made) {
    auto self = weak.lock();
    // The window is gone but the engine still made a controller: it is closed here, since nobody
    // else will own it.
    if (!self || !self->hwnd_) {
      if (made) made->Close();
      return S_OK;
    }
    if (FAILED(hr) || !made) {
      self->webview_failed_ = true;
      // Work queued for a view that will never come is dropped, and when_ready refuses more from
      // now on.
      self->waiting_.clear();
      platform::write_standard_error("the web view cannot be made: " +
                                     platform::system_error_text(static_cast<int>(hr)) + " " +
                                     hresult_text(hr) + "\n");
      return S_OK;
    }
    self->webview_ready(ComPtr<ICoreWebView2Controller>::retain(made));
    return S_OK;
  });
  const HRESULT hr = context_->environment->CreateCoreWebView2Controller(hwnd_, done.get());
  if (FAILED(hr)) {
    webview_failed_ = true;
    platform::write_standard_error("the web view cannot be made: " + hresult_text(hr) + "\n");
  }
}

// Finishes the set-up in a fixed order: size and visibility, handlers, scripts, queued work, first
// load. Handlers and scripts must precede the load, or the first page would go unjudged and run
// without the page API.
void Win32Window::webview_ready(ComPtr<ICoreWebView2Controller> controller) {
  controller_ = std::move(controller);
  if (FAILED(controller_->get_CoreWebView2(webview_.put())) || !webview_) {
    webview_failed_ = true;
    waiting_.clear();
    return;
  }
  fit_webview();
  controller_->put_IsVisible(TRUE);
  add_handlers();
  add_scripts();
  // What was asked of the view meanwhile (the offline hook among it), then the first load:
  // no navigation starts before them.
  auto waiting = std::move(waiting_);
  // Iterates over a list moved out of the member. webview_ is already set, so work that calls
  // when_ready again runs directly instead of growing the list being walked.
  for (auto& work : waiting) work(*webview_);
  navigate_now(first_address_);
}

// Runs work now, or keeps it in order until the view is there. It is dropped without notice once
// making the view has failed or the window is gone.
void Win32Window::when_ready(std::function<void(ICoreWebView2&)> work) {
  if (webview_failed_ || !hwnd_) return;
  if (webview_) {
    work(*webview_);
  } else {
    waiting_.push_back(std::move(work));
  }
}

void Win32Window::add_scripts() {
  // Registered in order; WebView2 runs them in every frame, so each is kept to the
  // top-level document by a guard of its own.
  // The transport, the page API, then the window's own script, as on every engine.
  std::vector<std::string> scripts{page_transport_script(setup_.channel_name)};
  for (const auto& script : setup_.page_scripts) scripts.push_back(top_frame_only(script));
  const WindowSettings& settings = setup_.settings;
  if (!settings.init_script.empty()) {
    scripts.push_back(settings.init_script_frames == ScriptFrames::main_frame_only
                          ? top_frame_only(settings.init_script)
                          : settings.init_script);
  }
  for (const auto& script : scripts) {
    const auto wide = platform::win32::to_utf16(script);
    // A script that does not convert is left out; the rest are still registered in their order.
    if (!wide) continue;
    webview_->AddScriptToExecuteOnDocumentCreated(wide->c_str(), nullptr);
  }
}

// ---- loads and the navigation rules --------------------------------------------------

Status Win32Window::load(const std::string& address) {
  if (auto ok = alive(); !ok) return ok;
  if (webview_failed_) return std::unexpected(std::string("the web view could not be made"));
  if (!webview_) {
    // Two loads before the view is ready, A and then B, lead to a single navigation, to B.
    first_address_ = address;  // the latest wish is the first page
    return {};
  }
  navigate_now(address);
  return {};
}

void Win32Window::navigate_now(const std::string& address) {
  const auto wide = platform::win32::to_utf16(address);
  if (!wide || !webview_) return;
  // Noted before Navigate because judge compares it with the address the engine announces.
  // Clearing own_html_ keeps an earlier text page's mark from being spent on a navigation that is
  // not its own.
  own_load_ = address;
  own_html_ = false;
  webview_->Navigate(wide->c_str());
}

// Decides one navigation: works out whether the program itself asked for it, puts it to the
// window's events, and returns true only if it may go on in this view. Frames and new windows come
// with top_level false and can never count as the program's own.
bool Win32Window::judge(const std::string& uri, bool top_level, bool user_gesture) {
  bool own = false;
  bool own_text = false;
  if (top_level && own_load_ && same_address(*own_load_, uri)) {
    own = true;
    // The mark works once. If the page later navigates to the same address itself, that counts as
    // the page's doing.
    own_load_.reset();
  } else if (top_level && own_html_ && (uri.starts_with("data:") || uri == "about:blank")) {
    // Pages given as text have no address of their own; the engine announces them as data: or
    // about:blank. This mark is spent after one use too.
    own = true;
    own_text = true;
    own_html_ = false;
  }
  // Remembered for content_loading, which learns only the address. A frame's navigation must not
  // overwrite it.
  if (top_level) html_starting_ = own_text;
  auto events = setup_.events.lock();
  // With nobody left to ask, the navigation is refused.
  if (!events) return false;
  // committed_ is still the page on show, so from_local_page tells where the request comes from,
  // not where it leads.
  const NavigationVerdict verdict = events->navigation_requested({
      .url = uri,
      .from_program = own,
      .from_local_page = is_local_url(committed_),
      .user_gesture = user_gesture,
  });
  if (verdict == NavigationVerdict::open_outside) open_outside(uri);
  return verdict == NavigationVerdict::load;
}

// Runs when a new document replaces the old one: records its address and whether it is the
// program's own text, raises the document number, and only then tells the events, so they see the
// new state.
void Win32Window::content_loading() {
  LPWSTR source = nullptr;
  if (!webview_ || FAILED(webview_->get_Source(&source))) return;
  committed_ = take_string(source);
  // Takes the mark and clears it, so the next document is not mistaken for the program's text.
  html_committed_ = std::exchange(html_starting_, false);
  ++document_;
  if (auto events = setup_.events.lock()) events->load_committed(committed_);
}

void Win32Window::add_handlers() {
  std::weak_ptr<Win32Window> weak = weak_from_this();
  // Reused for each registration and not kept, so no handler is removed singly later on.
  EventRegistrationToken token{};

  // Makes the handler for both navigation events, which differ only in whether the top-level
  // document is meant.
  auto starting = [weak](bool top_level) {
    return handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                   ICoreWebView2NavigationStartingEventArgs*>(
        [weak, top_level](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          auto self = weak.lock();
          if (!self || !args) return S_OK;
          LPWSTR uri = nullptr;
          if (FAILED(args->get_Uri(&uri))) return S_OK;
          BOOL user = FALSE;
          args->get_IsUserInitiated(&user);
          if (!self->judge(take_string(uri), top_level, user != FALSE)) args->put_Cancel(TRUE);
          return S_OK;
        });
  };
  webview_->add_NavigationStarting(starting(true).get(), &token);
  webview_->add_FrameNavigationStarting(starting(false).get(), &token);

  webview_->add_ContentLoading(
      handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*,
              ICoreWebView2ContentLoadingEventArgs*>(
          [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
            if (auto self = weak.lock()) self->content_loading();
            return S_OK;
          })
          .get(),
      &token);

  webview_->add_WebMessageReceived(
      handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
              ICoreWebView2WebMessageReceivedEventArgs*>(
          [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            if (auto self = weak.lock(); self && args) self->message_received(args);
            return S_OK;
          })
          .get(),
      &token);

  // A page's window.open: judged as a navigation; no window of the engine's own opens.
  webview_->add_NewWindowRequested(
      handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
              ICoreWebView2NewWindowRequestedEventArgs*>(
          [weak](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            auto self = weak.lock();
            if (!self || !args) return S_OK;
            // Set before anything can return early, so the engine opens no window even if the
            // address cannot be read.
            args->put_Handled(TRUE);
            // The verdict is not used below: open_outside has already acted inside judge, and load
            // opens nothing. Passing false for top_level leaves a pending load of the program's
            // own unspent.
            LPWSTR uri = nullptr;
            if (FAILED(args->get_Uri(&uri))) return S_OK;
            BOOL user = FALSE;
            args->get_IsUserInitiated(&user);
            (void)self->judge(take_string(uri), false, user != FALSE);
            return S_OK;
          })
          .get(),
      &token);

  watch_downloads(*webview_);

  webview_->add_ProcessFailed(
      handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
              ICoreWebView2ProcessFailedEventArgs*>(
          [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            auto self = weak.lock();
            if (!self || !args) return S_OK;
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) self->process_failed(kind);
            return S_OK;
          })
          .get(),
      &token);

  // WebResourceRequested is raised only for addresses that match a filter, so ordinary web
  // requests do not pass through serve.
  const auto local = platform::win32::to_utf16(std::string(local_origin) + "/*").value();
  webview_->AddWebResourceRequestedFilter(local.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  webview_->add_WebResourceRequested(
      handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
              ICoreWebView2WebResourceRequestedEventArgs*>(
          [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            if (auto self = weak.lock(); self && args) self->serve(args);
            return S_OK;
          })
          .get(),
      &token);
}

// ---- after the renderer ended --------------------------------------------------------

namespace {
// Names the timer on this window. Setting a timer with the same number again replaces the running
// one.
constexpr UINT_PTR crash_reload_timer = 0x0b31;
}

void Win32Window::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  // Only the end of the top-level document's renderer leaves the window blank; a frame's
  // or a helper's does not, and an unresponsive renderer may yet answer.
  if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) return;
  // One pending reload answers for further failures until it has run.
  if (crash_reload_waiting_ || !hwnd_) return;
  // Zero means reload at once; anything else is the wait in milliseconds passed to SetTimer,
  // reckoned from the last such reload.
  const auto wait = crash_reload_wait(last_crash_reload_, std::chrono::steady_clock::now());
  if (wait.count() == 0) {
    reload_after_crash();
    return;
  }
  // A page that takes its renderer down every time is tried again no faster than the
  // offline page retries.
  if (::SetTimer(hwnd_, crash_reload_timer, static_cast<UINT>(wait.count()), &crash_reload_due)) {
    // Set only if the timer exists. Otherwise the flag would never be cleared and later crashes
    // would be ignored.
    crash_reload_waiting_ = true;
  }
}

// The system passes the window handle only, so the object is found through the window's user data.
// Timers repeat, hence the kill first: one wait gives one reload.
void CALLBACK Win32Window::crash_reload_due(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(hwnd, id);
  auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return;
  // Cleared before the reload, so a renderer that ends again can arrange the next one.
  self->crash_reload_waiting_ = false;
  self->reload_after_crash();
}

void Win32Window::reload_after_crash() {
  if (!webview_) return;
  // Stamped before loading, so a page that crashes again straight away is measured from this
  // attempt.
  last_crash_reload_ = std::chrono::steady_clock::now();
  if (html_committed_) {
    // The text goes through judge like the first time, so its mark has to be set again.
    own_html_ = true;
    Webview2Native(webview_).load_html(own_html_text_);
    return;
  }
  // A renderer that ended before any document was committed leaves no address, so the first one
  // asked for is loaded.
  navigate_now(committed_.empty() ? first_address_ : committed_);
}

void Win32Window::clear_browsing_data(std::function<void(Status)> done) {
  if (auto ok = alive(); !ok) return done(ok);
  if (webview_failed_) return done(std::unexpected(std::string("the web view could not be made")));
  // If the view is still being made, the request waits in its queue.
  when_ready([done = std::move(done)](ICoreWebView2& view) {
    // The profile's clear, every kind of data of every site.
    auto view13 = ComPtr<ICoreWebView2>::retain(&view).as<ICoreWebView2_13>();
    ComPtr<ICoreWebView2Profile> profile;
    if (view13) view13->get_Profile(profile.put());
    auto profile2 = profile.as<ICoreWebView2Profile2>();
    // One check for both gaps: a view without the profile getter and a profile without the clear.
    if (!profile2) {
      return done(std::unexpected(std::string(
          "this WebView2 runtime cannot clear browsing data (it predates version 1.0.1245)")));
    }
    // Shared because two places may need it: the completion handler, which outlives this call, and
    // the failed start below.
    auto shared = std::make_shared<std::function<void(Status)>>(done);
    auto finished = handler<ICoreWebView2ClearBrowsingDataCompletedHandler, HRESULT>(
        [shared](HRESULT hr) {
          if (SUCCEEDED(hr)) {
            (*shared)({});
          } else {
            (*shared)(std::unexpected("clearing browsing data failed: " + hresult_text(hr)));
          }
          return S_OK;
        });
    const HRESULT started = profile2->ClearBrowsingDataAll(finished.get());
    // A clear that was refused at the start is reported here, as it has no completion to wait for.
    if (FAILED(started)) {
      (*shared)(std::unexpected("clearing browsing data failed: " + hresult_text(started)));
    }
  });
}

// ---- the app's own pages ------------------------------------------------------------

void Win32Window::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return;
  LPWSTR raw_uri = nullptr;
  LPWSTR raw_method = nullptr;
  if (FAILED(request->get_Uri(&raw_uri))) return;
  const std::string uri = take_string(raw_uri);
  if (FAILED(request->get_Method(&raw_method))) return;
  const std::string method = take_string(raw_method);
  if (!is_local_url(uri)) return;  // not ours: the engine goes on as it would

  const std::string_view path = std::string_view(uri).substr(local_origin.size());
  // Tested before the assets, so an asset under the reserved prefix is never looked up.
  if (path.starts_with(reserved_path_prefix)) {
    serve_call(args, request.get(), method);
    return;
  }
  const auto asset_path = local_asset_path(uri);
  std::optional<std::string> body;
  // An address without an asset path, a context without an asset source and an asset not found all
  // leave body empty, which gives the 404.
  if (asset_path && context_->asset) body = context_->asset(*asset_path);
  auto answer = body ? response(200, "OK", mime_type_for(*asset_path), *body)
                     : response(404, "Not Found", "text/plain", "not found");
  if (answer) args->put_Response(answer.get());
}

// Builds an answer for the engine, or null if the engine refuses to make one; serve tests for that
// before handing it over.
ComPtr<ICoreWebView2WebResourceResponse> Win32Window::response(int status, std::string_view reason,
                                                               std::string_view type,
                                                               const std::string& body,
                                                               std::string_view extra_headers) {
  // The stream copies the bytes, so body may go once this returns. It comes with one reference,
  // hence adopt.
  ComPtr<IStream> stream = ComPtr<IStream>::adopt(
      ::SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
  // Lines are parted by CRLF with none at the end, so extra_headers must bring neither a leading
  // nor a closing one. With no-store the engine keeps no copy and asks again on the next load.
  std::string headers = "Content-Type: " + std::string(type) + "\r\nCache-Control: no-store";
  if (!extra_headers.empty()) headers += "\r\n" + std::string(extra_headers);
  const auto wide_reason = platform::win32::to_utf16(reason).value_or(L"");
  const auto wide_headers = platform::win32::to_utf16(headers).value_or(L"");
  ComPtr<ICoreWebView2WebResourceResponse> made;
  context_->environment->CreateWebResourceResponse(stream.get(), status, wide_reason.c_str(),
                                                   wide_headers.c_str(), made.put());
  return made;
}

}  // namespace framework::win32
