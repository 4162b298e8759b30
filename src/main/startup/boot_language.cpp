#include "src/main/startup/boot_language.h"

#include <charconv>
#include <cstdint>

#include "weburl/utf8.h"

namespace ombel::startup {
namespace {

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view last_token(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && is_ascii_space(text[end - 1])) --end;
  std::size_t begin = end;
  while (begin > 0 && !is_ascii_space(text[begin - 1])) --begin;
  return text.substr(begin, end - begin);
}

// An optional "+", then decimal digits only, within 32 bits.
std::optional<std::uint32_t> parse_language_number(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string boot_language_of(std::uint32_t language_id) {
  switch (language_id & 0x3ff) {
    case 0x29:
      return "fa";
    case 0x09:
      return "en";
    case 0x01:
      return "ar";
    default:
      return "";
  }
}

std::vector<std::string> vendor_candidates(const BootLanguageSource& source) {
  std::vector<std::string> out;
  if (source.publisher) out.push_back(*source.publisher);
  const auto first_dot = source.identifier.find('.');
  if (first_dot != std::string::npos) {
    const auto rest = std::string_view(source.identifier).substr(first_dot + 1);
    out.emplace_back(rest.substr(0, rest.find('.')));
  }
  return out;
}

std::string detect_boot_language(const BootLanguageSource& source, const RegQuery& query) {
  const std::string product = source.product_name.value_or("");
  for (const auto& vendor : vendor_candidates(source)) {
    platform::ProcessRequest request{
        .program = "reg",
        .args = {"query", "HKCU\\Software\\" + vendor + "\\" + product, "/v", "Installer Language"},
        .stdin_mode = platform::Stdio::null,
        .stdout_mode = platform::Stdio::capture,
        .stderr_mode = platform::Stdio::capture,
        .no_console_window = true,
    };
    auto output = query(request);
    if (!output) continue;
    auto number = parse_language_number(last_token(weburl::to_valid_utf8(*output)));
    if (!number) continue;
    return boot_language_of(*number);
  }
  return "";
}

std::string detect_boot_language(const BootLanguageSource& source) {
  return detect_boot_language(
      source, [](const platform::ProcessRequest& request) -> std::optional<std::string> {
        auto result = platform::run_and_capture(request);
        if (!result) return std::nullopt;
        return std::move(result->out);
      });
}

}  // namespace ombel::startup
