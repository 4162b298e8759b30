// Any call body through the argument reader: the input as JSON (or as a bytes body when it is not
// JSON), each reader under each of its keys and a few others. No crash, and every failure is the
// reader's "invalid args" text for that key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "framework/args.h"
#include "fuzz/fuzz_check.h"

namespace {

template <class T>
void check_read(const framework::Arg<T>& arg, const std::string& prefix) {
  if (!arg) fuzz_check(arg.error().starts_with(prefix), "invalid args text", arg.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  framework::Invoke invoke{.command = "fuzz_command"};
  nlohmann::json parsed = nlohmann::json::parse(input, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) {
    invoke.body = std::vector<std::uint8_t>(data, data + size);
  } else {
    invoke.body = parsed;
  }

  std::vector<std::string> keys = {"text", "total", ""};
  if (parsed.is_object()) {
    for (const auto& item : parsed.items()) keys.push_back(item.key());
  }
  const framework::ArgReader reader(invoke);
  for (const auto& key : keys) {
    const std::string prefix = "invalid args `" + key + "` for command `fuzz_command`: ";
    check_read(reader.required_string(key), prefix);
    check_read(reader.optional_string(key), prefix);
    check_read(reader.optional_f32(key), prefix);
    check_read(reader.optional_f64(key), prefix);
    check_read(reader.optional_u64(key), prefix);
    check_read(reader.optional_value(key), prefix);
    check_read(reader.required_value(key), prefix);
  }

  // The wording helpers on raw bytes: a quoted text is one line, and a double's text reads back
  // as the same double.
  const std::string quoted = framework::arg_text::quote_text(input);
  fuzz_check(quoted.find('\n') == std::string::npos, "quoted text is one line", quoted);
  if (size >= sizeof(double)) {
    double value;
    std::memcpy(&value, data, sizeof value);
    const std::string text = framework::arg_text::float_text(value);
    if (value == value && value - value == 0) {
      fuzz_check(std::strtod(text.c_str(), nullptr) == value, "float text reads back", text);
      fuzz_check(text.find('.') != std::string::npos && text.find('e') == std::string::npos,
                 "a point and no exponent", text);
    }
  }
  return 0;
}
