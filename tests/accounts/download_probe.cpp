// The program's download commands in a process of their own, for the other-accounts suite:
//   download_probe update|pulvik NAME BASE64
// runs begin, one chunk and install on the named slot, as a page would, and prints one line per
// step: "begin ok <answer>" or "begin error <text>" (likewise chunk and install). The update's
// exit request after a started installer is only printed.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "src/main/downloads/update_commands.h"
#include "src/pulvik/pulvik_install.h"

namespace {

using namespace ombel::downloads;
using pulvik::BlockingWork;
using pulvik::ombel_pulvik_install;

void print(std::string_view step, const std::expected<nlohmann::json, std::string>& answer) {
  const std::string text = answer ? "ok " + answer->dump() : "error " + answer.error();
  std::printf("%.*s %s\n", static_cast<int>(step.size()), step.data(), text.c_str());
  std::fflush(stdout);
}

const AppExit kNoExit{
    .request_exit = [](int) { return true; },
    .cleanup = [] {},
    .exit_process = [](int) {},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: download_probe update|pulvik NAME BASE64\n", stderr);
    return 64;
  }
  const std::string_view kind = argv[1];
  if (kind == "update") {
    UpdateSlot slot;
    print("begin", ombel_update_begin(slot, argv[2], std::nullopt));
    print("chunk",
          ombel_update_chunk([](auto, auto) -> std::expected<void, std::string> { return {}; },
                             slot, argv[3]));
    print("install", ombel_update_install(kNoExit, slot));
    return 0;
  }
  if (kind == "pulvik") {
    auto slot = std::make_shared<PulvikSlot>();
    print("begin", ombel_pulvik_begin(*slot, argv[2], std::nullopt));
    print("chunk", ombel_pulvik_chunk(*slot, argv[3]));
    // The blocking part runs here and now; the answer comes back the same way.
    ombel_pulvik_install(
        *slot, std::nullopt, [](BlockingWork work, framework::ReplySink then) { then(work()); },
        [](framework::Reply answer) { print("install", answer); });
    return 0;
  }
  std::fputs("download_probe: the slot is update or pulvik\n", stderr);
  return 64;
}
