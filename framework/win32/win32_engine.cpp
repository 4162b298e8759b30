/*
 * Builds the Windows engine and runs its event loop. build_app goes from the data folder to the
 * engine and then to the App that owns it; create prepares COM, the WebView2 loader and the
 * environment in that order, stopping at the first error. The resulting WindowContext is shared
 * with the windows made later, while the loop itself stays inside the engine, which has to outlive
 * its users.
 */
#include "framework/win32/win32_engine.h"

#include <windows.h>

#include <cstdlib>
#include <thread>

#include "platform/files.h"
#include "platform/system.h"
#include "framework/app.h"
#include "framework/page_api.h"
#include "framework/plugins/groups.h"
#include "framework/win32/win32_desktop.h"

namespace framework::win32 {

// The identifier becomes a folder directly under LOCALAPPDATA. An unset and an empty variable are
// treated alike, since an empty base would leave a relative path.
std::expected<std::filesystem::path, std::string> web_data_folder(std::string_view identifier) {
  auto base = platform::environment_path("LOCALAPPDATA");
  if (!base || base->empty()) {
    return std::unexpected(std::string("the user's local application data folder is unknown"));
  }
  const auto name = platform::win32::to_utf16(identifier);
  if (!name) return std::unexpected(std::string("the application identifier is not UTF-8"));
  std::filesystem::path folder = *base / *name;
  if (auto ok = platform::check_user_folder(folder, true); !ok) {
    return std::unexpected("the web data folder " + platform::win32::to_utf8(folder.native()) +
                           " cannot be used: " + ok.error());
  }
  return folder;
}

std::expected<AppHandle, std::string> build_app(AppBuilder builder, AppServices services) {
  auto data = web_data_folder(services.info.identifier);
  if (!data) return std::unexpected(data.error());
  // The asset lookup is copied here because `services` is still needed whole below, where it is
  // moved into the App.
  auto engine = Win32Engine::create(services.asset, *data);
  if (!engine) return std::unexpected(engine.error());
  return std::make_shared<App>(std::shared_ptr<Engine>(std::move(*engine)), std::move(builder),
                               std::move(services), Runtime::global(), builtin_command_groups());
}

// Takes the loader from the folder of the running program; the other overload lets the caller name
// that folder.
std::expected<std::unique_ptr<Win32Engine>, std::string> Win32Engine::create(
    AssetLookup asset, const std::filesystem::path& user_data_folder) {
  auto exe = platform::current_exe();
  if (!exe) return std::unexpected("the program's own folder is unknown: " + exe.error());
  return create(std::move(asset), user_data_folder, exe->parent_path());
}

std::expected<std::unique_ptr<Win32Engine>, std::string> Win32Engine::create(
    AssetLookup asset, const std::filesystem::path& user_data_folder,
    const std::filesystem::path& loader_folder) {
  // WebView2 wants a single-threaded apartment on the thread of its windows.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // RPC_E_CHANGED_MODE means that COM already runs on this thread in another apartment mode, so it
  // does not count as a failure to start.
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) {
    return std::unexpected("COM cannot start: " + hresult_text(com));
  }
  auto loader = load_webview2_loader(loader_folder);
  if (!loader) return std::unexpected(loader.error());
  auto environment = create_environment(*loader, user_data_folder);
  if (!environment) return std::unexpected(environment.error());
  auto engine = std::unique_ptr<Win32Engine>(new Win32Engine());
  auto context = std::make_shared<WindowContext>();
  // A plain pointer into the engine. The engine lives on the heap, so the address stays the same
  // when its unique_ptr is moved; the desktop below gets the same pointer.
  context->loop = &engine->loop_;
  context->environment = std::move(*environment);
  context->asset = std::move(asset);
  engine->context_ = std::move(context);
  engine->desktop_ = std::make_unique<Win32Desktop>(&engine->loop_);
  return engine;
}

Win32Engine::~Win32Engine() = default;

int Win32Engine::run(std::function<Status()> ready) {
  // `ready` is posted, not called, so that it runs as work of the loop.
  loop_.post([ready = std::move(ready)] {
    if (auto done = ready(); !done) {
      // As every fatal fault of the program ends: the text, then at once.
      platform::write_standard_error(done.error() + "\n");
      // abort skips destructors and before_exit, so the text has to be written first.
      std::abort();
    }
  });
  return loop_.run();
}

void Win32Engine::warm_up(const EngineWarmUp&, const std::function<void()>& beside) {
  // WebView2 starts its processes with the first web view; there is nothing to start
  // ahead, so the work runs on a thread of its own as the framework promises, and this
  // waits for it.
  if (!beside) return;
  // `beside` must not let an exception escape: on a std::thread that ends the process through
  // std::terminate.
  std::thread worker(beside);
  worker.join();
}

// The runtime's workers end before the process does; windows go with the process.
void Win32Engine::before_exit() { Runtime::global().shutdown(); }

std::string Win32Engine::new_channel_key() { return random_channel_key(); }

std::expected<std::shared_ptr<EngineWindow>, std::string> Win32Engine::create_window(
    EngineWindowSetup setup) {
  // Windows share ownership of the context, and with it the environment and asset lookup.
  auto window = Win32Window::create(context_, std::move(setup));
  if (!window) return std::unexpected(window.error());
  return std::shared_ptr<EngineWindow>(std::move(*window));
}

// The reference is valid only as long as the engine, which owns the desktop.
Desktop& Win32Engine::desktop() { return *desktop_; }

}  // namespace framework::win32
