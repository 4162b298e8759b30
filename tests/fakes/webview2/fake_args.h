// The stand-in WebView2's event arguments, requests and responses.
#pragma once

#include "tests/fakes/webview2/fake_com.h"

namespace fake_webview2 {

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

class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs> {
 public:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    *out = kind;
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

}  // namespace fake_webview2
