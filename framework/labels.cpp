/*
 * Holds the label check and the error text for a label already in use; neither looks up which
 * windows exist.
 */
#include "framework/labels.h"

#include <algorithm>
#include <string>

namespace framework {

Status check_window_label(std::string_view label) {
  // all_of is true for an empty range, so the empty label needs its own test.
  const bool valid = !label.empty() && std::ranges::all_of(label, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
  if (valid) return {};
  return std::unexpected(
      std::string("window labels must be non-empty and include only alphanumeric characters, "
                  "`-`, `/`, `:` and `_`"));
}

std::string label_taken_text(std::string_view label) {
  return "a window with the label `" + std::string(label) + "` already exists";
}

}  // namespace framework
