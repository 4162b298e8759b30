#include "src/signin/signin_commands.h"

#include <utility>

#include "build_settings.h"
#include "shared-signin/src/signin_dir.h"
#include "shared-signin/src/signout_marker.h"
#include "shared-signin/src/vault.h"
#include "src/signin/signin_client_for.h"
#include "src/signin/signin_log.h"
#include "src/signin/signin_switch.h"
#include "weburl/url.h"

namespace signin {
namespace {

using framework::Runtime;
using framework::WindowHandle;

framework::Reply answer_of(TaskResult result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return nlohmann::json(*result);
}

framework::Reply untrusted() { return std::unexpected(std::string(untrusted_caller_text)); }

// Runs `task(dir)` on the blocking pool; its result, or "worker" when it never ran, goes to
// `done` on a worker.
template <class Task>
void run_blocking(Runtime& runtime, Task task, std::move_only_function<void(TaskResult)> done) {
  // Computed here, in the command, not on the blocking worker.
  std::filesystem::path dir = shared_signin::signin_dir();
  runtime.spawn_blocking(
      [task = std::move(task), dir = std::move(dir)]() mutable { return task(std::move(dir)); },
      [done = std::move(done)](std::expected<TaskResult, std::string> ran) mutable {
        if (!ran) {
          done(std::unexpected(std::string(worker_text)));
          return;
        }
        done(std::move(*ran));
      });
}

// mint and share differ only in the task they start.
void write_record_command(Runtime& runtime, const WindowHandle& window, std::string credential,
                          TrustCheck trusted,
                          TaskResult (*task)(std::filesystem::path, std::string,
                                             const shared_signin::HttpTestOptions&),
                          framework::ReplySink done) {
  if (!trusted(window)) return done(untrusted());
  if (!shared_signin_enabled()) return done(nlohmann::json(false));
  run_blocking(
      runtime,
      [task, credential = std::move(credential)](std::filesystem::path dir) mutable {
        return task(std::move(dir), std::move(credential), {});
      },
      [done = std::move(done)](TaskResult result) mutable { done(answer_of(std::move(result))); });
}

}  // namespace

framework::Reply ombel_signin_state(const WindowHandle& window, TrustCheck trusted) {
  if (!trusted(window)) return untrusted();
  bool signed_in = false;
  if (shared_signin_enabled()) {
    const auto client = signin_client_for(shared_signin::signin_dir());
    auto record = shared_signin::read_shared_record(client);
    signed_in = record && record->has_value();
  }
  // One member, so the compact form is exactly {"signed_in":true} or {"signed_in":false}.
  return nlohmann::json{{"signed_in", signed_in}};
}

void ombel_signin_mint(Runtime& runtime, const WindowHandle& window, std::string access,
                       TrustCheck trusted, framework::ReplySink done) {
  write_record_command(runtime, window, std::move(access), trusted, mint_task, std::move(done));
}

void ombel_signin_share(Runtime& runtime, const WindowHandle& window, std::string ticket,
                        TrustCheck trusted, framework::ReplySink done) {
  write_record_command(runtime, window, std::move(ticket), trusted, adopt_task, std::move(done));
}

void forget_everywhere(Runtime& runtime, std::move_only_function<void(TaskResult)> done) {
  if (!shared_signin_enabled()) return done(false);
  run_blocking(
      runtime, [](std::filesystem::path dir) { return forget_task(std::move(dir)); },
      std::move(done));
}

void ombel_signin_forget(Runtime& runtime, framework::ReplySink done) {
  forget_everywhere(runtime, [done = std::move(done)](TaskResult result) mutable {
    done(answer_of(std::move(result)));
  });
}

void ombel_signin_forget_here(Runtime& runtime, const WindowHandle& window, TrustCheck trusted,
                              framework::ReplySink done) {
  if (!trusted(window)) return done(untrusted());
  forget_everywhere(runtime, [window, done = std::move(done)](TaskResult result) mutable {
    if (!result) return done(std::unexpected(std::move(result.error())));
    // This process's own sign-out: the watcher must not act on the stamp it just wrote.
    LAST_SIGNED_OUT_AT.exchange(shared_signin::read_signed_out_at(shared_signin::signin_dir()));
    signin_log("forget: this app clears its cookies now");
    // Failures of either request leave the answer alone: the sign-out itself is done.
    (void)window->clear_all_browsing_data();
    if (auto panel = weburl::parse(build_settings::panel_url)) {
      (void)window->navigate(panel->href());
    }
    done(nlohmann::json(*result));
  });
}

}  // namespace signin
