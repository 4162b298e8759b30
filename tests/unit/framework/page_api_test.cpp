#include "framework/page_api.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

TEST(PageApi, EmbeddedScriptDefinesTheApiAndCarriesBothPlaceholders) {
  const std::string_view script = page_api_script();
  for (std::string_view name : {"__SHELL__", "__SHELL_INTERNALS__", "invoke", "listen", "unlisten",
                                "dispatchEvent", "plugin:event|listen"}) {
    EXPECT_NE(script.find(name), std::string_view::npos) << name;
  }
  EXPECT_NE(script.find(page_api_channel_name_placeholder), std::string_view::npos);
  EXPECT_NE(script.find(page_api_channel_key_placeholder), std::string_view::npos);
}

TEST(PageApi, FillReplacesEveryPlaceholder) {
  const std::string filled = fill_page_api_script(
      "a __SHELL_CHANNEL_NAME__ b __SHELL_CHANNEL_KEY__ __SHELL_CHANNEL_KEY__", "ipc", "00ff");
  EXPECT_EQ(filled, "a ipc b 00ff 00ff");
  const std::string script = fill_page_api_script(page_api_script(), "ipc", "00ff");
  EXPECT_EQ(script.find("__SHELL_CHANNEL_"), std::string::npos);
}

}  // namespace
}  // namespace framework
