// The program's page commands: one table with every command's name, the way
// it runs and the reading of its parameters, and the handler that dispatches
// to it.
#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "framework/invoke.h"

namespace ombel {

using Answer = std::expected<nlohmann::json, std::string>;

enum class CommandMode {
  sync,           // run and answered inside the handler, on the thread delivering page calls
  task,           // spawned on the runtime
  pooled_task,    // spawned; the body runs on the blocking pool, no worker waits for it
  blocking_task,  // spawned; the body waits for child processes on its worker
};

// A command's body with its parameters read and bound.
using CommandBody = std::move_only_function<Answer()>;
// Reads the parameters one at a time in table order; the first that cannot be
// read gives the reader's text and no later one is read.
using ReadParameters = std::expected<CommandBody, std::string> (*)(const framework::Invoke&);

struct CommandRow {
  std::string_view name;
  CommandMode mode;
  ReadParameters read;
};

std::span<const CommandRow> command_table();
// The row whose name equals `name` byte for byte; none otherwise.
const CommandRow* find_command(std::string_view name);

// The program's command handler. False (not handled) for every name outside
// the table: the framework then answers "Command NAME not found".
bool handle_invoke(framework::Invoke invoke);

}  // namespace ombel
