// A stand-in for WebView2Loader.dll and the runtime behind it, for the Windows tests
// under wine. Put beside a program as WebView2Loader.dll, it hands out environment,
// controller, web view and settings objects that do no web work: they append every call
// to the log file named by OMBEL_FAKE_WEBVIEW2_LOG, one JSON object a line, and raise
// events on command. Commands are JSON lines that a test appends to the file named by
// OMBEL_FAKE_WEBVIEW2_COMMANDS; they run on the thread that made the environment (the
// program's event loop), as WebView2 raises its events there:
//   {"do":"complete","view":0,"success":false,"status":13}  navigation completed
//   {"do":"navigate","view":0,"uri":U,"user":true}         a navigation the page starts
//   {"do":"message","view":0,"source":S,"json":J}           a web message from document S
//   {"do":"resource","view":0,"uri":U,"method":M,"headers":{..},"body":B}
//   {"do":"focus","view":0,"got":true}
//   {"do":"new-window","view":0,"uri":U,"user":true}
//   {"do":"download","view":0,"uri":U,"suggested":PATH,"end":"completed"|"interrupted"}
//   {"do":"process-failed","view":0,"kind":1}               ProcessFailed (1: renderer exited)
// Views are numbered in the order their controllers were made. A program's Navigate
// raises NavigationStarting and, unless cancelled, commits (Source, ContentLoading);
// its completion waits for a "complete" command. NavigateToString completes at once.
// The options the environment is made with are read back through their interfaces and
// logged with the call. OMBEL_FAKE_WEBVIEW2_NO_RUNTIME=1 answers as the loader does on a
// machine without the runtime.
#include "tests/fakes/webview2/fake_webview.h"

namespace fake_webview2 {

std::vector<WebView*> views;

namespace {

// ---- work on the environment's thread -----------------------------------------------

constexpr UINT run_message = WM_APP + 17;
// Null until the first environment is asked for, which also makes it the mark that the window and
// the command reader are still to be set up.
HWND pump_window = nullptr;

}  // namespace

// Runs `fn` later on the thread that made the environment, after what is queued.
void post(std::function<void()> fn) {
  // Only a pointer fits into a message parameter, so the function moves to the heap. pump_proc
  // takes ownership when the message arrives; if it cannot be posted, the work is deleted here and
  // dropped.
  auto* work = new std::function<void()>(std::move(fn));
  if (!::PostMessageW(pump_window, run_message, 0, reinterpret_cast<LPARAM>(work))) delete work;
}

namespace {

// Runs on the thread that created the window, whenever that thread dispatches messages. A program
// that does not run a message loop there gets no events or completions.
LRESULT CALLBACK pump_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == run_message) {
    // Owns the work from here on and frees it after the call. Work that runs a message loop of its
    // own lets later work in before it has finished.
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
    (*work)();
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// Declared ahead because the reader below posts it, while its body stands further down.
void run_command(const json& command);

// Reads the commands file as it grows and hands each whole line to the pump thread.
void watch_commands(std::wstring path) {
  // The count of bytes read so far is also the offset where the next round goes on; `pending`
  // keeps the start of a line whose end has not been written yet. If a round finds
  // {"do":"complete"}, a newline and {"do":, then `done` becomes 24, one command is posted and 6
  // bytes stay pending.
  std::size_t done = 0;
  std::string pending;
  for (;;) {
    // Opened anew in each round, so the file may appear after the program has started. Write
    // sharing lets the test go on appending meanwhile.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      LARGE_INTEGER at{};
      at.QuadPart = static_cast<LONGLONG>(done);
      ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
      char buffer[65536];
      DWORD got = 0;
      // Stops at the end of the file, where a read succeeds with 0 bytes, or when a read fails.
      while (::ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        pending.append(buffer, got);
        done += got;
      }
      ::CloseHandle(h);
    }
    // Takes out whole lines in file order. PostMessageW keeps that order, so commands run as they
    // were written.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      // With `false` the parser returns a discarded value instead of throwing, which would end the
      // process from this thread. An empty line is discarded as well, while a carriage return
      // before the newline counts as white space.
      json command = json::parse(line, nullptr, false);
      if (command.is_discarded()) {
        // Written from the reader's thread, whereas commands log from the environment's thread, so
        // log is called from both.
        log(json{{"call", "bad command"}, {"line", line}});
        continue;
      }
      post([command] { run_command(command); });
    }
    ::Sleep(20);
  }
}

// Owns the view and shares its number, so log entries of the two can be matched. Bounds,
// visibility and parent are plain values that the getters give back.
class Controller final : public Object<ICoreWebView2Controller> {
 public:
  Controller(int index, HWND parent) : index_(index), parent_(parent), view_(new WebView(index), false) {
    // The list holds no reference: view_ keeps the view alive, and Close takes the pointer out.
    views.push_back(view_.p);
  }
  json record(const char* name) const { return json{{"call", name}, {"view", index_}}; }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* out) override {
    *out = visible_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL in) override {
    visible_ = in;
    log(merged(record("put_IsVisible"), {{"value", in != FALSE}}));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* out) override {
    *out = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT in) override {
    bounds_ = in;
    log(merged(record("put_Bounds"), {{"left", in.left}, {"top", in.top}, {"right", in.right},
                                     {"bottom", in.bottom}}));
    return S_OK;
  }
  FAKE_UNUSED(get_ZoomFactor, double*)
  FAKE_UNUSED(put_ZoomFactor, double)
  FAKE_UNUSED(add_ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler*, EventRegistrationToken*)
  FAKE_UNUSED(remove_ZoomFactorChanged, EventRegistrationToken)
  FAKE_UNUSED(SetBoundsAndZoomFactor, RECT, double)
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    log(merged(record("MoveFocus"), {{"reason", reason}}));
    return S_OK;
  }
  FAKE_UNUSED(add_MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(remove_MoveFocusRequested, EventRegistrationToken)
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* h,
                                         EventRegistrationToken* t) override {
    log(record("add_GotFocus"));
    // Focus events are registered on the controller but kept in the view, since commands find
    // their target among the views.
    return view_->got_focus.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken t) override {
    return view_->got_focus.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* h,
                                          EventRegistrationToken* t) override {
    log(record("add_LostFocus"));
    return view_->lost_focus.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken t) override {
    return view_->lost_focus.remove(t);
  }
  FAKE_UNUSED(add_AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(remove_AcceleratorKeyPressed, EventRegistrationToken)
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* out) override {
    *out = parent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND in) override {
    parent_ = in;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    log(record("Close"));
    // From here on commands no longer find this view. The object itself lives on while the
    // controller or the program holds it, and a second Close finds nothing to erase.
    std::erase(views, view_.p);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    *out = view_.p;
    // The program gets a reference of its own and can keep the view after the controller is gone.
    view_->AddRef();
    return S_OK;
  }

 private:
  int index_;
  HWND parent_;
  BOOL visible_ = TRUE;
  RECT bounds_{};
  Ref<WebView> view_;
};

class Environment final : public Object<ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    // Numbered at the call and not in the posted work, so the log entry for the request already
    // carries the number of the view to come.
    const int index = next_view_++;
    // Stays empty if the class name cannot be read, as for a null parent.
    wchar_t class_name[256] = L"";
    ::GetClassNameW(parent, class_name, 256);
    log(json{{"call", "CreateCoreWebView2Controller"}, {"view", index},
             {"parent_is_window", ::IsWindow(parent) != FALSE},
             {"parent_class", to_utf8(class_name)}});
    if (!done) return E_INVALIDARG;
    Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler(done);
    post([handler, index, parent] {
      // This reference ends with the posted work, so the program must add its own in the handler
      // to keep the controller. The view enters the list here, before the handler runs.
      Ref<Controller> controller(new Controller(index, parent), false);
      handler->Invoke(S_OK, controller.p);
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(
      IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
      ICoreWebView2WebResourceResponse** out) override {
    // The first reference goes to the caller through `out`. The stream is wrapped without `false`,
    // as the program keeps the reference it holds.
    auto* response = new Response;
    response->content = Ref<IStream>(content);
    response->status = status;
    response->reason = text(reason);
    response->header_text = text(headers);
    *out = response;
    return S_OK;
  }
  FAKE_UNUSED(get_BrowserVersionString, LPWSTR*)
  FAKE_UNUSED(add_NewBrowserVersionAvailable, ICoreWebView2NewBrowserVersionAvailableEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(remove_NewBrowserVersionAvailable, EventRegistrationToken)

 private:
  int next_view_ = 0;
};

WebView* view_of(const json& command) {
  // A command without "view" means view 0. An index past the end gives null: with two views open,
  // 0 and 1 are found and 2 is not.
  const std::size_t index = command.value("view", 0u);
  return index < views.size() ? views[index] : nullptr;
}

// Runs on the environment's thread. Each command ends with one log entry that repeats it, so a
// test can tell which command was carried out, unknown or without a view.
void run_command(const json& command) {
  const std::string what = command.value("do", "");
  WebView* view = view_of(command);
  if (!view) {
    log(json{{"call", "command without its view"}, {"command", command}});
    return;
  }
  // A handler may close the controller and release the view while the event is being raised; this
  // keeps the view alive until the command is done.
  Ref<WebView> hold(view);
  if (what == "complete") {
    view->complete(command.value("success", true), command.value("status", 0));
  } else if (what == "navigate") {
    const bool success = command.value("success", true);
    const int status = command.value("status", 0);
    // A navigation by the page completes as soon as it has committed, so it needs no "complete"
    // command. The plain pointer in the lambda is good because start_navigation calls it before
    // returning, while `hold` still stands.
    view->start_navigation(command.value("uri", ""), command.value("user", false),
                           [view, success, status] { view->complete(success, status); });
  } else if (what == "message") {
    // "json" is a string that contains JSON text, not a nested value: a message of 5 is written as
    // "json":"5".
    view->message(command.value("source", ""), command.value("json", "null"));
  } else if (what == "resource") {
    view->resource(command);
  } else if (what == "focus") {
    if (command.value("got", true)) {
      // Raised without sender and args, so focus handlers must not use either.
      view->got_focus.raise(nullptr, nullptr);
    } else {
      view->lost_focus.raise(nullptr, nullptr);
    }
  } else if (what == "download") {
    view->download(command.value("uri", ""), command.value("suggested", ""),
                   command.value("end", "completed"));
  } else if (what == "process-failed") {
    view->process_failed(command.value("kind", 1));
  } else if (what == "new-window") {
    view->new_window(command.value("uri", ""), command.value("user", false));
  } else {
    log(json{{"call", "unknown command"}, {"command", command}});
    // Leaves before "command done", which is kept for commands that raised something.
    return;
  }
  // Written after the handlers have returned, so a test can wait for it. Work that they posted,
  // and resource answers under a deferral, may still follow.
  log(json{{"call", "command done"}, {"command", command}});
}


// What the runtime reads of the options it is given: the scheme registrations, through
// their interfaces, as the runtime would; null without options.
json read_options(ICoreWebView2EnvironmentOptions* options) {
  // The log tells three cases apart: null when no options were given, an object with null
  // registrations when they could not be read, and an empty array when the program registered no
  // scheme.
  if (!options) return nullptr;
  json out{{"scheme_registrations", nullptr}};
  ICoreWebView2EnvironmentOptions4* options4 = nullptr;
  if (FAILED(options->QueryInterface(ICoreWebView2EnvironmentOptions4::iid,
                                     reinterpret_cast<void**>(&options4))) ||
      !options4) {
    return out;
  }
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** list = nullptr;
  const HRESULT got = options4->GetCustomSchemeRegistrations(&count, &list);
  // Released before the result is checked, so both ways out give the reference back. The list
  // stays valid, as it now belongs to this function.
  options4->Release();
  if (FAILED(got)) return out;
  json registrations = json::array();
  for (UINT32 i = 0; i < count && list; ++i) {
    ICoreWebView2CustomSchemeRegistration* r = list[i];
    if (!r) continue;
    // Start values for getters that fail: their results are not checked, and a failed one leaves
    // null, FALSE or 0 behind.
    LPWSTR name = nullptr;
    BOOL secure = FALSE, authority = FALSE;
    UINT32 origin_count = 0;
    LPWSTR* origins = nullptr;
    r->get_SchemeName(&name);
    r->get_TreatAsSecure(&secure);
    r->get_HasAuthorityComponent(&authority);
    r->GetAllowedOrigins(&origin_count, &origins);
    json allowed = json::array();
    // Strings and array come from the program's options object, allocated with the COM allocator,
    // and are the caller's to free: first the strings, then the array that holds them.
    for (UINT32 j = 0; j < origin_count && origins; ++j) {
      allowed.push_back(text(origins[j]));
      ::CoTaskMemFree(origins[j]);
    }
    ::CoTaskMemFree(origins);
    registrations.push_back({{"scheme", text(name)},
                             {"treat_as_secure", secure != FALSE},
                             {"has_authority_component", authority != FALSE},
                             {"allowed_origins", allowed}});
    ::CoTaskMemFree(name);
    // The list comes with a counted reference for each entry, given back here before the array
    // itself is freed.
    r->Release();
  }
  ::CoTaskMemFree(list);
  out["scheme_registrations"] = registrations;
  return out;
}

}  // namespace

}  // namespace fake_webview2

using namespace fake_webview2;

// The entry point a program calls in the loader. It logs first, so calls that are then refused
// show as well, and answers through `done` from the message queue.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  log(json{{"call", "CreateCoreWebView2EnvironmentWithOptions"},
           {"browser_folder", browser_folder ? json(text(browser_folder)) : json(nullptr)},
           {"user_data_folder", user_data_folder ? json(text(user_data_folder)) : json(nullptr)},
           {"options", read_options(options)}});
  // Only the exact value "1" counts. The handler is not called then: the program learns of it from
  // the returned 0x80070002.
  if (env(L"OMBEL_FAKE_WEBVIEW2_NO_RUNTIME").value_or(L"") == L"1") {
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  if (!done) return E_INVALIDARG;
  // Done once in the process. Later environments share the window and the reader, so their work
  // runs on the thread that made the first one.
  if (!pump_window) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = pump_proc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"OmbelFakeWebView2Pump";
    ::RegisterClassW(&window_class);
    // A message-only window is not shown and takes no part in broadcasts. It belongs to the thread
    // that creates it, which is what brings posted work to the program's event loop.
    pump_window = ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0,
                                    HWND_MESSAGE, nullptr, window_class.hInstance, nullptr);
    // Started after the window exists, because PostMessageW with a null window would post to the
    // reader's own thread. Without the variable there is no reader, and only the program's calls
    // cause events.
    if (auto commands = env(L"OMBEL_FAKE_WEBVIEW2_COMMANDS")) {
      // The reader loops without end, so it is detached and runs until the process ends.
      std::thread(watch_commands, *commands).detach();
    }
  }
  Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler(done);
  post([handler] {
    // Held for the length of the callback; the program adds a reference in its handler if it wants
    // to keep the environment.
    Ref<Environment> environment(new Environment, false);
    handler->Invoke(S_OK, environment.p);
  });
  return S_OK;
}
