// How a pooled command hands its blocking part to the runtime's blocking pool and answers once
// that part has ended, without holding a worker meanwhile.
#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/reply.h"
#include "framework/runtime.h"

namespace pulvik {

using BlockingWork = std::move_only_function<framework::Reply()>;

// Runs the work on the blocking pool and hands its answer to `then`; when the work never ran
// (the runtime was shut down), `then` gets the runtime's text for that.
using SpawnBlocking = std::function<void(BlockingWork work, framework::ReplySink then)>;

// The blocking pool of this runtime as a SpawnBlocking.
inline SpawnBlocking blocking_pool(framework::Runtime& runtime) {
  return [&runtime](BlockingWork work, framework::ReplySink then) {
    runtime.spawn_blocking(
        std::move(work),
        [then = std::move(then)](std::expected<framework::Reply, std::string> ran) mutable {
          then(ran ? std::move(*ran) : framework::Reply(std::unexpect, std::move(ran.error())));
        });
  };
}

}  // namespace pulvik
