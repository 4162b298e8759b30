// The shell's self-update: download into the update slot, progress events, installer start and
// the exit that follows it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/reply.h"
#include "platform/process.h"
#include "src/main/downloads/download_slots.h"

namespace ombel::downloads {

inline constexpr std::string_view kUpdateProgressEvent = "ombel://update-progress";

// The payload of the progress event; written in this key order, not sorted.
struct UpdateProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::int32_t percent = -1;
};

// -1 without a total, else received / total in percent, halves rounded up, at most 100.
std::int32_t update_percent(std::uint64_t received, std::uint64_t total);

// {"received":R,"total":T,"percent":P}, compact.
std::string update_progress_json(const UpdateProgress& progress);

// Delivers an event whose payload is already written JSON text to every page listener in every
// window, then to the listeners inside the process; fails with the framework's text.
using EmitEvent =
    std::function<std::expected<void, std::string>(std::string_view event, std::string_view json)>;

std::expected<void, std::string> emit_update_progress(const EmitEvent& emit,
                                                      const UpdateProgress& progress);

// What the shell's exit needs of the application: an exit request to the event loop (false when
// it can no longer be delivered), the clean-up before exit, and ending the process at once.
struct AppExit {
  std::function<bool(int code)> request_exit;
  std::function<void()> cleanup;
  std::function<void(int code)> exit_process;
};

// The application's own: its exit request and clean-up through a copy of its handle, and a
// process exit that flushes the standard streams and nothing else.
AppExit app_exit_of(framework::AppHandle app);

inline constexpr auto kExitDelayAfterUpdate = std::chrono::milliseconds(900);

// Body of the exit thread: after the delay, asks the event loop to end with code 0, or cleans up
// and ends the process itself when the request cannot be delivered.
void exit_after_update_start(AppExit app);

// How an update installer of this name is started: cmd's "start" for .exe and .msi, the file
// itself for .appimage, the desktop's opener otherwise. Fails when the path cannot be handed to
// a program as it is.
std::expected<platform::ProcessRequest, std::string> update_installer_start(
    const std::filesystem::path& path);

// ombel_update_begin(slot, "filename", "total"?) -> path text
framework::Reply ombel_update_begin(UpdateSlot& slot, std::string_view filename,
                                    std::optional<std::uint64_t> total);

// ombel_update_chunk(app's emit, slot, "data") -> received; emits the progress event.
framework::Reply ombel_update_chunk(const EmitEvent& emit, UpdateSlot& slot, std::string_view data);

// ombel_update_install(app's exit, slot) -> path text; the shell ends 0.9 s later.
framework::Reply ombel_update_install(const AppExit& app, UpdateSlot& slot);

}  // namespace ombel::downloads
