#include "src/remote/engine_info.h"

#include <gtest/gtest.h>

#include <string>

namespace remote {
namespace {

// The real engine runs are in commands_test.cpp; these cases pin the line
// choice and the JSON rules on their own.
TEST(RemoteDesktopInfo, ReadsTheFirstObjectLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"starting\n{\"service\":true,\"id\":\"123 456 789\"}",
       R"({"id":"123 456 789","installed":true,"service":true})"},
      {"log\r\n  {\"service\":true,\"id\":1}\r\n{\"service\":false}",
       R"({"id":1,"installed":true,"service":true})"},
      {"[1,2]\n{\"service\":true,\"id\":3}", R"({"id":3,"installed":true,"service":true})"},
      {"{\"service\":true}", R"({"installed":true,"service":true})"},
      {"{\"service\":false,\"id\":\"42\"}", R"({"id":null,"installed":true,"service":false})"},
      {"{\"service\":\"true\",\"id\":\"42\"}", R"({"id":null,"installed":true,"service":"true"})"},
      {"{\"service\":1,\"id\":\"42\"}", R"({"id":null,"installed":true,"service":1})"},
      {"{\"installed\":false,\"service\":true,\"id\":7}",
       R"({"id":7,"installed":true,"service":true})"},
      {"{\"zeta\":1,\"alpha\":{\"b\":2,\"a\":1},\"service\":true,\"id\":\"x\"}",
       R"({"alpha":{"a":1,"b":2},"id":"x","installed":true,"service":true,"zeta":1})"},
      {"", R"({"id":null,"installed":true})"},
      {"no json here", R"({"id":null,"installed":true})"},
      {"{\"service\":true,\"id\":", R"({"id":null,"installed":true})"},
      {"{\"service\":true,\"id\":1} trailing", R"({"id":null,"installed":true})"},
      {"\u00a0{\"service\":true,\"id\":1}", R"({"id":null,"installed":true})"},
  };
  for (const auto& [output, answer] : cases) {
    EXPECT_EQ(remote_desktop_info(output).dump(), answer) << output;
  }
  EXPECT_EQ(not_installed_info().dump(), R"({"installed":false})");
}

}  // namespace
}  // namespace remote
