// How a pooled command hands its blocking part to the runtime's blocking pool and answers once
// that part has ended, without holding a worker meanwhile.
#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/runtime.h"

using CommandAnswer = std::expected<nlohmann::json, std::string>;
using BlockingWork = std::move_only_function<CommandAnswer()>;
using AnswerCall = std::move_only_function<void(CommandAnswer)>;

// Runs the work on the blocking pool and hands its answer to `then`; when the work never ran
// (the runtime was shut down), `then` gets the runtime's text for that.
using SpawnBlocking = std::function<void(BlockingWork work, AnswerCall then)>;

// The blocking pool of this runtime as a SpawnBlocking.
inline SpawnBlocking blocking_pool(framework::Runtime& runtime) {
  return [&runtime](BlockingWork work, AnswerCall then) {
    runtime.spawn_blocking(
        std::move(work),
        [then = std::move(then)](std::expected<CommandAnswer, std::string> ran) mutable {
          then(ran ? std::move(*ran) : CommandAnswer(std::unexpect, std::move(ran.error())));
        });
  };
}
