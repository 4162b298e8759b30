// The stand-in WebView2's downloads: offered to the program, then written where it says.
#include "tests/fakes/webview2/fake_webview.h"

namespace fake_webview2 {

// WebView::download fills these fields directly, and the program sees them through the getters.
// The same object serves as the sender of StateChanged, so a handler there reads the final values.
class DownloadOperation final : public Object<ICoreWebView2DownloadOperation> {
 public:
  // The uri is set before the download is offered, the result path after the offer is accepted. A
  // program that asks the operation for its path inside DownloadStarting therefore gets an empty
  // string and must ask the args.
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

// Carries the offer to the program and its answers back: handlers change these fields through the
// put methods, and download reads them once the event has been raised.
class DownloadArgs final : public Object<ICoreWebView2DownloadStartingEventArgs> {
 public:
  Ref<DownloadOperation> operation{new DownloadOperation, false};
  BOOL cancel = FALSE, handled = FALSE;
  // Starts as the suggested path and stays so unless a handler puts another.
  std::string path;
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override {
    *out = operation.p;
    // The caller receives a reference of its own, as COM asks of out pointers, so it can keep the
    // operation after the args are gone.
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
    // Recorded for the log; the download goes on the same way whether it is set or not.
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
  // The answers are read as soon as this returns, so handlers have to set cancel and path before
  // they return.
  downloads_.raise(this, static_cast<ICoreWebView2DownloadStartingEventArgs*>(args.p));
  log(merged(record("download answered"),
             {{"uri", uri}, {"cancel", args->cancel != FALSE}, {"handled", args->handled != FALSE},
              {"path", args->path}}));
  // A cancelled download is logged, but creates no file, keeps its in-progress state and raises no
  // StateChanged.
  if (args->cancel) return;
  args->operation->result_path = args->path;
  // The end state follows from `end` alone, and every value but "interrupted" counts as completed,
  // an empty one included.
  const bool completed = end != "interrupted";
  if (completed) {
    // A path that does not convert becomes an empty name, which CreateFileW refuses.
    HANDLE h = ::CreateFileW(to_utf16(args->path).value_or(L"").c_str(), GENERIC_WRITE, 0, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      // The 10 bytes are the letters of the word without its terminating null.
      DWORD wrote = 0;
      ::WriteFile(h, "downloaded", 10, &wrote, nullptr);
      ::CloseHandle(h);
    }
  }
  // Set before the event, since handlers ask the sender for its state. The file is closed by now
  // too; it was opened without sharing, so a handler could not read it earlier.
  args->operation->state =
      completed ? COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED : COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
  // There are no event args: a handler has to work from the sender.
  args->operation->state_changed.raise(
      static_cast<ICoreWebView2DownloadOperation*>(args->operation.p), nullptr);
}

}  // namespace fake_webview2
