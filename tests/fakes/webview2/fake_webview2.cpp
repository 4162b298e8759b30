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
// Views are numbered in the order their controllers were made. A program's Navigate
// raises NavigationStarting and, unless cancelled, commits (Source, ContentLoading);
// its completion waits for a "complete" command. NavigateToString completes at once.
// OMBEL_FAKE_WEBVIEW2_NO_RUNTIME=1 answers as the loader does on a machine without
// the runtime.
#include <windows.h>
// After windows.h.
#include <shlwapi.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/win32/webview2.h"
#include "platform/win32_text.h"

using namespace webview2;
using nlohmann::json;
using platform::win32::to_utf16;
using platform::win32::to_utf8;

namespace {

std::optional<std::wstring> env(const wchar_t* name) {
  return platform::win32::environment_variable(name);
}

// ---- the call log -------------------------------------------------------------------

std::mutex log_mutex;

void log(json record) {
  const std::optional<std::wstring> path = env(L"OMBEL_FAKE_WEBVIEW2_LOG");
  if (!path) return;
  const std::string line = record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  std::lock_guard lock(log_mutex);
  HANDLE h = ::CreateFileW(path->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD wrote = 0;
  ::WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
  ::CloseHandle(h);
}

json merged(json base, const json& extra) {
  base.update(extra);
  return base;
}

std::string text(LPCWSTR s) { return s ? to_utf8(s) : std::string(); }

LPWSTR co_string(const std::string& utf8) {
  const std::wstring w = to_utf16(utf8).value_or(L"");
  auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
  if (out) std::copy(w.c_str(), w.c_str() + w.size() + 1, out);
  return out;
}

std::string read_stream(IStream* stream) {
  std::string data;
  if (!stream) return data;
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  char buffer[65536];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) data.append(buffer, got);
  return data;
}

// ---- COM plumbing -------------------------------------------------------------------

template <class I>
class Object : public I {
 public:
  virtual ~Object() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, I::iid)) {
      *out = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> count_{1};
};

// Owns one reference.
template <class T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  explicit Ref(T* raw, bool add = true) : p(raw) {
    if (p && add) p->AddRef();
  }
  Ref(const Ref& o) : Ref(o.p) {}
  Ref& operator=(Ref o) {
    std::swap(p, o.p);
    return *this;
  }
  ~Ref() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  explicit operator bool() const { return p; }
};

#define FAKE_UNUSED(name, ...)                                           \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override {                 \
    log(json{{"call", #name}, {"unexpected", true}});                    \
    return E_NOTIMPL;                                                    \
  }

// Event handlers of one kind, with the tokens that registered them.
template <class H>
class Handlers {
 public:
  HRESULT add(H* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_INVALIDARG;
    token->value = ++next_;
    list_.emplace_back(token->value, Ref<H>(handler));
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    std::erase_if(list_, [&](const auto& e) { return e.first == token.value; });
    return S_OK;
  }
  template <class... A>
  void raise(A... args) {
    auto copy = list_;
    for (auto& [id, h] : copy) h->Invoke(args...);
  }
  bool empty() const { return list_.empty(); }

 private:
  std::int64_t next_ = 0;
  std::vector<std::pair<std::int64_t, Ref<H>>> list_;
};

// ---- work on the environment's thread -----------------------------------------------

constexpr UINT run_message = WM_APP + 17;
HWND pump_window = nullptr;

// Runs `fn` later on the thread that made the environment, after what is queued.
void post(std::function<void()> fn) {
  auto* work = new std::function<void()>(std::move(fn));
  if (!::PostMessageW(pump_window, run_message, 0, reinterpret_cast<LPARAM>(work))) delete work;
}

LRESULT CALLBACK pump_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == run_message) {
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
    (*work)();
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void run_command(const json& command);

// Reads the commands file as it grows and hands each whole line to the pump thread.
void watch_commands(std::wstring path) {
  std::size_t done = 0;
  std::string pending;
  for (;;) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      LARGE_INTEGER at{};
      at.QuadPart = static_cast<LONGLONG>(done);
      ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
      char buffer[65536];
      DWORD got = 0;
      while (::ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        pending.append(buffer, got);
        done += got;
      }
      ::CloseHandle(h);
    }
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      json command = json::parse(line, nullptr, false);
      if (command.is_discarded()) {
        log(json{{"call", "bad command"}, {"line", line}});
        continue;
      }
      post([command] { run_command(command); });
    }
    ::Sleep(20);
  }
}

// ---- event arguments ----------------------------------------------------------------

class Deferral final : public Object<ICoreWebView2Deferral> {
 public:
  explicit Deferral(std::function<void()> done) : done_(std::move(done)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (done_) std::exchange(done_, nullptr)();
    return S_OK;
  }

 private:
  std::function<void()> done_;
};

class RequestHeaders final : public Object<ICoreWebView2HttpRequestHeaders> {
 public:
  std::map<std::string, std::string> values;
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    auto it = values.find(text(name));
    if (it == values.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *value = co_string(it->second);
    return S_OK;
  }
  FAKE_UNUSED(GetHeaders, LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**)
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
    *contains = values.contains(text(name));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override {
    values[text(name)] = text(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override {
    values.erase(text(name));
    return S_OK;
  }
  FAKE_UNUSED(GetIterator, ICoreWebView2HttpHeadersCollectionIterator**)
};

class Request final : public Object<ICoreWebView2WebResourceRequest> {
 public:
  std::string uri, method;
  Ref<IStream> content;
  Ref<RequestHeaders> headers{new RequestHeaders, false};
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_string(uri);
    return S_OK;
  }
  FAKE_UNUSED(put_Uri, LPCWSTR)
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override {
    *out = co_string(method);
    return S_OK;
  }
  FAKE_UNUSED(put_Method, LPCWSTR)
  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
    *out = content.p;
    if (content) content->AddRef();
    return S_OK;
  }
  FAKE_UNUSED(put_Content, IStream*)
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** out) override {
    *out = headers.p;
    headers->AddRef();
    return S_OK;
  }
};

class ResponseHeaders final : public Object<ICoreWebView2HttpResponseHeaders> {
 public:
  std::vector<std::pair<std::string, std::string>> values;
  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
    values.emplace_back(text(name), text(value));
    return S_OK;
  }
  FAKE_UNUSED(Contains, LPCWSTR, BOOL*)
  FAKE_UNUSED(GetHeader, LPCWSTR, LPWSTR*)
  FAKE_UNUSED(GetHeaders, LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**)
  FAKE_UNUSED(GetIterator, ICoreWebView2HttpHeadersCollectionIterator**)
};

class Response final : public Object<ICoreWebView2WebResourceResponse> {
 public:
  Ref<IStream> content;
  int status = 200;
  std::string reason, header_text;
  Ref<ResponseHeaders> headers{new ResponseHeaders, false};
  json describe() const {
    json h = json::object();
    for (auto& [k, v] : headers->values) h[k] = v;
    return json{{"status", status}, {"reason", reason}, {"headers", header_text},
                {"appended", h}, {"body", read_stream(content.p)}};
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
    *out = content.p;
    if (content) content->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* in) override {
    content = Ref<IStream>(in);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** out) override {
    *out = headers.p;
    headers->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* out) override {
    *out = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int in) override {
    status = in;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* out) override {
    *out = co_string(reason);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR in) override {
    reason = text(in);
    return S_OK;
  }
};

class ResourceArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  Ref<Request> request{new Request, false};
  Ref<ICoreWebView2WebResourceResponse> response;
  bool deferred = false;
  std::function<void()> on_done;
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    *out = request.p;
    request->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override {
    *out = response.p;
    if (response) response->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* in) override {
    response = Ref<ICoreWebView2WebResourceResponse>(in);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    deferred = true;
    *out = new Deferral(on_done);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
    *out = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
    return S_OK;
  }
};

class StartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  std::string uri;
  bool user = false;
  BOOL cancel = FALSE;
  UINT64 id = 0;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_string(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    *out = user;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override {
    *out = FALSE;
    return S_OK;
  }
  FAKE_UNUSED(get_RequestHeaders, ICoreWebView2HttpRequestHeaders**)
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
    *out = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL in) override {
    cancel = in;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
    *out = id;
    return S_OK;
  }
};

class LoadingArgs final : public Object<ICoreWebView2ContentLoadingEventArgs> {
 public:
  UINT64 id = 0;
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* out) override {
    *out = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
    *out = id;
    return S_OK;
  }
};

class CompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  bool success = true;
  int status = 0;
  UINT64 id = 0;
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override {
    *out = success;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
    *out = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(status);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
    *out = id;
    return S_OK;
  }
};

class MessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  std::string source, message_json;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    *out = co_string(source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
    *out = co_string(message_json);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    const json value = json::parse(message_json, nullptr, false);
    if (!value.is_string()) {
      *out = nullptr;
      return E_INVALIDARG;
    }
    *out = co_string(value.get<std::string>());
    return S_OK;
  }
};

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  std::string uri;
  bool user = false;
  BOOL handled = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_string(uri);
    return S_OK;
  }
  FAKE_UNUSED(put_NewWindow, ICoreWebView2*)
  FAKE_UNUSED(get_NewWindow, ICoreWebView2**)
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL in) override {
    handled = in;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
    *out = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    *out = user;
    return S_OK;
  }
  FAKE_UNUSED(GetDeferral, ICoreWebView2Deferral**)
  FAKE_UNUSED(get_WindowFeatures, ICoreWebView2WindowFeatures**)
};

// ---- settings, web view, controller, environment ------------------------------------

class Settings final : public Object<ICoreWebView2Settings> {
 public:
  explicit Settings(int view) : view_(view) {}
#define FAKE_SETTING(Name, initial)                                                 \
  BOOL Name##_ = initial;                                                           \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* out) override {                        \
    *out = Name##_;                                                                 \
    return S_OK;                                                                    \
  }                                                                                 \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL in) override {                          \
    Name##_ = in;                                                                   \
    log(json{{"call", "put_" #Name}, {"view", view_}, {"value", in != FALSE}});     \
    return S_OK;                                                                    \
  }
  FAKE_SETTING(IsScriptEnabled, TRUE)
  FAKE_SETTING(IsWebMessageEnabled, TRUE)
  FAKE_SETTING(AreDefaultScriptDialogsEnabled, TRUE)
  FAKE_SETTING(IsStatusBarEnabled, TRUE)
  FAKE_SETTING(AreDevToolsEnabled, TRUE)
  FAKE_SETTING(AreDefaultContextMenusEnabled, TRUE)
  FAKE_SETTING(AreHostObjectsAllowed, TRUE)
  FAKE_SETTING(IsZoomControlEnabled, TRUE)
  FAKE_SETTING(IsBuiltInErrorPageEnabled, TRUE)
#undef FAKE_SETTING

 private:
  int view_;
};

class Profile final : public Object<ICoreWebView2Profile2> {
 public:
  explicit Profile(int view) : view_(view) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out && IsEqualIID(riid, ICoreWebView2Profile::iid)) {
      *out = static_cast<ICoreWebView2Profile*>(this);
      AddRef();
      return S_OK;
    }
    return Object<ICoreWebView2Profile2>::QueryInterface(riid, out);
  }
  FAKE_UNUSED(get_ProfileName, LPWSTR*)
  FAKE_UNUSED(get_IsInPrivateModeEnabled, BOOL*)
  FAKE_UNUSED(get_ProfilePath, LPWSTR*)
  FAKE_UNUSED(get_DefaultDownloadFolderPath, LPWSTR*)
  FAKE_UNUSED(put_DefaultDownloadFolderPath, LPCWSTR)
  FAKE_UNUSED(get_PreferredColorScheme, COREWEBVIEW2_PREFERRED_COLOR_SCHEME*)
  FAKE_UNUSED(put_PreferredColorScheme, COREWEBVIEW2_PREFERRED_COLOR_SCHEME)
  FAKE_UNUSED(ClearBrowsingData, COREWEBVIEW2_BROWSING_DATA_KINDS,
              ICoreWebView2ClearBrowsingDataCompletedHandler*)
  FAKE_UNUSED(ClearBrowsingDataInTimeRange, COREWEBVIEW2_BROWSING_DATA_KINDS, double, double,
              ICoreWebView2ClearBrowsingDataCompletedHandler*)
  HRESULT STDMETHODCALLTYPE ClearBrowsingDataAll(
      ICoreWebView2ClearBrowsingDataCompletedHandler* done) override {
    log(json{{"call", "ClearBrowsingDataAll"}, {"view", view_}});
    if (!done) return E_INVALIDARG;
    Ref<ICoreWebView2ClearBrowsingDataCompletedHandler> handler(done);
    post([handler] { handler->Invoke(S_OK); });
    return S_OK;
  }

 private:
  int view_;
};

class WebView;
std::vector<WebView*> views;  // in creation order, for the commands' "view"

class WebView final : public Object<ICoreWebView2_13> {
 public:
  explicit WebView(int index) : index_(index), settings_(new Settings(index), false) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out && (IsEqualIID(riid, ICoreWebView2::iid) || IsEqualIID(riid, ICoreWebView2_4::iid))) {
      *out = static_cast<ICoreWebView2*>(this);
      AddRef();
      return S_OK;
    }
    return Object<ICoreWebView2_13>::QueryInterface(riid, out);
  }
#define FAKE_SLOT(name) FAKE_UNUSED(name)
  OMBEL_WV2_2_TO_3_SLOTS(FAKE_SLOT)
  FAKE_SLOT(add_FrameCreated)
  FAKE_SLOT(remove_FrameCreated)
  OMBEL_WV2_5_TO_12_SLOTS(FAKE_SLOT)
#undef FAKE_SLOT
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                 EventRegistrationToken* t) override {
    log(record("add_DownloadStarting"));
    return downloads_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken t) override {
    return downloads_.remove(t);
  }
  // A download the page starts, offered under `suggested` (a full path, as WebView2 gives).
  void download(const std::string& uri, const std::string& suggested, const std::string& end);
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** out) override {
    *out = new Profile(index_);
    return S_OK;
  }

  json record(const char* name) const { return json{{"call", name}, {"view", index_}}; }

  // ---- what the commands raise
  void start_navigation(const std::string& uri, bool user, std::function<void()> committed) {
    Ref<StartingArgs> args(new StartingArgs, false);
    args->uri = uri;
    args->user = user;
    args->id = ++navigation_id_;
    starting_.raise(this, static_cast<ICoreWebView2NavigationStartingEventArgs*>(args.p));
    if (args->cancel) {
      log(merged(record("navigation cancelled"), {{"uri", uri}}));
      return;
    }
    source_ = uri;
    Ref<LoadingArgs> loading(new LoadingArgs, false);
    loading->id = args->id;
    loading_.raise(this, static_cast<ICoreWebView2ContentLoadingEventArgs*>(loading.p));
    if (committed) committed();
  }
  void complete(bool success, int status) {
    Ref<CompletedArgs> args(new CompletedArgs, false);
    args->success = success;
    args->status = status;
    args->id = navigation_id_;
    completed_.raise(this, static_cast<ICoreWebView2NavigationCompletedEventArgs*>(args.p));
  }
  void message(const std::string& source, const std::string& message_json) {
    Ref<MessageArgs> args(new MessageArgs, false);
    args->source = source;
    args->message_json = message_json;
    messages_.raise(this, static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args.p));
  }
  void resource(const json& command) {
    Ref<ResourceArgs> args(new ResourceArgs, false);
    args->request->uri = command.value("uri", "");
    args->request->method = command.value("method", "GET");
    const auto headers = command.find("headers");
    if (headers != command.end() && headers->is_object()) {
      for (auto it = headers->begin(); it != headers->end(); ++it) {
        args->request->headers->values[it.key()] = it.value().get<std::string>();
      }
    }
    if (command.contains("body")) {
      const std::string body = command["body"].get<std::string>();
      args->request->content = Ref<IStream>(
          ::SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()),
                              static_cast<UINT>(body.size())),
          false);
    }
    const int index = index_;
    const std::string uri = args->request->uri;
    ResourceArgs* raw = args.p;
    auto report = [index, uri, raw] {
      json r{{"call", "resource answered"}, {"view", index}, {"uri", uri}};
      if (raw->response) {
        r["response"] = static_cast<Response*>(raw->response.p)->describe();
      } else {
        r["response"] = nullptr;
      }
      log(r);
      raw->Release();
    };
    raw->AddRef();  // held until answered
    args->on_done = [report] { post(report); };
    resources_.raise(this, static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(raw));
    if (!args->deferred) report();
  }
  void new_window(const std::string& uri, bool user) {
    Ref<NewWindowArgs> args(new NewWindowArgs, false);
    args->uri = uri;
    args->user = user;
    new_windows_.raise(this, static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args.p));
    log(merged(record("new window answered"), {{"uri", uri}, {"handled", args->handled != FALSE}}));
  }

  // ---- ICoreWebView2
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    log(record("get_Settings"));
    *out = settings_.p;
    settings_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    *out = co_string(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    const std::string u = text(uri);
    log(merged(record("Navigate"), {{"uri", u}}));
    Ref<WebView> self(this);
    post([self, u] { self->start_navigation(u, false, nullptr); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    log(merged(record("NavigateToString"), {{"html", text(html)}}));
    Ref<WebView> self(this);
    post([self] { self->start_navigation("about:blank", false, [self] { self->complete(true, 0); }); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    log(record("add_NavigationStarting"));
    return starting_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override {
    return starting_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventRegistrationToken* t) override {
    log(record("add_ContentLoading"));
    return loading_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken t) override {
    return loading_.remove(t);
  }
  FAKE_UNUSED(add_SourceChanged, ICoreWebView2SourceChangedEventHandler*, EventRegistrationToken*)
  FAKE_UNUSED(remove_SourceChanged, EventRegistrationToken)
  FAKE_UNUSED(add_HistoryChanged, ICoreWebView2HistoryChangedEventHandler*, EventRegistrationToken*)
  FAKE_UNUSED(remove_HistoryChanged, EventRegistrationToken)
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* t) override {
    log(record("add_NavigationCompleted"));
    return completed_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken t) override {
    return completed_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* t) override {
    log(record("add_FrameNavigationStarting"));
    return frame_starting_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken t) override {
    return frame_starting_.remove(t);
  }
  FAKE_UNUSED(add_FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(remove_FrameNavigationCompleted, EventRegistrationToken)
  FAKE_UNUSED(add_ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(remove_ScriptDialogOpening, EventRegistrationToken)
  FAKE_UNUSED(add_PermissionRequested, ICoreWebView2PermissionRequestedEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(remove_PermissionRequested, EventRegistrationToken)
  FAKE_UNUSED(add_ProcessFailed, ICoreWebView2ProcessFailedEventHandler*, EventRegistrationToken*)
  FAKE_UNUSED(remove_ProcessFailed, EventRegistrationToken)
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    const std::string id = std::to_string(++script_id_);
    log(merged(record("AddScriptToExecuteOnDocumentCreated"), {{"id", id}, {"script", text(script)}}));
    if (done) {
      Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> handler(done);
      post([handler, id] { handler->Invoke(S_OK, to_utf16(id)->c_str()); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    log(merged(record("RemoveScriptToExecuteOnDocumentCreated"), {{"id", text(id)}}));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* done) override {
    log(merged(record("ExecuteScript"), {{"script", text(script)}}));
    if (done) {
      Ref<ICoreWebView2ExecuteScriptCompletedHandler> handler(done);
      post([handler] { handler->Invoke(S_OK, L"null"); });
    }
    return S_OK;
  }
  FAKE_UNUSED(CapturePreview, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
              ICoreWebView2CapturePreviewCompletedHandler*)
  HRESULT STDMETHODCALLTYPE Reload() override {
    log(record("Reload"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR message) override {
    log(merged(record("PostWebMessageAsJson"), {{"json", text(message)}}));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) override {
    log(merged(record("PostWebMessageAsString"), {{"text", text(message)}}));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    log(record("add_WebMessageReceived"));
    return messages_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override {
    return messages_.remove(t);
  }
  FAKE_UNUSED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR,
              ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
  FAKE_UNUSED(get_BrowserProcessId, UINT32*)
  FAKE_UNUSED(get_CanGoBack, BOOL*)
  FAKE_UNUSED(get_CanGoForward, BOOL*)
  FAKE_UNUSED(GoBack)
  FAKE_UNUSED(GoForward)
  FAKE_UNUSED(GetDevToolsProtocolEventReceiver, LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**)
  HRESULT STDMETHODCALLTYPE Stop() override {
    log(record("Stop"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    log(record("add_NewWindowRequested"));
    return new_windows_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override {
    return new_windows_.remove(t);
  }
  FAKE_UNUSED(add_DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(remove_DocumentTitleChanged, EventRegistrationToken)
  FAKE_UNUSED(get_DocumentTitle, LPWSTR*)
  FAKE_UNUSED(AddHostObjectToScript, LPCWSTR, VARIANT*)
  FAKE_UNUSED(RemoveHostObjectFromScript, LPCWSTR)
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    log(record("OpenDevToolsWindow"));
    return S_OK;
  }
  FAKE_UNUSED(add_ContainsFullScreenElementChanged,
              ICoreWebView2ContainsFullScreenElementChangedEventHandler*, EventRegistrationToken*)
  FAKE_UNUSED(remove_ContainsFullScreenElementChanged, EventRegistrationToken)
  FAKE_UNUSED(get_ContainsFullScreenElement, BOOL*)
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* t) override {
    log(record("add_WebResourceRequested"));
    return resources_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override {
    return resources_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    log(merged(record("AddWebResourceRequestedFilter"), {{"uri", text(uri)}, {"context", context}}));
    return S_OK;
  }
  FAKE_UNUSED(RemoveWebResourceRequestedFilter, LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT)
  FAKE_UNUSED(add_WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(remove_WindowCloseRequested, EventRegistrationToken)

  Handlers<ICoreWebView2FocusChangedEventHandler> got_focus, lost_focus;

 private:
  int index_;
  Ref<Settings> settings_;
  std::string source_;
  UINT64 navigation_id_ = 0;
  int script_id_ = 0;
  Handlers<ICoreWebView2NavigationStartingEventHandler> starting_, frame_starting_;
  Handlers<ICoreWebView2ContentLoadingEventHandler> loading_;
  Handlers<ICoreWebView2NavigationCompletedEventHandler> completed_;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> messages_;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> resources_;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_windows_;
  Handlers<ICoreWebView2DownloadStartingEventHandler> downloads_;
};

class DownloadOperation final : public Object<ICoreWebView2DownloadOperation> {
 public:
  std::string uri, result_path;
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  Handlers<ICoreWebView2StateChangedEventHandler> state_changed;
  FAKE_UNUSED(add_BytesReceivedChanged, ICoreWebView2BytesReceivedChangedEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(remove_BytesReceivedChanged, EventRegistrationToken)
  FAKE_UNUSED(add_EstimatedEndTimeChanged, ICoreWebView2EstimatedEndTimeChangedEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(remove_EstimatedEndTimeChanged, EventRegistrationToken)
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* h,
                                             EventRegistrationToken* t) override {
    return state_changed.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken t) override {
    return state_changed.remove(t);
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_string(uri);
    return S_OK;
  }
  FAKE_UNUSED(get_ContentDisposition, LPWSTR*)
  FAKE_UNUSED(get_MimeType, LPWSTR*)
  FAKE_UNUSED(get_TotalBytesToReceive, INT64*)
  FAKE_UNUSED(get_BytesReceived, INT64*)
  FAKE_UNUSED(get_EstimatedEndTime, LPWSTR*)
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override {
    *out = co_string(result_path);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* out) override {
    *out = state;
    return S_OK;
  }
  FAKE_UNUSED(get_InterruptReason, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON*)
  FAKE_UNUSED(Cancel)
  FAKE_UNUSED(Pause)
  FAKE_UNUSED(Resume)
  FAKE_UNUSED(get_CanResume, BOOL*)
};

class DownloadArgs final : public Object<ICoreWebView2DownloadStartingEventArgs> {
 public:
  Ref<DownloadOperation> operation{new DownloadOperation, false};
  BOOL cancel = FALSE, handled = FALSE;
  std::string path;
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override {
    *out = operation.p;
    operation->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
    *out = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL in) override {
    cancel = in;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override {
    *out = co_string(path);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR in) override {
    path = text(in);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
    *out = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL in) override {
    handled = in;
    return S_OK;
  }
  FAKE_UNUSED(GetDeferral, ICoreWebView2Deferral**)
};

// The download: offered, then, unless cancelled, written to the path chosen (as WebView2
// writes it, over what is there) and ended as `end` says ("completed" or "interrupted").
void WebView::download(const std::string& uri, const std::string& suggested, const std::string& end) {
  Ref<DownloadArgs> args(new DownloadArgs, false);
  args->operation->uri = uri;
  args->path = suggested;
  downloads_.raise(this, static_cast<ICoreWebView2DownloadStartingEventArgs*>(args.p));
  log(merged(record("download answered"),
             {{"uri", uri}, {"cancel", args->cancel != FALSE}, {"handled", args->handled != FALSE},
              {"path", args->path}}));
  if (args->cancel) return;
  args->operation->result_path = args->path;
  const bool completed = end != "interrupted";
  if (completed) {
    HANDLE h = ::CreateFileW(to_utf16(args->path).value_or(L"").c_str(), GENERIC_WRITE, 0, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      DWORD wrote = 0;
      ::WriteFile(h, "downloaded", 10, &wrote, nullptr);
      ::CloseHandle(h);
    }
  }
  args->operation->state =
      completed ? COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED : COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
  args->operation->state_changed.raise(
      static_cast<ICoreWebView2DownloadOperation*>(args->operation.p), nullptr);
}

class Controller final : public Object<ICoreWebView2Controller> {
 public:
  Controller(int index, HWND parent) : index_(index), parent_(parent), view_(new WebView(index), false) {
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
    std::erase(views, view_.p);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    *out = view_.p;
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
    const int index = next_view_++;
    wchar_t class_name[256] = L"";
    ::GetClassNameW(parent, class_name, 256);
    log(json{{"call", "CreateCoreWebView2Controller"}, {"view", index},
             {"parent_is_window", ::IsWindow(parent) != FALSE},
             {"parent_class", to_utf8(class_name)}});
    if (!done) return E_INVALIDARG;
    Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler(done);
    post([handler, index, parent] {
      Ref<Controller> controller(new Controller(index, parent), false);
      handler->Invoke(S_OK, controller.p);
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(
      IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
      ICoreWebView2WebResourceResponse** out) override {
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
  const std::size_t index = command.value("view", 0u);
  return index < views.size() ? views[index] : nullptr;
}

void run_command(const json& command) {
  const std::string what = command.value("do", "");
  WebView* view = view_of(command);
  if (!view) {
    log(json{{"call", "command without its view"}, {"command", command}});
    return;
  }
  Ref<WebView> hold(view);
  if (what == "complete") {
    view->complete(command.value("success", true), command.value("status", 0));
  } else if (what == "navigate") {
    const bool success = command.value("success", true);
    const int status = command.value("status", 0);
    view->start_navigation(command.value("uri", ""), command.value("user", false),
                           [view, success, status] { view->complete(success, status); });
  } else if (what == "message") {
    view->message(command.value("source", ""), command.value("json", "null"));
  } else if (what == "resource") {
    view->resource(command);
  } else if (what == "focus") {
    if (command.value("got", true)) {
      view->got_focus.raise(nullptr, nullptr);
    } else {
      view->lost_focus.raise(nullptr, nullptr);
    }
  } else if (what == "download") {
    view->download(command.value("uri", ""), command.value("suggested", ""),
                   command.value("end", "completed"));
  } else if (what == "new-window") {
    view->new_window(command.value("uri", ""), command.value("user", false));
  } else {
    log(json{{"call", "unknown command"}, {"command", command}});
    return;
  }
  log(json{{"call", "command done"}, {"command", command}});
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  log(json{{"call", "CreateCoreWebView2EnvironmentWithOptions"},
           {"browser_folder", browser_folder ? json(text(browser_folder)) : json(nullptr)},
           {"user_data_folder", user_data_folder ? json(text(user_data_folder)) : json(nullptr)},
           {"options", options != nullptr}});
  if (env(L"OMBEL_FAKE_WEBVIEW2_NO_RUNTIME").value_or(L"") == L"1") {
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  if (!done) return E_INVALIDARG;
  if (!pump_window) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = pump_proc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"OmbelFakeWebView2Pump";
    ::RegisterClassW(&window_class);
    pump_window = ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0,
                                    HWND_MESSAGE, nullptr, window_class.hInstance, nullptr);
    if (auto commands = env(L"OMBEL_FAKE_WEBVIEW2_COMMANDS")) {
      std::thread(watch_commands, *commands).detach();
    }
  }
  Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler(done);
  post([handler] {
    Ref<Environment> environment(new Environment, false);
    handler->Invoke(S_OK, environment.p);
  });
  return S_OK;
}
