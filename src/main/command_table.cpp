#include "src/main/command_table.h"

#include <memory>
#include <optional>

#include "framework/args.h"
#include "framework/runtime.h"
#include "src/main/downloads/download_slots.h"
#include "src/main/downloads/update_commands.h"
#include "src/main/speech/speech.h"
#include "src/main/startup/start_address.h"
#include "src/main/trusted_caller.h"
#include "src/main/windows/window_commands.h"
#include "src/pulvik/installed_programs.h"
#include "src/pulvik/program_launch.h"
#include "src/pulvik/pulvik_install.h"
#include "src/remote/commands.h"
#include "src/signin/signin_commands.h"

namespace ombel {
namespace {

using framework::ArgReader;
using framework::Invoke;
using ombel::downloads::app_exit_of;
using ombel::downloads::AppExit;
using ombel::downloads::EmitEvent;
using ombel::downloads::ombel_pulvik_begin;
using ombel::downloads::ombel_pulvik_cancel;
using ombel::downloads::ombel_pulvik_chunk;
using ombel::downloads::ombel_update_begin;
using ombel::downloads::ombel_update_chunk;
using ombel::downloads::ombel_update_install;
using ombel::downloads::PulvikSlot;
using ombel::downloads::UpdateSlot;
using ombel::startup::PANEL_URL;
using ombel::windows::ombel_open_app_window;
using ombel::windows::ombel_open_window;
using ombel::windows::ombel_window_ctl;
using pulvik::blocking_pool;
using pulvik::ombel_pulvik_install;
using pulvik::ombel_pulvik_installed;
using pulvik::ombel_pulvik_launch;
using pulvik::SpawnBlocking;
using Read = std::expected<BoundCommand, std::string>;

// The reader's failure for a parameter that could not be read.
template <class T>
Read failed(const framework::Arg<T>& arg) {
  return std::unexpected(arg.error());
}

// The slot parameters come from the app's state registry, never from the page.
constexpr std::string_view slot_key = "slot";

EmitEvent emit_of(framework::AppHandle app) {
  // The payload is a fixed record: its text, keys in their declared order, goes out as written.
  return [app = std::move(app)](std::string_view event,
                                std::string_view json) -> std::expected<void, std::string> {
    return app->emit_json_text(event, json);
  };
}

// Speech

Read read_tts_available(Invoke&) { return CommandBody(speech::tts_available); }

Read read_tts_speak(Invoke& call) {
  const ArgReader args(call);
  auto text = args.required_string("text");
  if (!text) return failed(text);
  auto lang = args.optional_string("lang");
  if (!lang) return failed(lang);
  auto rate = args.optional_f32("rate");
  if (!rate) return failed(rate);
  return CommandBody([text = std::move(*text), lang = std::move(*lang), rate = *rate] {
    return speech::tts_speak(text, lang ? std::optional<std::string_view>(*lang) : std::nullopt,
                             rate);
  });
}

Read read_tts_stop(Invoke&) { return CommandBody(speech::tts_stop); }

// Gate commands

template <framework::Reply (*body)(const framework::WindowHandle&)>
Read read_window_only(Invoke& call) {
  auto window = ArgReader(call).window();
  if (!window) return failed(window);
  return CommandBody([window = std::move(*window)] { return body(window); });
}

// Windows

Read read_window_ctl(Invoke& call) {
  const ArgReader args(call);
  auto window = args.window();
  if (!window) return failed(window);
  auto op = args.required_string("op");
  if (!op) return failed(op);
  auto width = args.optional_f64("width");
  if (!width) return failed(width);
  auto height = args.optional_f64("height");
  if (!height) return failed(height);
  return CommandBody([window = std::move(*window), op = std::move(*op), width = *width,
                      height = *height] { return ombel_window_ctl(*window, op, width, height); });
}

Read read_open_window(Invoke& call) {
  const ArgReader args(call);
  auto app = args.app();
  if (!app) return failed(app);
  auto url = args.required_string("url");
  if (!url) return failed(url);
  auto width = args.optional_f64("width");
  if (!width) return failed(width);
  auto height = args.optional_f64("height");
  if (!height) return failed(height);
  auto label = args.optional_string("label");
  if (!label) return failed(label);
  auto title = args.optional_string("title");
  if (!title) return failed(title);
  return CommandBody([app = std::move(*app), url = std::move(*url), width = *width,
                      height = *height, label = std::move(*label),
                      title = std::move(*title)]() mutable {
    return ombel_open_window(*app, PANEL_URL, url, width, height, std::move(label),
                             std::move(title));
  });
}

Read read_open_app_window(Invoke& call) {
  auto url = ArgReader(call).required_string("url");
  if (!url) return failed(url);
  return CommandBody([url = std::move(*url)] { return ombel_open_app_window(PANEL_URL, url); });
}

// Downloads and the self-update

// Both slots begin a download the same way: "filename", then the optional "total".
template <class Slot,
          framework::Reply (*begin)(Slot&, std::string_view, std::optional<std::uint64_t>)>
Read read_begin(Invoke& call) {
  const ArgReader args(call);
  auto slot = args.state<Slot>(slot_key);
  if (!slot) return failed(slot);
  auto filename = args.required_string("filename");
  if (!filename) return failed(filename);
  auto total = args.optional_u64("total");
  if (!total) return failed(total);
  return CommandBody([slot = std::move(*slot), filename = std::move(*filename), total = *total] {
    return begin(*slot, filename, total);
  });
}

Read read_update_chunk(Invoke& call) {
  const ArgReader args(call);
  auto app = args.app();
  if (!app) return failed(app);
  auto slot = args.state<UpdateSlot>(slot_key);
  if (!slot) return failed(slot);
  auto data = framework::take_required_string(call, "data");
  if (!data) return failed(data);
  return CommandBody([emit = emit_of(std::move(*app)), slot = std::move(*slot),
                      data = std::move(*data)] { return ombel_update_chunk(emit, *slot, data); });
}

Read read_update_install(Invoke& call) {
  const ArgReader args(call);
  auto app = args.app();
  if (!app) return failed(app);
  auto slot = args.state<UpdateSlot>(slot_key);
  if (!slot) return failed(slot);
  return CommandBody([exit = app_exit_of(std::move(*app)), slot = std::move(*slot)] {
    return ombel_update_install(exit, *slot);
  });
}

Read read_pulvik_chunk(Invoke& call) {
  const ArgReader args(call);
  auto slot = args.state<PulvikSlot>(slot_key);
  if (!slot) return failed(slot);
  auto data = framework::take_required_string(call, "data");
  if (!data) return failed(data);
  return CommandBody([slot = std::move(*slot), data = std::move(*data)] {
    return ombel_pulvik_chunk(*slot, data);
  });
}

Read read_pulvik_cancel(Invoke& call) {
  auto slot = ArgReader(call).state<PulvikSlot>(slot_key);
  if (!slot) return failed(slot);
  return CommandBody([slot = std::move(*slot)] { return ombel_pulvik_cancel(*slot); });
}

// App store

Read read_pulvik_install(Invoke& call) {
  const ArgReader args(call);
  auto slot = args.state<PulvikSlot>(slot_key);
  if (!slot) return failed(slot);
  auto kind = args.optional_string("kind");
  if (!kind) return failed(kind);
  return PooledBody([slot = std::move(*slot), kind = std::move(*kind)](
                        const SpawnBlocking& spawn_blocking, framework::ReplySink answer) mutable {
    ombel_pulvik_install(*slot, std::move(kind), spawn_blocking, std::move(answer));
  });
}

Read read_pulvik_installed(Invoke&) {
  return PooledBody([](const SpawnBlocking& spawn_blocking, framework::ReplySink answer) {
    ombel_pulvik_installed(spawn_blocking, std::move(answer));
  });
}

Read read_pulvik_launch(Invoke& call) {
  auto path = ArgReader(call).required_string("path");
  if (!path) return failed(path);
  return CommandBody([path = std::move(*path)] { return ombel_pulvik_launch(path); });
}

// Remote desktop

template <framework::Reply (*body)(const remote::RemoteEnv&)>
Read read_remote(Invoke&) {
  return CommandBody([] { return body(remote::program_remote_env()); });
}

Read read_rd_set_password(Invoke& call) {
  auto password = ArgReader(call).required_string("password");
  if (!password) return failed(password);
  return CommandBody([password = std::move(*password)] {
    return remote::ombel_rd_set_password(remote::program_remote_env(), password);
  });
}

// Shared sign-in. The pooled ones hand their task to the runtime's blocking pool themselves:
// work that never ran answers "worker" there, not the runtime's own text.

Read read_signin_state(Invoke& call) {
  auto window = ArgReader(call).window();
  if (!window) return failed(window);
  return CommandBody([window = std::move(*window)] {
    return signin::ombel_signin_state(window, is_trusted_caller);
  });
}

framework::Runtime& runtime_of(const framework::AppHandle& app) {
  return app ? app->runtime() : framework::Runtime::global();
}

template <void (*command)(framework::Runtime&, const framework::WindowHandle&, std::string,
                          signin::TrustCheck, framework::ReplySink)>
Read read_signin_credential(Invoke& call, std::string_view key) {
  const ArgReader args(call);
  auto window = args.window();
  if (!window) return failed(window);
  auto credential = args.required_string(key);
  if (!credential) return failed(credential);
  return PooledBody([app = call.app, window = std::move(*window),
                     credential = std::move(*credential)](const SpawnBlocking&,
                                                          framework::ReplySink answer) mutable {
    command(runtime_of(app), window, std::move(credential), is_trusted_caller, std::move(answer));
  });
}

Read read_signin_mint(Invoke& call) {
  return read_signin_credential<signin::ombel_signin_mint>(call, "access");
}

Read read_signin_share(Invoke& call) {
  return read_signin_credential<signin::ombel_signin_share>(call, "ticket");
}

Read read_signin_forget(Invoke& call) {
  return PooledBody([app = call.app](const SpawnBlocking&, framework::ReplySink answer) {
    signin::ombel_signin_forget(runtime_of(app), std::move(answer));
  });
}

Read read_signin_forget_here(Invoke& call) {
  auto window = ArgReader(call).window();
  if (!window) return failed(window);
  return PooledBody([app = call.app, window = std::move(*window)](const SpawnBlocking&,
                                                                  framework::ReplySink answer) {
    signin::ombel_signin_forget_here(runtime_of(app), window, is_trusted_caller, std::move(answer));
  });
}

using enum CommandMode;

const CommandRow table[] = {
    {"tts_available", sync, read_tts_available},
    {"tts_speak", sync, read_tts_speak},
    {"tts_stop", sync, read_tts_stop},
    {"ombel_gate_open", sync, read_window_only<ombel_gate_open>},
    {"ombel_gate_show", sync, read_window_only<ombel_gate_show>},
    {"ombel_app_ready", sync, read_window_only<ombel_app_ready>},
    {"ombel_window_ctl", task, read_window_ctl},
    {"ombel_open_window", task, read_open_window},
    {"ombel_open_app_window", sync, read_open_app_window},
    {"ombel_update_begin", sync, read_begin<UpdateSlot, ombel_update_begin>},
    {"ombel_update_chunk", sync, read_update_chunk},
    {"ombel_update_install", sync, read_update_install},
    {"ombel_pulvik_begin", sync, read_begin<PulvikSlot, ombel_pulvik_begin>},
    {"ombel_pulvik_chunk", sync, read_pulvik_chunk},
    {"ombel_pulvik_cancel", sync, read_pulvik_cancel},
    {"ombel_pulvik_install", pooled_task, read_pulvik_install},
    {"ombel_pulvik_installed", pooled_task, read_pulvik_installed},
    {"ombel_pulvik_launch", sync, read_pulvik_launch},
    {"ombel_rd_info", blocking_task, read_remote<remote::ombel_rd_info>},
    {"ombel_rd_start", blocking_task, read_remote<remote::ombel_rd_start>},
    {"ombel_rd_new_password", blocking_task, read_remote<remote::ombel_rd_new_password>},
    {"ombel_rd_set_password", blocking_task, read_rd_set_password},
    {"ombel_signin_state", sync, read_signin_state},
    {"ombel_signin_mint", pooled_task, read_signin_mint},
    {"ombel_signin_share", pooled_task, read_signin_share},
    {"ombel_signin_forget", pooled_task, read_signin_forget},
    {"ombel_signin_forget_here", pooled_task, read_signin_forget_here},
};

// Runs a bound body and answers the call with its result; a pooled body
// answers once its blocking part has ended.
void run_bound(BoundCommand bound, const framework::AppHandle& app,
               const framework::Responder& responder) {
  if (auto* body = std::get_if<CommandBody>(&bound)) {
    responder.respond((*body)());
    return;
  }
  // The answer holds the app, so its runtime outlives the blocking part.
  std::get<PooledBody>(bound)(
      blocking_pool(runtime_of(app)),
      [responder, app](framework::Reply answer) { responder.respond(std::move(answer)); });
}

// Runs when the spawned task first runs: the parameters are read here, not
// when the call arrived.
void run_task(const CommandRow& row, Invoke call) {
  auto bound = row.read(call);
  if (!bound) {
    call.reject(std::move(bound.error()));
    return;
  }
  const framework::Responder responder = call.responder;
  const framework::AppHandle app = call.app;
  // The body holds what it needs; the call record and its grants go now.
  call = Invoke{};
  run_bound(std::move(*bound), app, responder);
}

}  // namespace

std::span<const CommandRow> command_table() { return table; }

const CommandRow* find_command(std::string_view name) {
  for (const CommandRow& row : table) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

bool handle_invoke(Invoke& invoke) {
  const CommandRow* row = find_command(invoke.command);
  if (!row) return false;
  if (row->mode == sync) {
    auto bound = row->read(invoke);
    if (!bound) {
      invoke.reject(std::move(bound.error()));
      return true;
    }
    run_bound(std::move(*bound), invoke.app, invoke.responder);
    return true;
  }
  // A runtime that no longer takes tasks drops the call; its channel then
  // answers the runtime's cancellation text.
  runtime_of(invoke.app).spawn([row, call = std::move(invoke)]() mutable {
    run_task(*row, std::move(call));
  });
  return true;
}

}  // namespace ombel
