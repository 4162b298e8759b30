// The five page commands of the shared sign-in. The state command answers on the calling
// thread; the four others hand their work to the blocking pool and answer when it ends.
#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "framework/reply.h"
#include "framework/runtime.h"
#include "framework/window.h"
#include "src/signin/signin_tasks.h"

namespace signin {

// The program's trusted-caller check: the main window on the application's own page.
using TrustCheck = bool (*)(const framework::WindowHandle&);

inline constexpr std::string_view untrusted_caller_text = "no";
// Blocking work that ended without a result (the pool was shut down first).
inline constexpr std::string_view worker_text = "worker";

// {"signed_in":true|false}, or "no" for an untrusted caller. Reads the credential store on the
// calling thread, without the device lock.
framework::Reply ombel_signin_state(const framework::WindowHandle& window, TrustCheck trusted);

// mint_task with the page's access token: true, false (switch off) or a token.
void ombel_signin_mint(framework::Runtime& runtime, const framework::WindowHandle& window,
                       std::string access, TrustCheck trusted, framework::ReplySink done);

// adopt_task with the page's ticket: true, false (switch off) or a token.
void ombel_signin_share(framework::Runtime& runtime, const framework::WindowHandle& window,
                        std::string ticket, TrustCheck trusted, framework::ReplySink done);

// forget_everywhere for any caller the permissions admit: the removed flag or a token.
void ombel_signin_forget(framework::Runtime& runtime, framework::ReplySink done);

// forget_everywhere, then (on a flag) takes over the new sign-out stamp, clears the window's
// browsing data and sends it to the built-in panel address.
void ombel_signin_forget_here(framework::Runtime& runtime, const framework::WindowHandle& window,
                              TrustCheck trusted, framework::ReplySink done);

// forget_task on the blocking pool: false at once with the switch off, "worker" when the
// work never ran.
void forget_everywhere(framework::Runtime& runtime, std::move_only_function<void(TaskResult)> done);

}  // namespace signin
