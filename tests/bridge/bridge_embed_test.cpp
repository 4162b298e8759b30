#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "bridge/bridge_script.h"
#include "build_settings.h"

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The node suites test the script file; the program must carry the same bytes.
TEST(BridgeScript, EmbedsTheTestedScriptByteForByte) {
  const std::string tested = read_file(OMBEL_BRIDGE_SCRIPT_JS);
  ASSERT_FALSE(tested.empty());
  EXPECT_EQ(bridge::bridge_script(), tested);
}

TEST(BridgeScript, CarriesTheBuildsWebDomain) {
  const std::string_view script = bridge::bridge_script();
  EXPECT_EQ(script.find("__OMBEL_WEB_"), std::string_view::npos);
  const std::string literal = "'" + std::string(build_settings::web_domain) + "'";
  EXPECT_NE(script.find(literal), std::string_view::npos);
}

}  // namespace
