#include "src/remote/powershell.h"

#include <array>

#include "src/text/path_text.h"

namespace remote {
namespace {

constexpr std::array<std::string_view, 5> single_quotes = {
    "'", "\u2018", "\u2019", "\u201A", "\u201B",
};

std::string_view single_quote_at(std::string_view text, std::size_t i) {
  for (std::string_view quote : single_quotes) {
    if (text.substr(i).starts_with(quote)) return quote;
  }
  return {};
}

}  // namespace

std::string powershell_single_quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (std::string_view quote = single_quote_at(text, i); !quote.empty()) {
      quoted.append(quote).append(quote);
      i += quote.size();
    } else {
      quoted.push_back(text[i++]);
    }
  }
  return quoted;
}

std::string command_line_argument(std::string_view arg) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(2 * backslashes + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, '\\');
  quoted.push_back('"');
  return quoted;
}

std::string install_service_command(const std::filesystem::path& engine) {
  return "Start-Process -FilePath '" + powershell_single_quoted(text::argument_of_path(engine)) +
         "' -ArgumentList '--install-service' -Verb RunAs -WindowStyle Hidden";
}

std::string set_password_command(const std::filesystem::path& engine, std::string_view password) {
  return "Start-Process -FilePath '" + powershell_single_quoted(text::argument_of_path(engine)) +
         "' -ArgumentList '--password','" +
         powershell_single_quoted(command_line_argument(password)) +
         "' -Verb RunAs -WindowStyle Hidden -Wait";
}

}  // namespace remote
