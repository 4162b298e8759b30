// WebView2Loader.dll, the redistributable the program does not ship: loaded from the
// program's own folder (never the DLL search path, where another account or a
// download could put one), and the web view environment made through it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "framework/win32/com.h"
#include "framework/win32/webview2.h"

namespace framework::win32 {

inline constexpr wchar_t webview2_loader_name[] = L"WebView2Loader.dll";

struct Webview2Loader {
  HMODULE module = nullptr;
  webview2::CreateEnvironmentWithOptions create_environment = nullptr;
};

// The loader in `program_folder` and its entry point. The error says what is
// missing: the file itself, or the entry in a file that is there.
std::expected<Webview2Loader, std::string> load_webview2_loader(
    const std::filesystem::path& program_folder);

// The same beside the running program.
std::expected<Webview2Loader, std::string> load_webview2_loader_beside_program();

// The options the environment is made with: the program's own scheme registered (secure,
// with a host, "ombel-app://localhost/..."), so the runtime hands its requests to the
// web views' resource hook.
ComPtr<webview2::ICoreWebView2EnvironmentOptions> make_environment_options();

// Makes the environment with its user data folder (cookies, storage, caches) and
// waits for it, turning this thread's messages meanwhile as WebView2 needs. COM
// must be initialised on this thread (single-threaded apartment). A machine
// without the runtime gets its own text.
std::expected<ComPtr<webview2::ICoreWebView2Environment>, std::string> create_environment(
    const Webview2Loader& loader, const std::filesystem::path& user_data_folder);

}  // namespace framework::win32
