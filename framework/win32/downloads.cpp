#include "framework/win32/downloads.h"

#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "framework/download_name.h"
#include "framework/win32/com.h"
#include "platform/files.h"

namespace framework::win32 {

using namespace webview2;

namespace {

constexpr unsigned kMaxCandidates = 10000;

void log_line(const std::string& text) { platform::write_standard_error("download: " + text + "\n"); }

// The user's Downloads folder, held to the rules of the user's own folders, so another
// account cannot swap a file under the name chosen.
std::expected<std::filesystem::path, std::string> download_folder() {
  PWSTR raw = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &raw);
  if (FAILED(hr) || !raw) {
    if (raw) ::CoTaskMemFree(raw);
    return std::unexpected("the Downloads folder is unknown: " + hresult_text(hr));
  }
  std::filesystem::path folder(raw);
  ::CoTaskMemFree(raw);
  if (auto checked = platform::check_user_folder(folder, true); !checked) {
    return std::unexpected(checked.error());
  }
  return folder;
}

// The empty file that holds a download's name until WebView2 writes the download there.
struct Reservation {
  std::filesystem::path path;
  platform::FileId id;
};

std::expected<Reservation, std::string> reserve_name(const std::filesystem::path& folder,
                                                     const std::string& name) {
  for (unsigned n = 0; n < kMaxCandidates; ++n) {
    const auto wide = platform::win32::to_utf16(numbered_download_name(name, n));
    if (!wide) return std::unexpected("the name " + name + " is not UTF-8");
    const std::filesystem::path candidate = folder / *wide;
    auto file = platform::open_user_file(candidate, platform::FileAccess::create_new);
    if (!file) {
      if (file.error().kind == platform::FileError::Kind::exists) continue;
      return std::unexpected(platform::win32::to_utf8(candidate.native()) + ": " + file.error().text);
    }
    auto id = file->id();
    if (!id) return std::unexpected(id.error());
    return Reservation{candidate, *id};
  }
  return std::unexpected("no free name for " + name);
}

// Removes the placeholder of a download that did not finish, if it is still the empty file
// we made.
void release(const Reservation& reserved) {
  auto file = platform::open_user_file(reserved.path, platform::FileAccess::read);
  if (!file) return;
  const auto id = file->id();
  const auto size = file->size();
  file->close();
  if (id && *id == reserved.id && size && *size == 0) platform::remove_entry(reserved.path);
}

// The last component of the path WebView2 suggests.
std::string suggested_name(LPWSTR raw) {
  std::string path = take_string(raw);
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

HRESULT on_download(ICoreWebView2DownloadStartingEventArgs* args) {
  if (!args) return S_OK;
  LPWSTR suggested = nullptr;
  args->get_ResultFilePath(&suggested);
  auto folder = download_folder();
  std::expected<Reservation, std::string> reserved =
      folder ? reserve_name(*folder, safe_download_name(suggested_name(suggested)))
             : std::unexpected(folder.error());
  if (!reserved) {
    log_line("refused: " + reserved.error());
    args->put_Cancel(TRUE);
    return S_OK;
  }
  // No question, no download bar: the placeholder is ours, and the download takes its place.
  args->put_ResultFilePath(reserved->path.c_str());
  args->put_Handled(TRUE);
  ComPtr<ICoreWebView2DownloadOperation> operation;
  if (FAILED(args->get_DownloadOperation(operation.put())) || !operation) return S_OK;
  auto held = std::make_shared<Reservation>(*reserved);
  auto changed = Handler<ICoreWebView2StateChangedEventHandler, ICoreWebView2DownloadOperation*,
                         IUnknown*>::make([held](ICoreWebView2DownloadOperation* op, IUnknown*) {
    COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    if (op && SUCCEEDED(op->get_State(&state)) && state == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED) {
      release(*held);
    }
    return S_OK;
  });
  EventRegistrationToken token{};
  operation->add_StateChanged(changed.get(), &token);
  return S_OK;
}

}  // namespace

void watch_downloads(ICoreWebView2& view) {
  auto view4 = ComPtr<ICoreWebView2>::retain(&view).as<ICoreWebView2_4>();
  if (!view4) return;
  auto starting = Handler<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                          ICoreWebView2DownloadStartingEventArgs*>::
      make([](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
        return on_download(args);
      });
  EventRegistrationToken token{};
  view4->add_DownloadStarting(starting.get(), &token);
}

}  // namespace framework::win32
