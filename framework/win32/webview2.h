// Our own declarations of the WebView2 COM interfaces this engine uses, written from
// WebView2's public reference: each interface's IID and every method in vtable order
// (methods the engine never calls keep their slot, with the pointer types of
// interfaces we do not use left incomplete). Shared by the engine and the test
// double in tests/fakes/webview2, so a slot out of order here would go unnoticed by
// the fake: change this file only against the reference.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <unknwn.h>

#include <cstdint>

namespace webview2 {

// Identifies one registration of an event handler. An add_ method fills it in through its pointer,
// and the matching remove_ method of the same object takes it back by value. Keep it beside the
// object it came from, since it carries no trace of which event or which object that was.
struct EventRegistrationToken {
  std::int64_t value;
};

// The fixed int type sets the size of the value that get_WebErrorStatus writes through its
// pointer, and the numbers are part of the binary contract with the runtime. They cannot be
// renumbered or reordered for the engine's convenience.
enum COREWEBVIEW2_WEB_ERROR_STATUS : int {
  COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT = 1,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED = 2,
  COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS = 3,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED = 4,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID = 5,
  COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE = 6,
  COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT = 7,
  COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE = 8,
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED = 9,
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET = 10,
  COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED = 11,
  COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT = 12,
  COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED = 13,
  // A called-off operation is counted among the errors, so a false get_IsSuccess does not by
  // itself mean that the network or the server failed.
  COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED = 14,
  COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED = 15,
  COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR = 16,
  COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED = 17,
  COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED = 18,
};

// How MoveFocus enters the page. NEXT and PREVIOUS are for tabbing in from the host's own
// controls, forwards to the first focusable element or backwards to the last, while PROGRAMMATIC
// is for focus that did not come from tabbing.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : int {
  COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
  COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
  COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// Used in two directions: as the filter of AddWebResourceRequestedFilter, where ALL matches every
// kind of request, and as the answer of get_ResourceContext, which tells what kind of request was
// caught.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : int {
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT = 1,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET = 2,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE = 3,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA = 4,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT = 5,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT = 6,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST = 7,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH = 8,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK = 9,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE = 10,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET = 11,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST = 12,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE = 13,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING = 14,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT = 15,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER = 16,
};

// Interfaces whose slots we keep but never call through.
struct ICoreWebView2EnvironmentOptions;
// A pointer to an incomplete struct is as wide as any other, so a bare declaration is enough to
// give a slot its parameter type. Calling a method through such a pointer does not compile until
// the struct is defined with its full vtable.
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2ZoomFactorChangedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2AcceleratorKeyPressedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
// Unlike most of its neighbours this one is defined further down, next to its event arguments. It
// is declared here because add_ProcessFailed of ICoreWebView2 names it earlier.
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2WindowCloseRequestedEventHandler;
struct ICoreWebView2HttpHeadersCollectionIterator;
struct ICoreWebView2WindowFeatures;
enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT : int;

// These break a cycle: handlers name the web view, controller or environment in their Invoke,
// while those interfaces in turn take the handlers as parameters.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2WebResourceResponse;

// Gives an interface its IID as a static member, so generic code can write T::iid where a
// QueryInterface call needs it. A static member takes no room in the object or its vtable. A
// derived interface must state its own: without it, T::iid would quietly find the base's and
// QueryInterface would be asked for the wrong interface.
#define OMBEL_WV2_IID(l, w1, w2, b0, b1, b2, b3, b4, b5, b6, b7) \
  static constexpr GUID iid = {l, w1, w2, {b0, b1, b2, b3, b4, b5, b6, b7}}

// Handed out by the GetDeferral methods below to let a handler return before it has decided. The
// event stays open until Complete is called, so every path that takes a deferral, failures
// included, has to reach that call, or the request, window or download behind it stays pending.
struct ICoreWebView2Deferral : IUnknown {
  OMBEL_WV2_IID(0xc10e7f7b, 0xb585, 0x46f0, 0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0);
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

// Reached through get_Settings of the web view. Each setting is a get and put pair, with BOOL
// (four bytes) rather than bool, because the width of what a getter writes is part of the
// interface. Change settings before navigating: a change generally takes effect with the next
// navigation and not in the document already shown.
struct ICoreWebView2Settings : IUnknown {
  OMBEL_WV2_IID(0xe562e4f0, 0xd7fa, 0x43ac, 0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00);
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) = 0;
  // Must be on for the page transport: with it off, chrome.webview.postMessage from the page does
  // not reach WebMessageReceived and the host cannot post messages back.
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) = 0;
  // Governs whether the page can reach objects added with AddHostObjectToScript. It is separate
  // from web messages, so the page transport does not depend on it.
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) = 0;
  // With this off, a failed navigation leaves a blank page instead of the browser's own error
  // page, so the host has to learn of the failure from NavigationCompleted.
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) = 0;
};

// The order differs from the response headers below, although the names overlap: with IUnknown's
// three methods first, Contains is slot 5 here and slot 4 there. The two structs therefore cannot
// share a base or be swapped by a cast.
struct ICoreWebView2HttpRequestHeaders : IUnknown {
  OMBEL_WV2_IID(0xe86cac0e, 0x5523, 0x465c, 0xb5, 0x36, 0x8f, 0xb9, 0xfc, 0x8c, 0x8c, 0x60);
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name,
                                               ICoreWebView2HttpHeadersCollectionIterator** it) = 0;
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** it) = 0;
};

// AppendHeader adds a line and keeps an earlier one of the same name, as repeated headers need,
// where SetHeader of the request headers replaces the value.
struct ICoreWebView2HttpResponseHeaders : IUnknown {
  OMBEL_WV2_IID(0x03c5ff5a, 0x9b45, 0x4a88, 0x88, 0x1c, 0x89, 0xa9, 0xf3, 0x28, 0x61, 0x9c);
  virtual HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name,
                                               ICoreWebView2HttpHeadersCollectionIterator** it) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** it) = 0;
};

// The request as the page made it. The put_ methods change what is sent on when the handler
// supplies no response of its own.
struct ICoreWebView2WebResourceRequest : IUnknown {
  OMBEL_WV2_IID(0x97055cd4, 0x512c, 0x4264, 0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5);
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) = 0;
  // The request body as a stream. It is null for a request without a body, such as a plain GET, so
  // test the pointer as well as the HRESULT.
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

// Made by CreateWebResourceResponse of the environment and given to a request through
// put_Response. The content is a COM stream which the runtime reads for itself after it has been
// handed over, so the response holds its own reference and the host may release its pointer.
struct ICoreWebView2WebResourceResponse : IUnknown {
  OMBEL_WV2_IID(0xaafcc94f, 0xfa27, 0x48fd, 0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9);
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int status) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* phrase) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR phrase) = 0;
};

// One caught request, on its way from the page to the network. The handler reads get_Request,
// builds a response and stores it with put_Response. If none is stored by the time the handler
// returns, or by the time a deferral completes, the request goes on as if nobody had caught it.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  OMBEL_WV2_IID(0x453e667f, 0x12c7, 0x49d4, 0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a);
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
  // Needed when the answer is not ready inside Invoke. Take the deferral before returning, keep a
  // reference to these arguments, then call put_Response first and Complete second: a response set
  // after Complete comes too late.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(
      COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;
};

// Registered with add_WebResourceRequested, and run for requests that match a filter added with
// AddWebResourceRequestedFilter. The pointers passed to any Invoke in these interfaces are
// borrowed for the call, so a handler that keeps one must AddRef it.
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  OMBEL_WV2_IID(0xab00b74c, 0x15f1, 0x4646, 0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71);
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// Raised before a navigation leaves, while it can still be refused. There is no GetDeferral here,
// so the decision has to be made inside the handler.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  OMBEL_WV2_IID(0x5b495469, 0xe119, 0x438a, 0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49);
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) = 0;
  // A server redirect raises the event again for the same navigation with this set, so an address
  // check made here sees each hop and not just the first address.
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  // Passing TRUE stops the navigation. It has effect when set before the handler returns.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  // The same number comes back in ContentLoading and NavigationCompleted. Compare it to tell the
  // end of the current navigation from the late end of one that a newer navigation has replaced.
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};

// Serves both add_NavigationStarting, for the top-level document, and add_FrameNavigationStarting,
// for frames. The arguments do not say which, so register separate handler objects if the two need
// different treatment.
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  OMBEL_WV2_IID(0x9adbe429, 0xf36d, 0x432b, 0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3);
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

// Raised once the new document starts to load and before its scripts run, those added with
// AddScriptToExecuteOnDocumentCreated included. That makes it the point at which state held for
// the previous document can be dropped.
struct ICoreWebView2ContentLoadingEventArgs : IUnknown {
  OMBEL_WV2_IID(0x0c8a1275, 0x9b6b, 0x4901, 0x87, 0xad, 0x70, 0xdf, 0x25, 0xba, 0xfa, 0x6e);
  // TRUE when what loads is the browser's error page rather than the address asked for, which
  // keeps a failed load from being taken for the program's page.
  virtual HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};

struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
  OMBEL_WV2_IID(0x364471e7, 0xf2be, 0x4910, 0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b);
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ContentLoadingEventArgs* args) = 0;
};

// The end of a navigation, good or bad. Read get_IsSuccess first: the error status has meaning
// when that is FALSE.
struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  OMBEL_WV2_IID(0x30d68b7d, 0x20d9, 0x4752, 0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1);
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};

// Like the starting handler, this one type serves both the top-level event and the frame event of
// ICoreWebView2.
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
  OMBEL_WV2_IID(0xd33a35bf, 0x1c49, 0x4f98, 0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c);
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  OMBEL_WV2_IID(0x0f99a40c, 0xe962, 0x4207, 0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49);
  // The address of the document that sent the message.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  // Gives any message as JSON text, whatever the page posted. The page transport posts objects, so
  // this is the form that read_transport_call can take: a call arrives as {"id": 7, "call": ...}.
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
  // Succeeds when the page posted a plain string and fails for any other value. An object such as
  // the transport's {"id", "call"} therefore gives an error here, not its text.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  OMBEL_WV2_IID(0x57213f19, 0x00e6, 0x49fa, 0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2);
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

// Raised for window.open and for links that want a window of their own. If the handler neither
// marks the event handled nor supplies a web view, the runtime opens a popup window itself.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  OMBEL_WV2_IID(0x34acb11c, 0xfc37, 0x4418, 0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9);
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  // Supplies the web view that becomes the new window, so that the opener's window.open gets a
  // live window. Leave it unset and call put_Handled(TRUE) to refuse the window, in which case the
  // opener gets null.
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* new_window) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** new_window) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) = 0;
  // Making a web view is asynchronous, so supplying one through put_NewWindow usually needs this:
  // take the deferral, create the controller, set the window, then Complete.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** features) = 0;
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  OMBEL_WV2_IID(0xd4c185fe, 0xc81c, 0x4989, 0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51);
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

// Delivers the id under which a document-created script was registered. The string belongs to the
// caller and ends with the call, so copy it if RemoveScriptToExecuteOnDocumentCreated will need it
// later.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  OMBEL_WV2_IID(0xb99369f3, 0x9b11, 0x47b5, 0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17);
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR id) = 0;
};

// The result is JSON text, not the bare value: a script ending in 1 + 1 gives 2, one ending in "a"
// gives "a" with its quotes, and one with no value gives null. As an input string it must be
// copied to outlive the call, and is not the handler's to free.
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  OMBEL_WV2_IID(0x49511172, 0xcc67, 0x4bca, 0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc);
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR result_json) = 0;
};

// GotFocus and LostFocus; `args` is always null.
struct ICoreWebView2FocusChangedEventHandler : IUnknown {
  OMBEL_WV2_IID(0x05ea24bd, 0x6452, 0x4926, 0x90, 0x14, 0x4b, 0x82, 0xb4, 0x98, 0x13, 0x5d);
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};

// The base web view. With IUnknown's three methods in slots 0 to 2, its own 58 methods fill slots
// 3 to 60, from get_Settings to remove_WindowCloseRequested. ICoreWebView2_4 continues from slot
// 61, so adding, dropping or moving one line here shifts every later slot there too. A call would
// then still compile but land in a different method of the runtime.
struct ICoreWebView2 : IUnknown {
  OMBEL_WV2_IID(0x76eceacb, 0x0462, 0x4d94, 0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e);
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Returns as soon as the navigation is accepted. An S_OK means that it has begun, and its
  // outcome arrives through NavigationCompleted.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  // Loads the text as a document without an address of its own, so relative links in it have
  // nothing to resolve against and its origin is not the program's.
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(
      ICoreWebView2ContentLoadingEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(
      ICoreWebView2SourceChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(
      ICoreWebView2HistoryChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  // Covers frames inside the page. A rule applied in NavigationStarting alone does not see these
  // navigations.
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(
      EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(
      ICoreWebView2ScriptDialogOpeningEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(
      ICoreWebView2PermissionRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(
      ICoreWebView2ProcessFailedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
  // Asynchronous: the script is in force for documents created after the completion handler has
  // run, so the first Navigate should wait for that if its page needs the script. Scripts run in
  // the order they were added, on which the transport script relies, as it has to come before the
  // page API. They run in frames as well, hence top_frame_only.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  // Runs in the top-level document as it stands now, once. It does not carry over to the next
  // navigation, as a document-created script does.
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(
      LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) = 0;
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(
      COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT format, IStream* image,
      ICoreWebView2CapturePreviewCompletedHandler* done) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  // The page receives the parsed value as the event's data, so the text must be valid JSON or the
  // call fails. Replies and events of the transport are JSON objects and go this way;
  // PostWebMessageAsString would hand the page a string that it still had to parse.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;
  // Messages posted by the top-level document arrive here. Register before the first navigation,
  // since a message sent while no handler is registered is not kept for later.
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR method, LPCWSTR parameters_json,
      ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* done) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
      LPCWSTR event_name, ICoreWebView2DevToolsProtocolEventReceiver** receiver) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(
      ICoreWebView2DocumentTitleChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  // Takes a VARIANT, which is why the automation types have to be known here even if no host
  // object is ever added.
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler,
      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(
      EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) = 0;
  // Registering the handler is half of the work: without a filter from
  // AddWebResourceRequestedFilter the event is not raised at all.
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
  // The address is a pattern in which * stands for any run of characters and ? for a single one,
  // so a literal address with a query should have its ? escaped or be covered by a trailing *.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) = 0;
  // Takes away a filter that was added with the same address and context, so both must match the
  // earlier call.
  virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
      ICoreWebView2WindowCloseRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};

// ---- the browsing-data clear: ICoreWebView2_13's profile ----------------------------

struct ICoreWebView2ClearBrowsingDataCompletedHandler : IUnknown {
  OMBEL_WV2_IID(0xe9710a06, 0x1d1d, 0x49b2, 0x82, 0x34, 0x22, 0x6f, 0x35, 0x84, 0x6a, 0xe5);
  // Clearing runs in the background, and its success or failure is known here and not from the
  // HRESULT of the call that started it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error) = 0;
};

// The fixed int type lets these two enums be declared without their values. That settles the size
// of the arguments below, and a caller who needs a value has to add the enumerators.
enum COREWEBVIEW2_PREFERRED_COLOR_SCHEME : int;
enum COREWEBVIEW2_BROWSING_DATA_KINDS : int;

// The seven methods here fill slots 3 to 9 and carry the base of ICoreWebView2Profile2, so they
// must stay complete even where just the clearing methods are wanted.
struct ICoreWebView2Profile : IUnknown {
  OMBEL_WV2_IID(0x79110ad3, 0xcd5d, 0x4373, 0x8b, 0xc3, 0xc6, 0x06, 0x58, 0xf1, 0x7a, 0x5f);
  virtual HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ProfilePath(LPWSTR* path) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadFolderPath(LPWSTR* path) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadFolderPath(LPCWSTR path) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PreferredColorScheme(
      COREWEBVIEW2_PREFERRED_COLOR_SCHEME* scheme) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_PreferredColorScheme(
      COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme) = 0;
};

// get_Profile gives the base interface. Reach this one with QueryInterface and
// ICoreWebView2Profile2::iid, not with a cast, as an older runtime may not offer it and then
// answers E_NOINTERFACE.
struct ICoreWebView2Profile2 : ICoreWebView2Profile {
  OMBEL_WV2_IID(0xfa740d4b, 0x5eae, 0x4344, 0xa8, 0xad, 0x74, 0xbe, 0x31, 0x92, 0x53, 0x97);
  virtual HRESULT STDMETHODCALLTYPE ClearBrowsingData(
      COREWEBVIEW2_BROWSING_DATA_KINDS kinds, ICoreWebView2ClearBrowsingDataCompletedHandler* done) = 0;
  // The two times are seconds since the Unix epoch, as doubles.
  virtual HRESULT STDMETHODCALLTYPE ClearBrowsingDataInTimeRange(
      COREWEBVIEW2_BROWSING_DATA_KINDS kinds, double start, double end,
      ICoreWebView2ClearBrowsingDataCompletedHandler* done) = 0;
  // Takes no kinds and clears everything the profile stores, so the enum above needs no values for
  // it. With seven methods in the base and two before it here, it is slot 12.
  virtual HRESULT STDMETHODCALLTYPE ClearBrowsingDataAll(
      ICoreWebView2ClearBrowsingDataCompletedHandler* done) = 0;
};

// Methods of ICoreWebView2_2 to ICoreWebView2_12 that we never call: only their number
// and order matter, to reach add_DownloadStarting (slot 75 with IUnknown's) and
// get_Profile (slot 105).
#define OMBEL_WV2_2_TO_3_SLOTS(SLOT)                                                       \
  SLOT(add_WebResourceResponseReceived) SLOT(remove_WebResourceResponseReceived)             \
  SLOT(NavigateWithWebResourceRequest) SLOT(add_DOMContentLoaded)                            \
  SLOT(remove_DOMContentLoaded) SLOT(get_CookieManager) SLOT(get_Environment) /* _2 */      \
  SLOT(TrySuspend) SLOT(Resume) SLOT(get_IsSuspended) SLOT(SetVirtualHostNameToFolderMapping) \
  SLOT(ClearVirtualHostNameToFolderMapping) /* _3 */
// Counted by interface this is 2 + 1 + 1 + 7 + 9 + 2 + 3 + 3 = 28 slots. ICoreWebView2_4 ends at
// slot 76, so they take 77 to 104 and get_Profile lands on 105. Do the same sum again after any
// edit here.
#define OMBEL_WV2_5_TO_12_SLOTS(SLOT)                                                      \
  SLOT(add_ClientCertificateRequested) SLOT(remove_ClientCertificateRequested) /* _5 */      \
  SLOT(OpenTaskManagerWindow) /* _6 */                                                        \
  SLOT(PrintToPdf) /* _7 */                                                                   \
  SLOT(add_IsMutedChanged) SLOT(remove_IsMutedChanged) SLOT(get_IsMuted) SLOT(put_IsMuted)   \
  SLOT(add_IsDocumentPlayingAudioChanged) SLOT(remove_IsDocumentPlayingAudioChanged)         \
  SLOT(get_IsDocumentPlayingAudio) /* _8 */                                                   \
  SLOT(add_IsDefaultDownloadDialogOpenChanged) SLOT(remove_IsDefaultDownloadDialogOpenChanged) \
  SLOT(get_IsDefaultDownloadDialogOpen) SLOT(OpenDefaultDownloadDialog)                      \
  SLOT(CloseDefaultDownloadDialog) SLOT(get_DefaultDownloadDialogCornerAlignment)            \
  SLOT(put_DefaultDownloadDialogCornerAlignment) SLOT(get_DefaultDownloadDialogMargin)       \
  SLOT(put_DefaultDownloadDialogMargin) /* _9 */                                              \
  SLOT(add_BasicAuthenticationRequested) SLOT(remove_BasicAuthenticationRequested) /* _10 */ \
  SLOT(CallDevToolsProtocolMethodForSession) SLOT(add_ContextMenuRequested)                  \
  SLOT(remove_ContextMenuRequested) /* _11 */                                                 \
  SLOT(add_StatusBarTextChanged) SLOT(remove_StatusBarTextChanged)                           \
  SLOT(get_StatusBarText) /* _12 */

// Makes a placeholder that has the right place but not the right parameters, so it must not be
// called through a real web view. Before using one of these methods, replace its placeholder, in
// the same position, with the full signature. Names must also be new to the hierarchy: a
// parameterless method that a base already has would be overridden and would add no slot, pulling
// all later ones forward.
#define OMBEL_WV2_DECLARE_SLOT(name) virtual HRESULT STDMETHODCALLTYPE name() = 0;

// ---- downloads ----------------------------------------------------------------------

enum COREWEBVIEW2_DOWNLOAD_STATE : int {
  COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS = 0,
  // Not necessarily the end: a paused download is reported as interrupted too and may go back to
  // being in progress. Ask get_CanResume before treating it as lost.
  COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED = 1,
  COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED = 2,
};
// Declared without values because get_InterruptReason needs no more than the size of what it
// writes.
enum COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON : int;
struct ICoreWebView2DownloadOperation;
struct ICoreWebView2BytesReceivedChangedEventHandler;
struct ICoreWebView2EstimatedEndTimeChangedEventHandler;

// Carries no details: the new state is read from the sender with get_State. The same handler runs
// for completion and for interruption, so it has to tell the two apart.
struct ICoreWebView2StateChangedEventHandler : IUnknown {
  OMBEL_WV2_IID(0x81336594, 0x7ede, 0x4ba9, 0xbf, 0x71, 0xac, 0xf0, 0xa9, 0x5b, 0x58, 0xdd);
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2DownloadOperation* sender, IUnknown* args) = 0;
};

// One running download, taken from the arguments of DownloadStarting. It outlives that event, so
// hold a reference for as long as its progress or end matters, and remove the handlers when done:
// a handler that itself holds the operation forms a reference cycle that keeps both alive.
struct ICoreWebView2DownloadOperation : IUnknown {
  OMBEL_WV2_IID(0x3d6b6cf2, 0xafe1, 0x44c7, 0xa9, 0x95, 0xc6, 0x51, 0x17, 0x71, 0x43, 0x36);
  virtual HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(
      ICoreWebView2BytesReceivedChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_EstimatedEndTimeChanged(
      ICoreWebView2EstimatedEndTimeChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                                     EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* value) = 0;
  // Comes from the length the server announced and is -1 when none was given. Check for that
  // before working out a percentage.
  virtual HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* value) = 0;
  // INT64, like the total, so that downloads past 4 GB are counted correctly.
  virtual HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_InterruptReason(
      COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* reason) = 0;
  // Ends the download as interrupted, so a StateChanged handler hears of it like any other
  // failure. This stops one already running, while put_Cancel of the starting event refuses it
  // beforehand.
  virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanResume(BOOL* value) = 0;
};

// Raised before a download is under way, when it can still be refused, renamed or taken over.
// These choices are read when the handler returns or, with a deferral, when Complete is called.
struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
  OMBEL_WV2_IID(0xe99bbe21, 0x43e9, 0x4544, 0xa7, 0x32, 0x28, 0x27, 0x64, 0xea, 0xfa, 0x60);
  virtual HRESULT STDMETHODCALLTYPE get_DownloadOperation(
      ICoreWebView2DownloadOperation** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) = 0;
  // Expects a full path with the file name, not a folder. get_ResultFilePath beforehand gives the
  // runtime's own choice, from which a suggested name can be taken.
  virtual HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  // TRUE hides the browser's own download window but does not stop the download; that is what
  // put_Cancel does.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  // Lets a save dialog be shown after the handler has returned. The path or the cancel must be set
  // before Complete.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
  OMBEL_WV2_IID(0xefedc989, 0xc396, 0x41ca, 0x83, 0xf7, 0x07, 0xf8, 0x45, 0xa5, 0x57, 0x24);
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2DownloadStartingEventArgs* args) = 0;
};

// Derives straight from ICoreWebView2, so the slots of _2 and _3 are spelt out instead of
// inherited: 7 + 5 = 12 of them take slots 61 to 72, the two FrameCreated methods 73 and 74, and
// add_DownloadStarting gets 75. Obtain it by QueryInterface with this iid, and be ready for a
// runtime too old to have it.
struct ICoreWebView2_4 : ICoreWebView2 {
  OMBEL_WV2_IID(0x20d02d59, 0x6df2, 0x42dc, 0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02);
  OMBEL_WV2_2_TO_3_SLOTS(OMBEL_WV2_DECLARE_SLOT)
  OMBEL_WV2_DECLARE_SLOT(add_FrameCreated)
  OMBEL_WV2_DECLARE_SLOT(remove_FrameCreated)
  virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(
      ICoreWebView2DownloadStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) = 0;
};

// Adds the profile to the web view. An installed runtime may offer ICoreWebView2_4 and not this
// one, so a failed query here says nothing about downloads. The base ends with
// remove_DownloadStarting in slot 76.
struct ICoreWebView2_13 : ICoreWebView2_4 {
  OMBEL_WV2_IID(0xf75f09a8, 0x667e, 0x4983, 0x88, 0xd6, 0xc8, 0x77, 0x3f, 0x31, 0x5e, 0x84);
  OMBEL_WV2_5_TO_12_SLOTS(OMBEL_WV2_DECLARE_SLOT)
  virtual HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** profile) = 0;
};

#undef OMBEL_WV2_DECLARE_SLOT

// Ties a web view to a host window: size, visibility, focus and lifetime are handled here, content
// in ICoreWebView2. Hold a reference for as long as the view is to live.
struct ICoreWebView2Controller : IUnknown {
  OMBEL_WV2_IID(0x4d00c0d1, 0x9434, 0x4eb6, 0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f);
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // The rectangle is in the client coordinates of the parent window and does not follow it, so the
  // host sets it again when the parent changes size. RECT holds edges, not a width and height: a
  // view of 300 by 200 at (10, 20) is {10, 20, 310, 220}.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(
      ICoreWebView2ZoomFactorChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
  // Changes both in one step, where two separate calls would lay the page out once with the new
  // size and the old zoom.
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double factor) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(
      ICoreWebView2MoveFocusRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* handler,
                                                  EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) = 0;
  // To be called when the host window moves. The bounds are relative to the parent and so stay the
  // same, but page popups and menus are placed in screen coordinates and would open at the old
  // position.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Shuts the web view down without waiting for the last reference to go. Calls on the view fail
  // afterwards, so let go of handlers and pointers to it around the same time.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Returns a counted reference, as interface outputs do under COM rules, which the caller has to
  // release.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) = 0;
};

// Check the HRESULT before touching the controller, which is null on failure. To keep the
// controller past the call, AddRef it: the reference passed in belongs to the caller.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  OMBEL_WV2_IID(0x6c4819f3, 0xc9b7, 0x4260, 0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c);
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Controller* controller) = 0;
};

// The starting point for everything else: the environment makes controllers, a controller gives
// its web view, and responses for caught requests are made here too. Keep it at hand where
// requests are answered.
struct ICoreWebView2Environment : IUnknown {
  OMBEL_WV2_IID(0xb96d755e, 0x0319, 0x4e92, 0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc);
  // Asynchronous, with the result delivered on the calling thread through its message loop.
  // Blocking that thread while waiting for the handler would therefore wait forever.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) = 0;
  // The headers are one string of "Name: value" lines, not a list. The content is a stream the
  // runtime reads from its current position, so a stream that has just been written must be moved
  // back to its start or the body comes out empty.
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(
      IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
      ICoreWebView2WebResourceResponse** response) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(
      EventRegistrationToken token) = 0;
};

// The last parameter of the loader's entry point. As with the controller, look at the HRESULT
// first and AddRef the environment to keep it.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  OMBEL_WV2_IID(0x4e8a3389, 0xc9d8, 0x4bd2, 0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d);
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Environment* environment) = 0;
};

// ---- the environment's options with the program's own scheme; the web view's process ends --

enum COREWEBVIEW2_PROCESS_FAILED_KIND : int {
  // The gravest case: the web view and its controller are no longer usable, and a new controller
  // has to be made before anything can be shown.
  COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
  // The page is gone but the web view still works, so Reload can bring it back. Calls the old page
  // had made through the transport have nobody left to receive their answers.
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
  // The process is still there and may recover on its own, so this does not mean that the page is
  // lost. It can be reported again while the page stays stuck.
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
  // Concerns a frame within the page and not the top-level document.
  COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
  COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
  // The browser restarts this helper process by itself, so the page goes on without action by the
  // host.
  COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
};

// Holds the first version's one method. Further details sit in later interfaces that have to be
// asked for with QueryInterface.
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  OMBEL_WV2_IID(0x8155a9a4, 0x1474, 0x4a86, 0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca);
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(
      COREWEBVIEW2_PROCESS_FAILED_KIND* kind) = 0;
};

// Completes the type declared near the top, which add_ProcessFailed of ICoreWebView2 takes. Branch
// on the kind before acting, since the same event covers the loss of the whole browser and that of
// a helper process.
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  OMBEL_WV2_IID(0x79e0aea4, 0x990b, 0x42d9, 0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1);
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// Implemented by the program and read by the runtime: strings handed out are
// CoTaskMemAlloc'd, as are the arrays of GetAllowedOrigins and GetCustomSchemeRegistrations.
struct ICoreWebView2CustomSchemeRegistration : IUnknown {
  OMBEL_WV2_IID(0xd60ac92c, 0x37a6, 0x4b26, 0xa3, 0x9e, 0x95, 0xcf, 0xe5, 0x90, 0x47, 0xbb);
  virtual HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) = 0;
  // Decides whether pages under the scheme count as a secure context, as https pages do, on which
  // many web features depend.
  virtual HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) = 0;
  // Lists the origins allowed to send requests to the scheme from elsewhere. Both outputs must be
  // set: for an empty list, a count of 0 and a null array.
  virtual HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) = 0;
};

// Read while the environment is being created, so changing the object afterwards does not alter an
// environment that already exists. Environments sharing a user data folder must use matching
// options, or creating the later one fails.
struct ICoreWebView2EnvironmentOptions : IUnknown {
  OMBEL_WV2_IID(0x2fde08a8, 0x1e9a, 0x4766, 0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5);
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  // The lowest runtime version the program accepts. With an older one installed, creating the
  // environment fails instead of starting a browser that lacks interfaces.
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// Not derived from ICoreWebView2EnvironmentOptions: the runtime asks the options object
// for it with QueryInterface.
struct ICoreWebView2EnvironmentOptions4 : IUnknown {
  OMBEL_WV2_IID(0xac52d13f, 0x0d38, 0x475a, 0x9d, 0xca, 0x87, 0x65, 0x80, 0xd6, 0x79, 0x3e);
  // The triple pointer is an output for an array of interface pointers. The callee allocates the
  // array and gives each entry a reference of its own, which the runtime releases: for two
  // registrations, the count is 2, the array has room for two pointers and AddRef is called once
  // on each.
  virtual HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) = 0;
};

// ---- end of the options and process-failure block -----------------------------------------

#undef OMBEL_WV2_IID

// The loader's one entry point we call, found with GetProcAddress in WebView2Loader.dll.
// Strings the interfaces hand out (LPWSTR outputs) are freed with CoTaskMemFree.
inline constexpr char create_environment_entry[] = "CreateCoreWebView2EnvironmentWithOptions";
using CreateEnvironmentWithOptions = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

}  // namespace webview2
