#include "src/signin/command_line_modes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "shared-signin/src/sign_out_everywhere.h"
#include "shared-signin/src/signin_dir.h"
#include "shared-signin/src/vault.h"
#include "src/signin/signin_client_for.h"

namespace signin {
namespace {

void print_line(std::FILE* stream, const std::string& line) {
  std::fputs(line.c_str(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace

std::optional<CommandLineMode> command_line_mode(std::span<const std::string> args) {
  const auto has = [&](std::string_view flag) {
    return std::ranges::find(args, flag) != args.end();
  };
  if (has(signin_state_flag)) return CommandLineMode::signin_state;
  if (has(signout_flag)) return CommandLineMode::signout;
  return std::nullopt;
}

int run_signin_mode(CommandLineMode mode, const shared_signin::HttpTestOptions& net) {
  std::string line = "shared sign-in: ";
  // Scoped so the client is gone before the caller ends the process.
  {
    const auto client = signin_client_for(shared_signin::signin_dir(), net);
    if (mode == CommandLineMode::signin_state) {
      auto record = shared_signin::read_shared_record(client);
      line += record && record->has_value() ? "signed in" : "signed out";
    } else if (auto removed = shared_signin::sign_out_everywhere(client)) {
      line += *removed ? "signed out (record removed)" : "signed out (no record)";
    } else {
      line += "sign-out failed (" + shared_signin::signin_error_token(removed.error()) + ")";
      print_line(stderr, line);
      return 2;
    }
  }
  print_line(stdout, line);
  return 0;
}

void run_command_line_mode(CommandLineMode mode) { std::exit(run_signin_mode(mode)); }

}  // namespace signin
