/*
 * Lists installed programs by running a PowerShell script on the blocking pool and turning its
 * output into a JSON array. The output is decoded and trimmed, parsed without exceptions, brought
 * to list form, and completed with a folder where an entry has no location. A process that cannot
 * be run and text that cannot be parsed both give an empty array, so callers cannot tell either
 * from a machine without matching entries. The path rules take the host as a parameter, so Windows
 * paths can be handled on another system too.
 */
#include "src/pulvik/installed_programs.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"
#include "src/text/shown_text.h"

namespace pulvik {

// Reads the machine-wide entries, their 32-bit counterpart and the current user's. UTF-8 output
// keeps Persian names intact, OmbelVersion wins over DisplayVersion when it is set, and passing
// @($all) through -InputObject keeps a result of one entry an array.
const std::string_view kInstalledProgramsScript =
    R"ps([Console]::OutputEncoding=[Text.Encoding]::UTF8;$all=@();foreach($pattern in 'HKLM:\Software\Microsoft\Windows\CurrentVersion\Uninstall\*','HKLM:\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\*','HKCU:\Software\Microsoft\Windows\CurrentVersion\Uninstall\*'){Get-ItemProperty $pattern -ErrorAction SilentlyContinue|Where-Object{(([string]$_.Publisher)+' '+$_.PSChildName) -match 'امبلک|ombel'}|ForEach-Object{$version=[string]$_.OmbelVersion;if(-not $version){$version=[string]$_.DisplayVersion};$all+=[pscustomobject]@{key=[string]$_.PSChildName;name=[string]$_.DisplayName;version=$version;location=[string]$_.InstallLocation;icon=[string]$_.DisplayIcon}}};ConvertTo-Json -InputObject @($all) -Compress)ps";

namespace {

bool is_separator(char c, HostPlatform host) {
  return c == '/' || (host == HostPlatform::windows && c == '\\');
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of a Windows path's prefix: "X:" or "\\server\share".
std::size_t windows_prefix(std::string_view path) {
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') return 2;
  if (path.size() >= 2 && is_separator(path[0], HostPlatform::windows) &&
      is_separator(path[1], HostPlatform::windows)) {
    // Walks over server and share: for "\\srv\share\x" the first round stops at 5 and steps over
    // the separator to 6, and the second stops at 11, the length of "\\srv\share".
    std::size_t end = 2;
    for (int part = 0; part < 2 && end < path.size(); ++part) {
      while (end < path.size() && !is_separator(path[end], HostPlatform::windows)) ++end;
      if (part == 0 && end < path.size()) ++end;
    }
    return end;
  }
  return 0;
}

// Decodes bytes as UTF-8 (U+FFFD for invalid sequences), drops every leading U+FEFF and trims
// Unicode white space at both ends.
std::string clean_output(std::string_view output) {
  std::string text = text::utf8_lossy(output);
  // A view into the local text, which is why the end of the function returns a copy. U+FEFF is not
  // in the white space list below, so it needs its own loop.
  std::string_view rest = text;
  while (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  const auto white_length = [](std::string_view s, bool at_end) -> std::size_t {
    // White_Space code points, in UTF-8.
    static constexpr std::string_view kWhite[] = {"\t",           "\n",           "\v",
                                                  "\f",           "\r",           " ",
                                                  "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
                                                  "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
                                                  "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
                                                  "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
                                                  "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
                                                  "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
                                                  "\xE3\x80\x80"};
    for (const auto white : kWhite) {
      if (at_end ? s.ends_with(white) : s.starts_with(white)) return white.size();
    }
    // Zero ends the trimming loops, which otherwise remove one whole code point per round.
    return 0;
  };
  while (const std::size_t n = white_length(rest, false)) rest.remove_prefix(n);
  while (const std::size_t n = white_length(rest, true)) rest.remove_suffix(n);
  return std::string(rest);
}

}  // namespace

// Returns a view into `path`, valid only as long as the caller's text. A bare name such as
// "app.exe" gives an empty folder, not none.
std::optional<std::string_view> parent_folder(std::string_view path, HostPlatform host) {
  const std::size_t prefix = host == HostPlatform::windows ? windows_prefix(path) : 0;
  // `body` is where the components begin, after the prefix and root separators; it is also the
  // length kept when no component remains, so "C:\b.exe" gives "C:\".
  std::size_t body = prefix;
  while (body < path.size() && is_separator(path[body], host)) ++body;
  const bool relative = body == 0;
  // End offsets of the components, skipping empty ones and "." after the first.
  std::vector<std::size_t> ends;
  std::size_t i = body;
  while (i < path.size()) {
    const std::size_t start = i;
    while (i < path.size() && !is_separator(path[i], host)) ++i;
    const std::string_view component = path.substr(start, i - start);
    // A "." counts only at the very start of a relative path: "./a" gives ".", while "a/./b" gives
    // "a".
    if (!component.empty() && (component != "." || (relative && start == 0))) ends.push_back(i);
    while (i < path.size() && is_separator(path[i], host)) ++i;
  }
  if (ends.empty()) return std::nullopt;
  // Dropping the last end offset removes the last component along with the separators before it.
  // For "C:\a\b.exe" the ends are 4 and 10, and the first 4 characters, "C:\a", remain.
  ends.pop_back();
  return path.substr(0, ends.empty() ? body : ends.back());
}

nlohmann::json fill_install_location(nlohmann::json entry, HostPlatform host) {
  if (!entry.is_object()) return entry;
  // A location that is absent, empty or not a string counts as missing; any other is left as it
  // is.
  if (const auto location = entry.find("location");
      location != entry.end() && location->is_string() &&
      !location->get_ref<const std::string&>().empty()) {
    return entry;
  }
  const auto icon = entry.find("icon");
  if (icon == entry.end() || !icon->is_string()) return entry;
  std::string_view path = icon->get_ref<const std::string&>();
  while (path.starts_with('"')) path.remove_prefix(1);
  while (path.ends_with('"')) path.remove_suffix(1);
  // DisplayIcon may carry an icon index after a comma.
  path = path.substr(0, path.find(','));
  // With `"C:\P\a.exe",0` only the leading quote is stripped above, since the text ends in 0. The
  // quote left behind a.exe disappears with the last component, which gives C:\P.
  if (const auto folder = parent_folder(path, host)) {
    entry["location"] = std::string(*folder);
  }
  return entry;
}

nlohmann::json parse_installed_programs(std::string_view output, HostPlatform host) {
  // With exceptions off, malformed text yields a discarded value, which is neither object nor
  // array and so leaves the list empty.
  nlohmann::json value = nlohmann::json::parse(clean_output(output), nullptr, false);
  nlohmann::json list = nlohmann::json::array();
  if (value.is_object()) {
    list.push_back(std::move(value));
  } else if (value.is_array()) {
    list = std::move(value);
  }
  // Elements that are not objects come back unchanged, so the list keeps its length and order.
  for (auto& entry : list) entry = fill_install_location(std::move(entry), host);
  return list;
}

nlohmann::json query_installed_programs(HostPlatform host) {
  platform::ProcessRequest request{
      .program = "powershell",
      .args = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
               std::string(kInstalledProgramsScript)},
      .stdin_mode = platform::Stdio::null,
      .stdout_mode = platform::Stdio::capture,
      .stderr_mode = platform::Stdio::capture,
      .no_console_window = true,
  };
  // Waits for the process, so this must not run on a thread that has to stay responsive. Standard
  // error is captured but plays no part in the result.
  const auto output = platform::run_and_capture(request);
  if (!output) return nlohmann::json::array();
  return parse_installed_programs(output->out, host);
}

void ombel_pulvik_installed(const SpawnBlocking& spawn_blocking, framework::ReplySink answer) {
  // The work captures nothing, so it can outlive this call; `answer` moves along with it and is
  // called after the query ends.
  spawn_blocking([]() -> framework::Reply { return query_installed_programs(); },
                 std::move(answer));
}

}  // namespace pulvik
