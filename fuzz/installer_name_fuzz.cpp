// Any page-given name through check_installer_name: a name it accepts is a plain file name of a
// known kind within the length limit, and is accepted again unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "src/main/downloads/installer_name.h"

namespace {

using ombel::downloads::check_installer_name;

bool plain_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto name = check_installer_name(input);
  if (!name) {
    fuzz_check(name.error() == "bad installer name" || name.error() == "unsupported installer kind",
               "error text", name.error());
    return 0;
  }
  fuzz_check(!name->empty() && name->size() <= 128, "length", *name);
  for (const char c : *name) fuzz_check(plain_char(c), "only plain characters", *name);
  fuzz_check(name->front() != '.' && name->back() != '.', "no dot at either end", *name);
  fuzz_check(*name != "." && *name != "..", "not a folder name", *name);
  const std::string low = lowered(*name);
  fuzz_check(low.ends_with(".exe") || low.ends_with(".msi") || low.ends_with(".appimage") ||
                 low.ends_with(".deb"),
             "a known kind", *name);
  const auto again = check_installer_name(*name);
  fuzz_check(again.has_value() && *again == *name, "accepted again unchanged", *name);
  return 0;
}
