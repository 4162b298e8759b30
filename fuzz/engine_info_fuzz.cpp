// Any engine output through the info reader: no crash, always an object with "installed" true
// and "id" null unless "service" is true, and one the reply can write as JSON.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "src/remote/engine_info.h"
#include "src/remote/engine_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string text = remote::decode_engine_output(input);
  fuzz_check(remote::is_valid_utf8(text), "decoded output is UTF-8");
  const nlohmann::json info = remote::remote_desktop_info(text);
  fuzz_check(info.is_object(), "an object");
  fuzz_check(info.value("installed", false) == true, "installed");
  const auto service = info.find("service");
  const bool service_on = service != info.end() && service->is_boolean() && service->get<bool>();
  if (!service_on) fuzz_check(info.contains("id") && info["id"].is_null(), "id null");
  try {
    (void)info.dump();
  } catch (const nlohmann::json::exception& error) {
    fuzz_check(false, "the reply can write it", error.what());
  }
  return 0;
}
