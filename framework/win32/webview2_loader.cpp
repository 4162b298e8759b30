/*
 * Loads the WebView2 loader library from a given folder, finds its entry point and turns that
 * asynchronous call into a blocking one. The entry answers through a completion handler, so the
 * calling thread turns its own messages until an outcome shared with the handler is filled in. The
 * runtime reads its settings from two hand-written COM classes: an options object holding a list
 * of scheme registrations. Both are born with one reference, which their maker adopts. Strings and
 * arrays leave their getters as task memory that the caller frees, and the loading and creating
 * functions report failure as text.
 */
#include "framework/win32/webview2_loader.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "framework/local_scheme.h"

#include "platform/process.h"
#include "platform/system.h"

namespace framework::win32 {

namespace {

using webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
using webview2::ICoreWebView2Environment;

// What the loader answers when it finds no runtime on the machine.
constexpr HRESULT no_runtime = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// A copy for the caller, allocated as COM hands out strings.
LPWSTR co_copy(const std::wstring& text) {
  // The terminator is counted in: "abc" takes 4 characters, and an empty text still takes one. A
  // null result therefore means only that memory ran out, which the getters turn into
  // E_OUTOFMEMORY.
  auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
  return out;
}

// Reference counting shared by the objects of ours that the runtime reads.
template <class Self>
class Counted {
 public:
  ULONG add() { return ++count_; }
  // The counter is a member, not a base, so the owner passes itself in and is deleted as its own
  // type.
  ULONG release(Self* self) {
    // Kept in a local because the delete destroys this counter along with its owner. When several
    // threads release at once, only one of them sees 0.
    const ULONG left = --count_;
    if (left == 0) delete self;
    return left;
  }

 private:
  // Starts at one for the creator, so a new object must be adopted. Retaining it instead would
  // leave a reference nobody gives back.
  std::atomic<ULONG> count_{1};
};

// One custom scheme as the runtime reads it. The name is fixed at construction; the origins and
// both flags can be changed through the setters, so set them before the environment is made.
class SchemeRegistration final : public webview2::ICoreWebView2CustomSchemeRegistration {
 public:
  SchemeRegistration(std::wstring name, std::vector<std::wstring> origins)
      : name_(std::move(name)), origins_(std::move(origins)) {}
  virtual ~SchemeRegistration() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid)) {
      *out = static_cast<ICoreWebView2CustomSchemeRegistration*>(this);
      // The pointer handed out carries a reference of its own, which the caller releases.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return count_.add(); }
  ULONG STDMETHODCALLTYPE Release() override { return count_.release(this); }

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
    if (!name) return E_POINTER;
    *name = co_copy(name_);
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = secure_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
    secure_ = value;
    return S_OK;
  }
  // Hands out two levels of task memory: the array, and each string in it. Both outputs are
  // cleared first and filled only at the end, so a failed call leaves 0 and null rather than half
  // a list.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (!count || !origins) return E_POINTER;
    *count = 0;
    *origins = nullptr;
    // No origins is a success with count 0 and a null list, not a zero-sized allocation.
    if (origins_.empty()) return S_OK;
    auto* list = static_cast<LPWSTR*>(::CoTaskMemAlloc(origins_.size() * sizeof(LPWSTR)));
    if (!list) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < origins_.size(); ++i) {
      list[i] = co_copy(origins_[i]);
      if (!list[i]) {
        // Undoes a partial copy: if the string at index 2 fails, those at 0 and 1 are freed, then
        // the array.
        for (std::size_t j = 0; j < i; ++j) ::CoTaskMemFree(list[j]);
        ::CoTaskMemFree(list);
        return E_OUTOFMEMORY;
      }
    }
    *count = static_cast<UINT32>(origins_.size());
    *origins = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
    if (count && !origins) return E_POINTER;
    // Built aside and then moved in, so the old list stays whole until the new one is complete. A
    // null entry becomes an empty string, which keeps the count as given.
    std::vector<std::wstring> copy;
    for (UINT32 i = 0; i < count; ++i) copy.emplace_back(origins[i] ? origins[i] : L"");
    origins_ = std::move(copy);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = authority_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
    authority_ = value;
    return S_OK;
  }

 private:
  Counted<SchemeRegistration> count_;
  std::wstring name_;
  std::vector<std::wstring> origins_;
  BOOL secure_ = FALSE;
  BOOL authority_ = FALSE;
};

// The options the environment is made with: the defaults, and our scheme's registration
// (asked for through ICoreWebView2EnvironmentOptions4).
class EnvironmentOptions final : public webview2::ICoreWebView2EnvironmentOptions,
                                 public webview2::ICoreWebView2EnvironmentOptions4 {
 public:
  // The list holds raw pointers, each with one reference taken in SetCustomSchemeRegistrations;
  // they are given back here.
  virtual ~EnvironmentOptions() {
    for (auto* registration : registrations_) registration->Release();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    // Both bases derive from IUnknown, so a plain cast to it would be ambiguous. IUnknown is
    // answered through the first base each time, because COM compares object identity by that
    // pointer.
    if (IsEqualIID(riid, IID_IUnknown) ||
        IsEqualIID(riid, webview2::ICoreWebView2EnvironmentOptions::iid)) {
      *out = static_cast<webview2::ICoreWebView2EnvironmentOptions*>(this);
    } else if (IsEqualIID(riid, webview2::ICoreWebView2EnvironmentOptions4::iid)) {
      *out = static_cast<webview2::ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    count_.add();
    return S_OK;
  }
  // These two override the methods of both bases at once, so a reference taken through either
  // interface keeps the whole object alive.
  ULONG STDMETHODCALLTYPE AddRef() override { return count_.add(); }
  ULONG STDMETHODCALLTYPE Release() override { return count_.release(this); }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return give(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    // Null counts as empty, since a std::wstring cannot be assigned from a null pointer. The other
    // string setters do the same.
    arguments_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return give(version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    version_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, webview2::ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (!count || !registrations) return E_POINTER;
    *count = 0;
    *registrations = nullptr;
    if (registrations_.empty()) return S_OK;
    auto* list = static_cast<webview2::ICoreWebView2CustomSchemeRegistration**>(::CoTaskMemAlloc(
        registrations_.size() * sizeof(webview2::ICoreWebView2CustomSchemeRegistration*)));
    if (!list) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < registrations_.size(); ++i) {
      list[i] = registrations_[i];
      // One reference per entry for the caller, who releases each and then frees the array.
      // Without it the caller's releases would use up the ones this object holds.
      list[i]->AddRef();
    }
    *count = static_cast<UINT32>(registrations_.size());
    *registrations = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, webview2::ICoreWebView2CustomSchemeRegistration** registrations) override {
    if (count && !registrations) return E_POINTER;
    // The new entries gain their reference before the old ones lose theirs. A registration present
    // in both lists thus goes from 1 to 2 and back to 1, never through 0. Null entries are
    // skipped, so the stored list may be shorter than count.
    std::vector<webview2::ICoreWebView2CustomSchemeRegistration*> kept;
    for (UINT32 i = 0; i < count; ++i) {
      if (!registrations[i]) continue;
      registrations[i]->AddRef();
      kept.push_back(registrations[i]);
    }
    for (auto* registration : registrations_) registration->Release();
    registrations_ = std::move(kept);
    return S_OK;
  }

 private:
  // Behind the string getters: a setting never made comes out as an allocated empty string, not as
  // null.
  static HRESULT give(const std::wstring& text, LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = co_copy(text);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  Counted<EnvironmentOptions> count_;
  std::wstring arguments_, language_, version_;
  BOOL single_sign_on_ = FALSE;
  std::vector<webview2::ICoreWebView2CustomSchemeRegistration*> registrations_;
};

std::string environment_error(HRESULT hr) {
  // HRESULT_FROM_WIN32 makes 0x80070002 of error 2, file not found. That one code gets a plain
  // sentence; the others get the system's text and the code.
  if (hr == no_runtime) return "no WebView2 runtime is installed";
  return "the WebView2 environment could not be made: " +
         platform::system_error_text(static_cast<int>(hr)) + " " + hresult_text(hr);
}

}  // namespace

ComPtr<webview2::ICoreWebView2EnvironmentOptions> make_environment_options() {
  const std::wstring origin = platform::win32::to_utf16(local_origin).value();
  // Our own pages, and the pages whose page API posts large calls here: those answers
  // allow any origin, as on Linux, and the call's key and document are what admit it.
  auto registration = ComPtr<webview2::ICoreWebView2CustomSchemeRegistration>::adopt(
      new SchemeRegistration(platform::win32::to_utf16(local_scheme).value(),
                             {origin, L"https://*", L"http://*"}));
  registration->put_TreatAsSecure(TRUE);
  registration->put_HasAuthorityComponent(TRUE);
  auto options = ComPtr<webview2::ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions);
  webview2::ICoreWebView2CustomSchemeRegistration* list[] = {registration.get()};
  // The setter is not on the base interface, so the options are queried for the fourth one. It
  // takes its own reference, so the registration outlives the local pointer.
  options.as<webview2::ICoreWebView2EnvironmentOptions4>()->SetCustomSchemeRegistrations(1, list);
  return options;
}

std::expected<Webview2Loader, std::string> load_webview2_loader(
    const std::filesystem::path& program_folder) {
  const std::filesystem::path file = program_folder / webview2_loader_name;
  const std::string shown = platform::win32::to_utf8(file.native());
  // Asked before loading, so that an absent file is told apart from one that is there but will not
  // load.
  if (::GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return std::unexpected("the WebView2 loader is missing: no " +
                           platform::win32::to_utf8(webview2_loader_name) +
                           " beside the program (" + shown + ")");
  }
  // A full path, and its own dependencies from its folder and the system's only.
  HMODULE module = ::LoadLibraryExW(file.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
    // Read before any text is built, because later system calls may overwrite it.
    const DWORD error = ::GetLastError();
    return std::unexpected("the WebView2 loader " + shown + " cannot be loaded: " +
                           platform::system_error_text(static_cast<int>(error)));
  }
  auto entry = reinterpret_cast<webview2::CreateEnvironmentWithOptions>(
      reinterpret_cast<void*>(::GetProcAddress(module, webview2::create_environment_entry)));
  if (!entry) {
    ::FreeLibrary(module);
    return std::unexpected("the WebView2 loader " + shown + " has no " +
                           std::string(webview2::create_environment_entry));
  }
  // The module stays loaded, since the entry point is valid only as long as it is.
  return Webview2Loader{.module = module, .create_environment = entry};
}

std::expected<Webview2Loader, std::string> load_webview2_loader_beside_program() {
  auto exe = platform::current_exe();
  if (!exe) return std::unexpected("the program's own folder is unknown: " + exe.error());
  return load_webview2_loader(exe->parent_path());
}

std::expected<ComPtr<ICoreWebView2Environment>, std::string> create_environment(
    const Webview2Loader& loader, const std::filesystem::path& user_data_folder) {
  // Shared with the handler, which a loader might still call after we gave up.
  struct Outcome {
    // Empty until the handler runs. A plain HRESULT could not tell "no answer yet" from S_OK,
    // which is 0.
    std::optional<HRESULT> result;
    ComPtr<ICoreWebView2Environment> environment;
  };
  auto outcome = std::make_shared<Outcome>();
  auto done = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                      ICoreWebView2Environment*>::make([outcome](HRESULT hr,
                                                                 ICoreWebView2Environment* env) {
    outcome->result = hr;
    // The pointer is the caller's for the length of the call only, so a reference is taken to keep
    // it.
    if (SUCCEEDED(hr)) outcome->environment = ComPtr<ICoreWebView2Environment>::retain(env);
    return S_OK;
  });
  // Held until the runtime has answered: it may read the options meanwhile.
  const auto options = make_environment_options();
  // The null first argument names no browser folder, so the installed runtime is looked for.
  const HRESULT started =
      loader.create_environment(nullptr, user_data_folder.c_str(), options.get(), done.get());
  if (FAILED(started)) return std::unexpected(environment_error(started));
  // The answer comes through this thread's message queue.
  MSG message;
  // The result is tested before each wait, so an answer already given never blocks in GetMessageW.
  // That call returns 0 for WM_QUIT and -1 on error, and both end the loop without a result.
  while (!outcome->result && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  if (!outcome->result) return std::unexpected(environment_error(E_ABORT));
  if (FAILED(*outcome->result)) return std::unexpected(environment_error(*outcome->result));
  // A success that brought no object is turned into an error, so callers can use the returned
  // pointer unchecked.
  if (!outcome->environment) return std::unexpected(environment_error(E_POINTER));
  return outcome->environment;
}

}  // namespace framework::win32
