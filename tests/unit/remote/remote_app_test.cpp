#include "src/remote/remote_app.h"

#include <gtest/gtest.h>

#include "build_settings.h"

namespace remote {
namespace {

TEST(RemoteDesktopBuild, IsTheBuiltInPanelAddressHoldingTheRemoteDesktopPath) {
  const std::pair<std::string_view, bool> cases[] = {
      {"https://app.ombel.ir/app/remote-desktop", true},
      {"https://app.ombel.ir/app/remote-desktop?standalone=1&sv=1.0.0.13", true},
      {"https://app.ombel.ir/start?next=/app/remote-desktop", true},  // anywhere in the text
      {"https://app.ombel.ir/app/remote-desk", false},
      {"https://app.ombel.ir/App/Remote-Desktop", false},
      {"https://app.ombel.ir/app/timezone?standalone=1&sv=1.0.0.13", false},
      {"", false},
  };
  for (const auto& [panel, remote_desktop] : cases) {
    EXPECT_EQ(is_remote_desktop_app(panel), remote_desktop) << panel;
  }
  EXPECT_FALSE(is_remote_desktop_app(build_settings::panel_url));
}

}  // namespace
}  // namespace remote
