// The stand-in WebView2's settings, profile and web view: every call logged, events
// raised as the commands ask.
#pragma once

#include "tests/fakes/webview2/fake_args.h"

namespace fake_webview2 {

// Holds the switches of one view. A put stores the value and logs it under the view's number; a
// get answers the stored value and logs nothing.
class Settings final : public Object<ICoreWebView2Settings> {
 public:
  explicit Settings(int view) : view_(view) {}
// Makes the field, the getter and the logging setter of one switch. FAKE_SETTING(IsScriptEnabled,
// TRUE) gives IsScriptEnabled_, get_IsScriptEnabled and put_IsScriptEnabled, logged as
// "put_IsScriptEnabled". The log turns the BOOL into a JSON boolean, so a put of 2 is logged as
// true while the getter answers 2.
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
  // All start as TRUE, so a feature counts as switched off only after the program has put FALSE,
  // and that put shows in the log.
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

// Belongs to a view by number alone: it holds no pointer to the view, so it may outlive it.
class Profile final : public Object<ICoreWebView2Profile2> {
 public:
  explicit Profile(int view) : view_(view) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // Object is built on the newer interface, so the older one it extends is answered here, and
    // other ids go on to Object. A null `out` goes there as well.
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
    // Logged ahead of the null check, so a refused call shows in the log too.
    log(json{{"call", "ClearBrowsingDataAll"}, {"view", view_}});
    if (!done) return E_INVALIDARG;
    // The caller may let go of its handler once this call returns; the copy in the posted work
    // keeps it alive until it has been invoked.
    Ref<ICoreWebView2ClearBrowsingDataCompletedHandler> handler(done);
    // Completion comes from the message queue, not from inside the call, so a program sees the
    // call return before its handler runs.
    post([handler] { handler->Invoke(S_OK); });
    return S_OK;
  }

 private:
  int view_;
};

class WebView;
// These are plain pointers that hold no reference. A Controller adds its view when it is made and
// takes it out again in Close.
extern std::vector<WebView*> views;  // in creation order, for the commands' "view"

// Two sides meet here. The program calls the ICoreWebView2 methods, which log, register handlers
// or post work; the commands call the plain methods, which build event args, raise them to the
// registered handlers and, where the program can answer, log the answer. Events that follow from a
// program's own call are posted, so they arrive after that call has returned.
class WebView final : public Object<ICoreWebView2_13> {
 public:
  explicit WebView(int index) : index_(index), settings_(new Settings(index), false) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // The interfaces extend one another in a single line, so a pointer to the first also serves a
    // caller that asks for the fourth. Both ids are answered here because Object is built on the
    // thirteenth; the rest go on to Object.
    if (out && (IsEqualIID(riid, ICoreWebView2::iid) || IsEqualIID(riid, ICoreWebView2_4::iid))) {
      *out = static_cast<ICoreWebView2*>(this);
      AddRef();
      return S_OK;
    }
    return Object<ICoreWebView2_13>::QueryInterface(riid, out);
  }
// The list macros apply this to the method names they hold, which takes care of whole interface
// versions at a time. The fourth version is spelled out by hand in between, because its
// DownloadStarting pair has a real body.
#define FAKE_SLOT(name) FAKE_UNUSED(name)
  OMBEL_WV2_2_TO_3_SLOTS(FAKE_SLOT)
  FAKE_SLOT(add_FrameCreated)
  FAKE_SLOT(remove_FrameCreated)
  OMBEL_WV2_5_TO_12_SLOTS(FAKE_SLOT)
#undef FAKE_SLOT
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                 EventRegistrationToken* t) override {
    // Registrations are logged, removals are not, here and for the other events below.
    log(record("add_DownloadStarting"));
    return downloads_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken t) override {
    return downloads_.remove(t);
  }
  // A download the page starts, offered under `suggested` (a full path, as WebView2 gives).
  void download(const std::string& uri, const std::string& suggested, const std::string& end);
  // Makes a new object at each call and hands its first reference to the caller. Two calls give
  // two profiles that log under the same view number.
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** out) override {
    *out = new Profile(index_);
    return S_OK;
  }

  // The common start of a log entry, such as {"call":"Reload","view":0}; callers with more to tell
  // merge their fields into it.
  json record(const char* name) const { return json{{"call", name}, {"view", index_}}; }

  // ---- what the commands raise
  void start_navigation(const std::string& uri, bool user, std::function<void()> committed) {
    // The order of steps is what a program relies on: NavigationStarting with the old source still
    // in place, then the new source, then ContentLoading, then `committed`.
    Ref<StartingArgs> args(new StartingArgs, false);
    args->uri = uri;
    args->user = user;
    // Counted before the program is asked, so a cancelled navigation uses up a number as well: 1,
    // then a cancelled 2, then 3.
    args->id = ++navigation_id_;
    starting_.raise(this, static_cast<ICoreWebView2NavigationStartingEventArgs*>(args.p));
    // Cancelling leaves source_ as it was, raises no ContentLoading and drops `committed`, so a
    // completion passed in that way does not come.
    if (args->cancel) {
      log(merged(record("navigation cancelled"), {{"uri", uri}}));
      return;
    }
    // Changed before ContentLoading is raised, so a handler that asks for the source there gets
    // the new document.
    source_ = uri;
    Ref<LoadingArgs> loading(new LoadingArgs, false);
    // The same id as in NavigationStarting, which lets a program match the two events.
    loading->id = args->id;
    loading_.raise(this, static_cast<ICoreWebView2ContentLoadingEventArgs*>(loading.p));
    // Null for the program's own Navigate, whose completion waits for a command. Page navigations
    // and NavigateToString pass a function that completes the navigation here.
    if (committed) committed();
  }
  void complete(bool success, int status) {
    Ref<CompletedArgs> args(new CompletedArgs, false);
    args->success = success;
    args->status = status;
    // The completion belongs to the navigation started last; after starts numbered 1 and 2 it
    // reports 2.
    args->id = navigation_id_;
    completed_.raise(this, static_cast<ICoreWebView2NavigationCompletedEventArgs*>(args.p));
  }
  void message(const std::string& source, const std::string& message_json) {
    Ref<MessageArgs> args(new MessageArgs, false);
    // Comes from the caller and not from source_, so a message can be sent from a document other
    // than the one the view shows.
    args->source = source;
    args->message_json = message_json;
    messages_.raise(this, static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args.p));
  }
  void resource(const json& command) {
    // Builds a request from the command, offers it to the program and logs the answer once: right
    // away, or after the deferral when the program took one.
    Ref<ResourceArgs> args(new ResourceArgs, false);
    args->request->uri = command.value("uri", "");
    args->request->method = command.value("method", "GET");
    const auto headers = command.find("headers");
    // Anything but an object under "headers" is passed over, and the request goes out without
    // them.
    if (headers != command.end() && headers->is_object()) {
      for (auto it = headers->begin(); it != headers->end(); ++it) {
        // Header values must be JSON strings; get<std::string> throws for a number.
        args->request->headers->values[it.key()] = it.value().get<std::string>();
      }
    }
    if (command.contains("body")) {
      const std::string body = command["body"].get<std::string>();
      // SHCreateMemStream copies the bytes, so `body` may go out of scope. The stream comes with a
      // reference already counted, which is why Ref is told `false`.
      args->request->content = Ref<IStream>(
          ::SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()),
                              static_cast<UINT>(body.size())),
          false);
    }
    // Copied into the lambda by value, since with a deferral the report runs after this method has
    // returned.
    const int index = index_;
    const std::string uri = args->request->uri;
    // A plain pointer on purpose: the args store this lambda in on_done, so a counted one would
    // make them hold themselves and they would not be freed. The AddRef below and the Release at
    // the end of the report take its place.
    ResourceArgs* raw = args.p;
    auto report = [index, uri, raw] {
      json r{{"call", "resource answered"}, {"view", index}, {"uri", uri}};
      if (raw->response) {
        r["response"] = static_cast<Response*>(raw->response.p)->describe();
      } else {
        r["response"] = nullptr;
      }
      log(r);
      // Has to come last, as it gives back the hold taken below and may destroy the args.
      raw->Release();
    };
    raw->AddRef();  // held until answered
    // Goes through post, so the deferred report runs on the environment's thread and not inside
    // the call that completes the deferral. It must be in place before the event is raised,
    // because a handler may complete its deferral at once.
    args->on_done = [report] { post(report); };
    resources_.raise(this, static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(raw));
    // Without a deferral the answer is final when raise returns.
    if (!args->deferred) report();
  }
  // A process of the view ended: the page is gone until the program loads one again.
  void process_failed(int kind) {
    Ref<ProcessFailedArgs> args(new ProcessFailedArgs, false);
    // The command's number is passed on unchecked as the kind. The view's source and navigation id
    // stay as they are until the next navigation.
    args->kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind);
    process_failed_.raise(this, static_cast<ICoreWebView2ProcessFailedEventArgs*>(args.p));
  }
  void new_window(const std::string& uri, bool user) {
    Ref<NewWindowArgs> args(new NewWindowArgs, false);
    args->uri = uri;
    args->user = user;
    new_windows_.raise(this, static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args.p));
    // No window is opened; what counts is whether the program marked the request as handled, which
    // is known once raise has returned.
    log(merged(record("new window answered"), {{"uri", uri}, {"handled", args->handled != FALSE}}));
  }

  // ---- ICoreWebView2
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    // The same object is handed out at each call, so values put through one pointer are seen
    // through another. The caller gets its own reference.
    log(record("get_Settings"));
    *out = settings_.p;
    settings_->AddRef();
    return S_OK;
  }
  // Empty until a navigation has committed. This getter is not logged.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    *out = co_string(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    // Copied now, because the caller's string need not live until the posted work runs.
    const std::string u = text(uri);
    log(merged(record("Navigate"), {{"uri", u}}));
    // Keeps the view alive while the navigation waits in the queue, even if the program releases
    // it meanwhile.
    Ref<WebView> self(this);
    post([self, u] { self->start_navigation(u, false, nullptr); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    log(merged(record("NavigateToString"), {{"html", text(html)}}));
    Ref<WebView> self(this);
    // The document gets "about:blank" as its source, and completion with success and status 0
    // follows directly after ContentLoading. If a handler cancels the start, neither happens.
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
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* t) override {
    log(record("add_ProcessFailed"));
    return process_failed_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override {
    return process_failed_.remove(t);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    // Ids run "1", "2" and so on for each view. The id is logged beside the script, so a test can
    // match a later removal to what was added.
    const std::string id = std::to_string(++script_id_);
    log(merged(record("AddScriptToExecuteOnDocumentCreated"), {{"id", id}, {"script", text(script)}}));
    if (done) {
      Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> handler(done);
      // The wide string lives until the end of this statement, so the handler has to copy the id
      // if it wants to keep it.
      post([handler, id] { handler->Invoke(S_OK, to_utf16(id)->c_str()); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    // The scripts are not stored anywhere, so removal amounts to the log entry, and an unknown id
    // succeeds as well.
    log(merged(record("RemoveScriptToExecuteOnDocumentCreated"), {{"id", text(id)}}));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* done) override {
    log(merged(record("ExecuteScript"), {{"script", text(script)}}));
    // The handler is optional: without one the call is logged and nothing is posted.
    if (done) {
      Ref<ICoreWebView2ExecuteScriptCompletedHandler> handler(done);
      // The script is not run. L"null" is the JSON text of a result without a value, so a program
      // that expects a real result has to cope with null here.
      post([handler] { handler->Invoke(S_OK, L"null"); });
    }
    return S_OK;
  }
  FAKE_UNUSED(CapturePreview, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
              ICoreWebView2CapturePreviewCompletedHandler*)
  HRESULT STDMETHODCALLTYPE Reload() override {
    // Raises no navigation events; a test that wants them sends a "navigate" command.
    log(record("Reload"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR message) override {
    // The JSON is logged as one string, unparsed, so a test sees the exact text the program sent.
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
    // The filter is logged but not applied: resource() raises its event whatever the uri, so a
    // test has to check the logged filters itself.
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
  // Raised by one at each start; 0 means that no navigation has begun.
  UINT64 navigation_id_ = 0;
  int script_id_ = 0;
  Handlers<ICoreWebView2NavigationStartingEventHandler> starting_, frame_starting_;
  Handlers<ICoreWebView2ContentLoadingEventHandler> loading_;
  Handlers<ICoreWebView2NavigationCompletedEventHandler> completed_;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> messages_;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> resources_;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_windows_;
  Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  Handlers<ICoreWebView2DownloadStartingEventHandler> downloads_;
};

}  // namespace fake_webview2
