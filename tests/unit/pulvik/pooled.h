// Runs a pooled command on a real runtime and waits for its answer.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "src/pulvik/blocking_work.h"
#include "tests/unit/downloads/outcome.h"

inline std::string pooled_outcome(const std::function<void(framework::ReplySink)>& start) {
  auto answered = std::make_shared<std::promise<framework::Reply>>();
  auto future = answered->get_future();
  start([answered](framework::Reply answer) { answered->set_value(std::move(answer)); });
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    return "no answer";
  }
  return outcome(future.get());
}
