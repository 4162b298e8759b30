#include "framework/win32/webview2_loader.h"

#include <memory>
#include <optional>

#include "platform/process.h"
#include "platform/system.h"

namespace framework::win32 {

namespace {

using webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
using webview2::ICoreWebView2Environment;

// What the loader answers when it finds no runtime on the machine.
constexpr HRESULT no_runtime = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

std::string environment_error(HRESULT hr) {
  if (hr == no_runtime) return "no WebView2 runtime is installed";
  return "the WebView2 environment could not be made: " +
         platform::system_error_text(static_cast<int>(hr)) + " " + hresult_text(hr);
}

}  // namespace

std::expected<Webview2Loader, std::string> load_webview2_loader(
    const std::filesystem::path& program_folder) {
  const std::filesystem::path file = program_folder / webview2_loader_name;
  const std::string shown = platform::win32::to_utf8(file.native());
  if (::GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return std::unexpected("the WebView2 loader is missing: no " +
                           platform::win32::to_utf8(webview2_loader_name) +
                           " beside the program (" + shown + ")");
  }
  // A full path, and its own dependencies from its folder and the system's only.
  HMODULE module = ::LoadLibraryExW(file.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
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
    std::optional<HRESULT> result;
    ComPtr<ICoreWebView2Environment> environment;
  };
  auto outcome = std::make_shared<Outcome>();
  auto done = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                      ICoreWebView2Environment*>::make([outcome](HRESULT hr,
                                                                 ICoreWebView2Environment* env) {
    outcome->result = hr;
    if (SUCCEEDED(hr)) outcome->environment = ComPtr<ICoreWebView2Environment>::retain(env);
    return S_OK;
  });
  const HRESULT started =
      loader.create_environment(nullptr, user_data_folder.c_str(), nullptr, done.get());
  if (FAILED(started)) return std::unexpected(environment_error(started));
  // The answer comes through this thread's message queue.
  MSG message;
  while (!outcome->result && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  if (!outcome->result) return std::unexpected(environment_error(E_ABORT));
  if (FAILED(*outcome->result)) return std::unexpected(environment_error(*outcome->result));
  if (!outcome->environment) return std::unexpected(environment_error(E_POINTER));
  return outcome->environment;
}

}  // namespace framework::win32
