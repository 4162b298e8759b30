// Drives the stand-in WebView2 of tests/fakes/webview2 from a test: a folder of the
// test's own with the loader in it, the call log it writes and the commands it reads.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32_text.h"

namespace webview2_testing {

namespace fs = std::filesystem;
using nlohmann::json;

inline fs::path path_of(const std::string& utf8) {
  return fs::path(platform::win32::to_utf16(utf8).value());
}

class FakeWebview2 {
 public:
  // `name` keeps parallel tests apart. The loader goes into folder() when `with_loader`.
  explicit FakeWebview2(const std::string& name, bool with_loader = true) {
    root_ = fs::temp_directory_path() / path_of("ombel-webview2-" + name);
    fs::remove_all(root_);
    fs::create_directories(folder());
    if (with_loader) fs::copy_file(path_of(FAKE_WEBVIEW2_DLL), folder() / L"WebView2Loader.dll");
    std::ofstream(commands_path()).close();
    set_env(L"OMBEL_FAKE_WEBVIEW2_LOG", log_path().native());
    set_env(L"OMBEL_FAKE_WEBVIEW2_COMMANDS", commands_path().native());
  }
  ~FakeWebview2() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  static void set_env(const wchar_t* name, const std::wstring& value) {
    ::SetEnvironmentVariableW(name, value.c_str());
  }

  fs::path root() const { return root_; }
  // Where the program (or the loader alone) lives.
  fs::path folder() const { return root_ / L"program"; }
  fs::path log_path() const { return root_ / L"webview2-calls.log"; }
  fs::path commands_path() const { return root_ / L"webview2-commands.txt"; }

  std::vector<json> calls() const {
    std::vector<json> out;
    std::ifstream in(log_path(), std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      json record = json::parse(line, nullptr, false);
      if (!record.is_discarded()) out.push_back(std::move(record));
    }
    return out;
  }
  std::vector<json> calls(const std::string& name) const {
    std::vector<json> out;
    for (auto& c : calls()) {
      if (c.value("call", "") == name) out.push_back(c);
    }
    return out;
  }

  void command(const json& c) const {
    std::ofstream out(commands_path(), std::ios::binary | std::ios::app);
    out << c.dump() << "\n";
  }

  // Waits until `done` holds, turning this thread's messages meanwhile (the fake's
  // events arrive through them when the engine runs in this process).
  static bool wait_until(const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      MSG message;
      while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // Sends `c` and waits until the fake has carried it out.
  bool run(const json& c) const {
    const std::size_t before = calls("command done").size();
    command(c);
    return wait_until([&] { return calls("command done").size() > before; });
  }

 private:
  fs::path root_;
};

}  // namespace webview2_testing
