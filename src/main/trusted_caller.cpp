#include "src/main/trusted_caller.h"

#include "src/main/startup/start_address.h"
#include "weburl/url.h"

namespace ombel {
namespace {

using ombel::startup::PANEL_URL;

framework::Reply gate(const framework::WindowHandle& window) {
  if (!is_trusted_caller(window)) return std::unexpected(std::string(gate_refused_text));
  if (auto shown = window->show(); !shown) return std::unexpected(shown.error());
  return nullptr;
}

}  // namespace

bool is_trusted_caller(const framework::WindowHandle& window) {
  if (!window) return false;
  auto panel = weburl::parse(PANEL_URL);
  if (!panel) return false;
  auto current = weburl::parse(window->current_url());
  if (!current) return false;
  if (current->scheme() != "https") return false;
  if (current->has_host() != panel->has_host()) return false;
  if (current->hostname() != panel->hostname()) return false;
  return window->label() == main_window_label;
}

framework::Reply ombel_gate_open(const framework::WindowHandle& window) { return gate(window); }

framework::Reply ombel_gate_show(const framework::WindowHandle& window) { return gate(window); }

framework::Reply ombel_app_ready(const framework::WindowHandle& window) {
  if (!is_trusted_caller(window)) return std::unexpected(std::string(ready_refused_text));
  return nullptr;
}

}  // namespace ombel
