#include "framework/dispatcher.h"

#include <gtest/gtest.h>

#include "framework/testing/fake_app.h"

namespace framework {
namespace {

using nlohmann::json;
using testing::FakeApp;

struct Seen {
  std::string window_label;
  bool local = false;
  std::string address;
};

// Admits calls from "main" on a local page or on https://app.example only, and
// refuses the key "forbidden".
AppServices services_with_check(std::shared_ptr<std::vector<Seen>> seen) {
  AppServices services;
  services.admit =
      [seen](std::string_view key, std::string_view window, std::string_view,
             const CommittedPage& page) -> std::optional<std::vector<const CommandGrant*>> {
    seen->push_back({std::string(window), page.local, std::string(page.address)});
    const bool page_ok = page.local || page.address.starts_with("https://app.example/");
    if (key == "forbidden" || window != "main" || !page_ok) return std::nullopt;
    return std::vector<const CommandGrant*>{};
  };
  return services;
}

class DispatcherTest : public ::testing::Test {
 protected:
  std::shared_ptr<std::vector<Seen>> seen = std::make_shared<std::vector<Seen>>();
  std::vector<std::string> handled;
  std::shared_ptr<FakeApp> app;

  void SetUp() override {
    AppBuilder builder;
    builder.invoke_handler([this](Invoke invoke) {
      handled.push_back(invoke.command);
      if (invoke.command == "echo") {
        invoke.resolve(*invoke.json());
        return true;
      }
      if (invoke.command == "kept_quiet") return true;
      if (invoke.command == "answered_then_declined") {
        invoke.resolve("answer");
        return false;
      }
      if (invoke.command == "spawned") {
        invoke.app->runtime().spawn([invoke] { invoke.resolve("later"); });
        return true;
      }
      return false;
    });
    builder.command_group(CommandGroup{
        .name = "probe",
        .commands = {{"ping", [](Invoke invoke) { invoke.resolve("pong"); }}},
    });
    app = FakeApp::create(std::move(builder), services_with_check(seen));
    app->add_window("main", "https://app.example/app/timezone");
    app->add_window("ombel-game", "https://app.example/app/timezone");
  }

  std::string error_of(const testing::CapturedReply& reply) {
    EXPECT_TRUE(reply.wait());
    EXPECT_EQ(reply.answers(), 1);
    auto answer = reply.reply();
    return answer && !answer->has_value() ? answer->error() : "(no error)";
  }
};

TEST_F(DispatcherTest, RefusalTexts) {
  struct Case {
    std::string label;
    std::string command;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"main", "forbidden", "Command forbidden not allowed by ACL"},
      {"ombel-game", "echo", "Command echo not allowed by ACL"},
      {"ombel-game", "plugin:probe|ping", "Command plugin:probe|ping not allowed by ACL"},
      {"main", "oret_set_options", "Command oret_set_options not found"},
      {"main", "plugin:tray|new", "plugin tray not found"},
      {"main", "plugin:probe|missing", "Command plugin:probe|missing not found"},
      {"nowhere", "echo", "Command echo not allowed by ACL"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(app->call(c.label, c.command)), c.text) << c.label << " " << c.command;
  }
  // A refused call never reached the program's handler.
  EXPECT_EQ(handled, std::vector<std::string>{"oret_set_options"});
}

TEST_F(DispatcherTest, AdmittedCallsReachTheirHandler) {
  auto echoed = app->call("main", "echo", json{{"a", 1}});
  ASSERT_TRUE(echoed.answered());
  EXPECT_EQ(echoed.reply()->value(), (json{{"a", 1}}));

  auto ping = app->call("main", "plugin:probe|ping");
  EXPECT_EQ(ping.reply()->value(), "pong");

  auto later = app->call("main", "spawned");
  ASSERT_TRUE(later.wait());
  EXPECT_EQ(later.answers(), 1);
  EXPECT_EQ(later.reply()->value(), "later");
}

TEST_F(DispatcherTest, NotFoundOnlyWhenTheHandlerDeclined) {
  // Taken but dropped unanswered: the page still hears once, not "not found".
  EXPECT_EQ(error_of(app->call("main", "kept_quiet")), "task was cancelled");
  // Declined after answering: the answer stands.
  auto declined = app->call("main", "answered_then_declined");
  EXPECT_EQ(declined.answers(), 1);
  EXPECT_EQ(declined.reply()->value(), "answer");
}

TEST_F(DispatcherTest, JudgesTheCommittedAddress) {
  auto window = app->fake_window("main");
  window->set_current_url("https://evil.example/");
  EXPECT_EQ(error_of(app->call("main", "echo")), "Command echo not allowed by ACL");
  window->set_current_url("ombel-app://localhost/index.html");
  EXPECT_TRUE(app->call("main", "echo").reply()->has_value());
  ASSERT_EQ(seen->size(), 2u);
  EXPECT_FALSE(seen->at(0).local);
  EXPECT_EQ(seen->at(0).address, "https://evil.example/");
  EXPECT_TRUE(seen->at(1).local);
  EXPECT_EQ(seen->at(1).window_label, "main");
}

TEST(Dispatcher, WithoutAnAccessCheckEverythingIsRefused) {
  Dispatcher dispatcher({}, {}, [](Invoke) { return true; });
  auto app = FakeApp::create();
  auto window = app->add_window("main", "ombel-app://localhost/index.html");
  testing::CapturedReply reply;
  dispatcher.dispatch(CallRequest{.app = app, .webview = window, .command = "echo"}, reply.sink());
  EXPECT_EQ(reply.reply()->error(), "Command echo not allowed by ACL");
}

TEST(PluginCommandName, Splits) {
  auto name = split_plugin_command("plugin:window|title");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->group, "window");
  EXPECT_EQ(name->command, "title");
  EXPECT_FALSE(split_plugin_command("plugin:window"));
  EXPECT_FALSE(split_plugin_command("window|title"));
}

}  // namespace
}  // namespace framework
