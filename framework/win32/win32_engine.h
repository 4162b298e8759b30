// The WebView2 engine: the framework's engine (framework/engine.h) on Win32 windows
// with WebView2 web views, through WebView2Loader.dll beside the program.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "framework/app_builder.h"
#include "framework/app_services.h"
#include "framework/engine.h"
#include "framework/win32/main_loop.h"
#include "framework/win32/webview2_loader.h"
#include "framework/win32/win32_window.h"

namespace framework::win32 {

class Win32Desktop;

class Win32Engine final : public Engine {
 public:
  // Loads the loader and makes the environment, its data under `user_data_folder`; the
  // error names what is missing (the loader, the runtime). On the thread that runs the
  // loop, with COM initialised there.
  static std::expected<std::unique_ptr<Win32Engine>, std::string> create(
      AssetLookup asset, const std::filesystem::path& user_data_folder);
  // The same with the loader from `loader_folder` (tests).
  static std::expected<std::unique_ptr<Win32Engine>, std::string> create(
      AssetLookup asset, const std::filesystem::path& user_data_folder,
      const std::filesystem::path& loader_folder);
  ~Win32Engine() override;

  int run(std::function<Status()> ready) override;
  bool on_loop_thread() const override { return loop_.on_loop_thread(); }
  bool post(std::move_only_function<void()> work) override { return loop_.post(std::move(work)); }
  bool quit(std::optional<int> exit_code) override { return loop_.quit(exit_code); }
  void warm_up(const EngineWarmUp& warm_up, const std::function<void()>& beside) override;
  void before_exit() override;

  std::string new_channel_key() override;
  std::expected<std::shared_ptr<EngineWindow>, std::string> create_window(
      EngineWindowSetup setup) override;
  Desktop& desktop() override;

 private:
  Win32Engine() = default;

  MainLoop loop_;
  std::shared_ptr<WindowContext> context_;
  std::unique_ptr<Win32Desktop> desktop_;
};

// The application over this engine, its web data under web_data_folder; the error names
// what is missing (the loader beside the program, the runtime).
std::expected<AppHandle, std::string> build_app(AppBuilder builder, AppServices services);

// Where the web data (cookies, storage, caches) of `identifier` lives:
// %LOCALAPPDATA%\<identifier>, a folder of the user's own.
std::expected<std::filesystem::path, std::string> web_data_folder(std::string_view identifier);

}  // namespace framework::win32
