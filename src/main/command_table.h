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
#include <variant>

#include "framework/invoke.h"
#include "framework/reply.h"
#include "src/pulvik/blocking_work.h"

namespace ombel {

enum class CommandMode {
  sync,           // run and answered inside the handler, on the thread delivering page calls
  task,           // spawned on the runtime
  pooled_task,    // spawned; the blocking part runs on the blocking pool, no worker waits
  blocking_task,  // spawned; the body waits for child processes on its worker
};

// A command's body with its parameters read and bound, answering when it ends.
using CommandBody = std::move_only_function<framework::Reply()>;
// A pooled command's body: hands its blocking part to the pool and answers
// through the call it is given once that part has ended.
using PooledBody =
    std::move_only_function<void(const pulvik::SpawnBlocking&, framework::ReplySink)>;
using BoundCommand = std::variant<CommandBody, PooledBody>;
// Reads the parameters one at a time in table order; the first that cannot be
// read gives the reader's text and no later one is read. A reader may move a large text out of
// the call (take_required_string).
using ReadParameters = std::expected<BoundCommand, std::string> (*)(framework::Invoke&);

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
bool handle_invoke(framework::Invoke& invoke);

}  // namespace ombel
