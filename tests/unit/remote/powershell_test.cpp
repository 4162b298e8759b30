#include "src/remote/powershell.h"

#include <gtest/gtest.h>

#include <string>

namespace remote {
namespace {

TEST(PowerShellQuoting, DoublesEveryCharacterThatEndsASingleQuotedString) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(C:\Program Files\OmbelRemoteDesktop\OmbelRemoteDesktop.exe)",
       R"(C:\Program Files\OmbelRemoteDesktop\OmbelRemoteDesktop.exe)"},
      {"C:\\Users\\O'Neil\\engine", "C:\\Users\\O''Neil\\engine"},
      {"a\u2018b\u2019c\u201Ad\u201Be", "a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be"},
      {"''", "''''"},
      {"$env:TEMP \"x\" `y`", "$env:TEMP \"x\" `y`"},
      {"\u201C\u201D", "\u201C\u201D"},
      {"", ""},
  };
  for (const auto& [text, quoted] : cases) {
    EXPECT_EQ(powershell_single_quoted(text), quoted) << text;
  }
}

TEST(CommandLineArgument, KeepsAnArgumentWhole) {
  const std::pair<std::string, std::string> cases[] = {
      {"secret12", R"("secret12")"},  {"pass word", R"("pass word")"},
      {R"(a\b\\c)", R"("a\b\\c")"},   {R"(ends\)", R"("ends\\")"},
      {R"(ends\\)", R"("ends\\\\")"}, {R"(a"b)", R"("a\"b")"},
      {R"(a\"b)", R"("a\\\"b")"},     {"", R"("")"},
  };
  for (const auto& [arg, quoted] : cases) {
    EXPECT_EQ(command_line_argument(arg), quoted) << arg;
  }
}

TEST(PowerShellCommands, WriteTheEnginePathAndPasswordAsQuotedText) {
  const std::filesystem::path engine =
      "/opt/O'Neil files/OmbelRemoteDesktop/OmbelRemoteDesktop.exe";
  EXPECT_EQ(install_service_command(engine),
            "Start-Process -FilePath '/opt/O''Neil files/OmbelRemoteDesktop/"
            "OmbelRemoteDesktop.exe' -ArgumentList '--install-service' -Verb RunAs "
            "-WindowStyle Hidden");
  EXPECT_EQ(set_password_command(engine, R"(my pass\)"),
            "Start-Process -FilePath '/opt/O''Neil files/OmbelRemoteDesktop/"
            "OmbelRemoteDesktop.exe' -ArgumentList '--password','\"my pass\\\\\"' -Verb RunAs "
            "-WindowStyle Hidden -Wait");
}

}  // namespace
}  // namespace remote
