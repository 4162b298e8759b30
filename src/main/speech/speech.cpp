#include "src/main/speech/speech.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/process.h"

namespace ombel::speech {
namespace {

constexpr std::string_view engine_name = "spd-say";
constexpr std::string_view no_backend = "no tts backend";

// The first probe's result. Only the main thread touches it, so plain flags
// do; `available` is always written before `probed`.
struct TtsProbe {
  bool probed = false;
  bool available = false;
};
TtsProbe TTS_PROBE;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Stops whatever the engine is saying. Its outcome does not matter: a failed
// cancel must not keep the next text from being spoken.
void cancel_speech(const std::string& engine) {
  (void)platform::run_and_wait({
      .program = engine,
      .args = {"-C"},
      .stdin_mode = platform::Stdio::inherit,
      .stdout_mode = platform::Stdio::inherit,
      .stderr_mode = platform::Stdio::inherit,
  });
}

}  // namespace

std::optional<std::string> find_speech_engine() {
  auto status = platform::run_and_wait({
      .program = "which",
      .args = {std::string(engine_name)},
      .stdin_mode = platform::Stdio::inherit,
      .stdout_mode = platform::Stdio::null,
      .stderr_mode = platform::Stdio::null,
  });
  if (!status || status->code != 0) return std::nullopt;
  return std::string(engine_name);
}

framework::Reply tts_available() {
  if (!TTS_PROBE.probed) {
    TTS_PROBE.available = find_speech_engine().has_value();
    TTS_PROBE.probed = true;
  }
  return nlohmann::json(TTS_PROBE.available);
}

framework::Reply tts_speak(std::string_view text, std::optional<std::string_view> lang,
                           std::optional<float> rate) {
  const auto engine = find_speech_engine();
  if (!engine) return std::unexpected(std::string(no_backend));

  const std::string spoken = spoken_text(text);
  if (is_blank(spoken)) return nlohmann::json(nullptr);

  cancel_speech(*engine);
  // The speech runs on by itself; a later cancel run is the only way to stop it.
  auto started = platform::spawn_detached({
      .program = *engine,
      .args = speak_arguments(spoken, lang, rate),
      .stdin_mode = platform::Stdio::inherit,
      .stdout_mode = platform::Stdio::null,
      .stderr_mode = platform::Stdio::null,
  });
  if (!started) return std::unexpected(started.error());
  return nlohmann::json(nullptr);
}

framework::Reply tts_stop() {
  if (const auto engine = find_speech_engine()) cancel_speech(*engine);
  return nlohmann::json(nullptr);
}

std::string spoken_text(std::string_view text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation_byte(text[i])) continue;
    if (chars == max_spoken_chars) return std::string(text.substr(0, i));
    ++chars;
  }
  return std::string(text);
}

bool is_blank(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t length = text.size();
  std::size_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    if (!u_isUWhiteSpace(c)) return false;
  }
  return true;
}

std::string rate_percentage(std::optional<float> rate) {
  const float bounded = std::clamp(rate.value_or(1.0f), 0.1f, 2.0f);
  // Single precision throughout: 1.005 must give 0, not 1.
  const float percent = std::round((bounded - 1.0f) * 100.0f);
  const int whole = std::isnan(percent) ? 0 : static_cast<int>(percent);
  return std::to_string(std::clamp(whole, -100, 100));
}

std::string language_code(std::string_view lang) {
  return std::string(lang.substr(0, lang.find_first_of("-_")));
}

std::vector<std::string> speak_arguments(std::string_view spoken,
                                         std::optional<std::string_view> lang,
                                         std::optional<float> rate) {
  std::vector<std::string> args = {"-r", rate_percentage(rate)};
  if (lang) {
    args.emplace_back("-l");
    args.push_back(language_code(*lang));
  }
  args.emplace_back("--");
  args.emplace_back(spoken);
  return args;
}

void reset_tts_probe_for_testing() { TTS_PROBE = {}; }

}  // namespace ombel::speech
