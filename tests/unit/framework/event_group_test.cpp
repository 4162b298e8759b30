/*
 * Drives the page-facing event commands `listen`, `unlisten`, `emit` and `emit_to` through a
 * `FakeApp` with two windows, and checks who hears what. A test makes a call under a window's
 * label, unwraps the captured answer with `value_of`, then reads the events recorded by the fake
 * windows and by the app. A window records an event only once it has listened for that name, so
 * the tests register first and emit second. Listeners inside the program go through `app->listen`
 * and get the same payloads. Refused calls are judged by their exact error text.
 */
#include <gtest/gtest.h>

#include "framework/plugins/groups.h"
#include "framework/testing/fake_app.h"

namespace framework {
namespace {

using nlohmann::json;
using testing::FakeApp;

// GoogleTest builds a new fixture for each test, so listeners and recorded events never carry over
// from one test to the next.
class EventGroupTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeApp> app = FakeApp::create();
  std::shared_ptr<testing::FakeWindow> main_window, other_window;

  void SetUp() override {
    main_window = app->add_window("main", "ombel-app://localhost/index.html");
    other_window = app->add_window("private-1", "ombel-app://localhost/index.html");
  }

  // Unwraps the answer of a call that has to succeed. A missing answer or an error is recorded as
  // a failure but does not stop the test, and null comes back instead. A caller that needs the
  // value later must check it, as the first test does with the listener id.
  json value_of(const testing::CapturedReply& reply) {
    EXPECT_EQ(reply.answers(), 1);
    auto answer = reply.reply();
    if (!answer || !answer->has_value()) {
      ADD_FAILURE() << (answer ? answer->error() : "unanswered");
      return nullptr;
    }
    return answer->value();
  }
};

TEST_F(EventGroupTest, ListenThenEmitReachesEveryListeningWindow) {
  const json id = value_of(app->call("main", "plugin:event|listen", json{{"event", "tick"}}));
  ASSERT_TRUE(id.is_number_unsigned());
  value_of(app->call("private-1", "plugin:event|listen", json{{"event", "tick"}}));

  std::vector<json> in_process;
  app->listen("tick", [&](const json& payload) { in_process.push_back(payload); });

  // A successful emit answers null. `value_of` also returns null after a failure, but it has then
  // recorded that failure itself.
  EXPECT_EQ(value_of(app->call("main", "plugin:event|emit",
                               json{{"event", "tick"}, {"payload", {{"n", 1}}}})),
            nullptr);
  const std::vector<std::pair<std::string, json>> expected = {{"tick", {{"n", 1}}}};
  EXPECT_EQ(main_window->delivered_events(), expected);
  EXPECT_EQ(other_window->delivered_events(), expected);
  EXPECT_EQ(in_process, (std::vector<json>{json{{"n", 1}}}));

  // A window that stopped listening hears nothing more.
  value_of(app->call("main", "plugin:event|unlisten", json{{"event", "tick"}, {"id", id}}));
  // This emit comes from the program, not from a page. The counts below are totals: `main` stays
  // at 1 from the first emit, while `private-1` goes from 1 to 2.
  app->emit("tick", nullptr);
  EXPECT_EQ(main_window->delivered_events().size(), 1u);
  EXPECT_EQ(other_window->delivered_events().size(), 2u);
}

TEST_F(EventGroupTest, EmitToReachesOneWindow) {
  value_of(app->call("main", "plugin:event|listen", json{{"event", "only"}}));
  value_of(app->call("private-1", "plugin:event|listen", json{{"event", "only"}}));
  value_of(app->call("main", "plugin:event|emit_to",
                     json{{"target", "private-1"}, {"event", "only"}, {"payload", "x"}}));
  // Both windows listen for this name, so the empty record of `main` is due to the target and not
  // to a missing listener.
  EXPECT_TRUE(main_window->delivered_events().empty());
  EXPECT_EQ(other_window->delivered_events().size(), 1u);
  ASSERT_EQ(app->emitted().size(), 1u);
  EXPECT_EQ(app->emitted()[0].target, "private-1");
  EXPECT_EQ(app->emitted()[0].payload, "x");
}

TEST_F(EventGroupTest, JsonTextReachesPagesAsWritten) {
  value_of(app->call("main", "plugin:event|listen", json{{"event", "record"}}));
  std::vector<json> in_process;
  app->listen("record", [&](const json& payload) { in_process.push_back(payload); });

  // The members are deliberately not in alphabetical order. `nlohmann::json` sorts object keys, so
  // parsing and dumping the text on the way would put `alpha` first and break the comparison of
  // texts below.
  constexpr std::string_view text = R"({"zeta":1,"alpha":[2,"b"],"mid":-3})";
  ASSERT_TRUE(app->emit_json_text("record", text));
  EXPECT_EQ(main_window->delivered_texts(),
            (std::vector<std::pair<std::string, std::string>>{{"record", std::string(text)}}));
  EXPECT_TRUE(other_window->delivered_texts().empty());
  EXPECT_EQ(in_process, (std::vector<json>{json::parse(text)}));

  // Nothing that is not one JSON value, and no bad name, goes anywhere.
  for (std::string_view bad : {"", "{\"a\":1", "{} {}", "{'a':1}"}) {
    EXPECT_EQ(app->emit_json_text("record", bad).error(), "event payload is not JSON") << bad;
  }
  // The payload `1` is valid JSON, so only the name can be the reason for this refusal.
  EXPECT_EQ(app->emit_json_text("bad name", "1").error(), invalid_event_name_text);
  // Both counts are still those of the one good emit.
  EXPECT_EQ(main_window->delivered_texts().size(), 1u);
  EXPECT_EQ(in_process.size(), 1u);
}

TEST_F(EventGroupTest, ANewDocumentStartsWithoutListeners) {
  value_of(app->call("main", "plugin:event|listen", json{{"event", "tick"}}));
  // The window and its label stay the same; only its address changes, and that alone has to drop
  // the listener.
  main_window->set_current_url("ombel-app://localhost/other.html");
  app->emit("tick", 1);
  EXPECT_TRUE(main_window->delivered_events().empty());
}

TEST_F(EventGroupTest, BadArguments) {
  struct Case {
    std::string command;
    json args;
    std::string text;
  };
  // The commands stand without the `plugin:event|` prefix, which the loop adds. The id `-1` shows
  // that ids are read as unsigned. The `emit_to` case gives neither target nor payload, and the
  // answer names the target.
  const std::vector<Case> cases = {
      {"listen", json::object(),
       "invalid args `event` for command `plugin:event|listen`: command plugin:event|listen "
       "missing required key event"},
      {"listen",
       {{"event", "no spaces"}},
       "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."},
      {"emit",
       {{"event", ""}},
       "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."},
      {"unlisten",
       {{"event", "tick"}},
       "invalid args `id` for command `plugin:event|unlisten`: command plugin:event|unlisten "
       "missing required key id"},
      {"unlisten",
       {{"event", "tick"}, {"id", -1}},
       "invalid args `id` for command `plugin:event|unlisten`: invalid value: integer `-1`, "
       "expected u64"},
      {"emit_to",
       {{"event", "tick"}},
       "invalid args `target` for command `plugin:event|emit_to`: command plugin:event|emit_to "
       "missing required key target"},
  };
  for (const auto& c : cases) {
    auto reply = app->call("main", "plugin:event|" + c.command, c.args);
    ASSERT_TRUE(reply.answered()) << c.command;
    EXPECT_EQ(reply.reply()->error(), c.text) << c.command;
  }
  EXPECT_TRUE(app->emitted().empty());
}

TEST_F(EventGroupTest, ListenWithoutAWebViewIsRefused) {
  // No window has the label `nowhere`. The handler is taken from the command table and run
  // directly, and `reply` stays behind to show the answer after `invoke` has been moved away.
  auto [invoke, reply] = app->make_invoke("nowhere", "plugin:event|listen", json{{"event", "x"}});
  event_command_group().commands.at("listen")(std::move(invoke));
  EXPECT_EQ(reply.reply()->error(), "the call has no web view to listen in");
}

TEST_F(EventGroupTest, ProgramEventNamesAreValid) {
  EXPECT_TRUE(is_valid_event_name("ombel://update-progress"));
  // Nobody listens for this name here, and the emit still succeeds.
  EXPECT_TRUE(app->emit("ombel://update-progress",
                        json{{"received", 300}, {"total", 1200}, {"percent", 25}}));
}

}  // namespace
}  // namespace framework
