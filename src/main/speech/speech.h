// Native speech for panel pages through the speech-dispatcher client.
#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/reply.h"

namespace ombel::speech {

// Longest text handed to the engine, in Unicode scalar values.
inline constexpr std::size_t max_spoken_chars = 400;

// "spd-say" when `which spd-say` succeeds, nothing otherwise (also when
// `which` itself cannot be started).
std::optional<std::string> find_speech_engine();

// Sync page commands; each answers a JSON value or a failure text.
//   tts_available() -> bool; the first probe's answer holds for the whole process
//   tts_speak(text, lang, rate) -> null | "no tts backend" | system error text
//   tts_stop() -> null
framework::Reply tts_available();
framework::Reply tts_speak(std::string_view text, std::optional<std::string_view> lang,
                           std::optional<float> rate);
framework::Reply tts_stop();

// The first `max_spoken_chars` scalar values of a UTF-8 text, or all of it.
std::string spoken_text(std::string_view text);

// True when the text holds nothing but Unicode White_Space.
bool is_blank(std::string_view text);

// The engine's "-r" value: the rate (1.0 when absent) bounded to 0.1 .. 2.0,
// as a whole percentage away from normal speed.
std::string rate_percentage(std::optional<float> rate);

// The language code before the first "-" or "_" of a tag ("fa-IR" -> "fa").
std::string language_code(std::string_view lang);

// The speak run's arguments; `spoken` goes after "--" so a leading hyphen
// stays text.
std::vector<std::string> speak_arguments(std::string_view spoken,
                                         std::optional<std::string_view> lang,
                                         std::optional<float> rate);

// Forgets the cached probe; only tests need a fresh process state.
void reset_tts_probe_for_testing();

}  // namespace ombel::speech
