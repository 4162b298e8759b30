#include "src/remote/commands.h"

#include "build_settings.h"
#include "src/remote/elevated.h"
#include "src/remote/engine_info.h"
#include "src/remote/password.h"
#include "src/remote/powershell.h"
#include "src/remote/remote_app.h"

namespace remote {
namespace {

std::unexpected<std::string> not_remote_desktop_app() {
  return std::unexpected<std::string>("not the remote-desktop app");
}

framework::Reply answer_of(std::expected<void, std::string> run) {
  if (!run) return std::unexpected(run.error());
  return nlohmann::json(nullptr);
}

}  // namespace

RemoteEnv program_remote_env() {
  return {.panel_url = std::string(build_settings::panel_url), .places = engine_search_places()};
}

framework::Reply ombel_rd_start(const RemoteEnv& env) {
  if (!is_remote_desktop_app(env.panel_url)) return not_remote_desktop_app();
  const auto engine = find_remote_engine(env.places);
  if (!engine) return std::unexpected(engine_not_installed());
  return answer_of(run_elevated(install_service_command(*engine)));
}

framework::Reply ombel_rd_set_password(const RemoteEnv& env, std::string_view password) {
  if (!is_remote_desktop_app(env.panel_url)) return not_remote_desktop_app();
  if (!is_acceptable_password(password)) return std::unexpected<std::string>("bad password");
  const auto engine = find_remote_engine(env.places);
  if (!engine) return std::unexpected(engine_not_installed());
  return answer_of(run_elevated(set_password_command(*engine, password)));
}

framework::Reply ombel_rd_new_password(const RemoteEnv& env) {
  if (!is_remote_desktop_app(env.panel_url)) return not_remote_desktop_app();
  const auto engine = find_remote_engine(env.places);
  if (!engine) return std::unexpected(engine_not_installed());
  auto output = run_remote_engine(*engine, "--ombel-new-password");
  if (!output) return std::unexpected(output.error());
  return nlohmann::json(nullptr);
}

framework::Reply ombel_rd_info(const RemoteEnv& env) {
  if (!is_remote_desktop_app(env.panel_url)) return not_remote_desktop_app();
  const auto engine = find_remote_engine(env.places);
  if (!engine) return not_installed_info();
  auto output = run_remote_engine(*engine, "--ombel-info");
  if (!output) return std::unexpected(output.error());
  return remote_desktop_info(*output);
}

}  // namespace remote
