#include "src/main/command_table.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <vector>

#include "framework/local_scheme.h"
#include "src/main/startup/start_address.h"
#include "tests/fakes/fake_programs.h"
#include "tests/unit/downloads/temp_folder.h"
#include "tests/unit/startup/program_app.h"

namespace {

using nlohmann::json;
using ombel::startup::PANEL_URL;
using shell_test::answer_of;
using shell_test::error_of;
using shell_test::program_app;

const std::string panel(ombel::startup::PANEL_URL);

TEST(CommandTable, NamesAreMatchedWholeAndExactly) {
  auto app = program_app();
  app->add_window("main", panel);
  struct Case {
    std::string name;
    std::string answer;
  } cases[] = {
      // Admitted by the capability, handled by nobody.
      {"oret_set_options", "Command oret_set_options not found"},
      {"oret_devtools", "Command oret_devtools not found"},
      {"oret_private_window", "Command oret_private_window not found"},
      // Outside the capability: refused before the table is consulted.
      {"Ombel_app_ready", "Command Ombel_app_ready not allowed by ACL"},
      {"ombel_app_ready ", "Command ombel_app_ready  not allowed by ACL"},
      {"ombel_app", "Command ombel_app not allowed by ACL"},
      {"", "Command  not allowed by ACL"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(app->call("main", c.name)), c.answer) << c.name;

  // The table itself declines near misses, whatever admission would say.
  for (std::string name : {"OMBEL_APP_READY", "ombel_app_ready ", " ombel_app_ready",
                           "ombel_app_read", "ombel_app_ready\n", "oret_set_options"}) {
    auto [invoke, reply] = app->make_invoke("main", name);
    EXPECT_FALSE(ombel::handle_invoke(invoke)) << name;
  }
}

TEST(CommandTable, EveryRowIsAKeyTheCapabilityGrantsOnce) {
  const auto& allowed = shell_test::program_context()->authority.allowed_commands();
  std::set<std::string_view> seen;
  for (const ombel::CommandRow& row : ombel::command_table()) {
    EXPECT_TRUE(allowed.contains(row.name)) << row.name;
    EXPECT_TRUE(seen.insert(row.name).second) << row.name;
    EXPECT_EQ(ombel::find_command(row.name), &row);
  }
}

TEST(CommandTable, SyncCommandsAnswerInsideTheCall) {
  auto app = program_app();
  auto window = app->add_window("main", panel);
  auto ready = app->call("main", "ombel_app_ready");
  ASSERT_TRUE(ready.answered());
  EXPECT_EQ(answer_of(ready), json(nullptr));

  auto shown = app->call("main", "ombel_gate_show", json{{"label", "other"}});
  ASSERT_TRUE(shown.answered());
  EXPECT_EQ(answer_of(shown), json(nullptr));
  EXPECT_EQ(window->operations(), std::vector<std::string>{"show"});

  window->set_current_url("https://www.ombel.ir/app/timezone");
  auto refused = app->call("main", "ombel_app_ready");
  ASSERT_TRUE(refused.answered());
  EXPECT_EQ(error_of(refused), "ready: not the application's own page");
}

TEST(CommandTable, GatesRefuseAdmittedPagesThatAreNotThePanel) {
  const std::string gate = "gate: not the application's own page";
  const std::string ready = "ready: not the application's own page";
  struct Case {
    std::string label;
    std::string url;
    std::string gate_answer;  // empty: null
    std::string ready_answer;
  } cases[] = {
      {"main", panel, "", ""},
      {"main", "https://www.ombel.ir/app/timezone", gate, ready},
      {"main", "https://deep.sub.ombel.ir/", gate, ready},
      {"main", framework::local_page_url("index.html"), gate, ready},
      {"private-1", panel, gate, ready},
      {"ombel-battle-2", panel, gate, ready},
      {"main", "http://app.ombel.ir/app/timezone", "Command ombel_gate_open not allowed by ACL",
       "Command ombel_app_ready not allowed by ACL"},
      {"main", "https://app.ombel.ir.evil.example/", "Command ombel_gate_open not allowed by ACL",
       "Command ombel_app_ready not allowed by ACL"},
      {"side", panel, "Command ombel_gate_open not allowed by ACL",
       "Command ombel_app_ready not allowed by ACL"},
  };
  for (const auto& c : cases) {
    auto app = program_app();
    app->add_window(c.label, c.url);
    const auto expect = [](const std::string& text) {
      return text.empty() ? framework::Reply(nullptr) : framework::Reply(std::unexpect, text);
    };
    EXPECT_EQ(answer_of(app->call(c.label, "ombel_gate_open")), expect(c.gate_answer)) << c.url;
    EXPECT_EQ(answer_of(app->call(c.label, "ombel_app_ready")), expect(c.ready_answer)) << c.url;
  }
}

class Parameters : public TempFolderTest {};

TEST_F(Parameters, ReadInTableOrderAndTheFirstFailureStopsTheCommand) {
  fakes::FakePrograms fakes;
  fakes.install("which");
  fakes.install("spd-say");
  fakes.put_first_on_path();
  auto app = program_app();
  app->add_window("main", panel);

  const std::string speak = "invalid args `text` for command `tts_speak`: ";
  const std::string rate = "invalid args `rate` for command `tts_speak`: ";
  const std::string total = "invalid args `total` for command `ombel_update_begin`: ";
  struct Case {
    std::string command;
    framework::InvokeBody body;
    std::string answer;
  } cases[] = {
      {"tts_speak", json::object(), speak + "command tts_speak missing required key text"},
      {"tts_speak", json{{"rate", "fast"}, {"lang", 1}},
       speak + "command tts_speak missing required key text"},
      {"tts_speak", json{{"text", 5}}, speak + "invalid type: integer `5`, expected a string"},
      {"tts_speak", json{{"text", "hi"}, {"lang", 1}, {"rate", "fast"}},
       "invalid args `lang` for command `tts_speak`: invalid type: integer `1`, expected a string"},
      {"tts_speak", json{{"text", "hi"}, {"rate", "fast"}},
       rate + "invalid type: string \"fast\", expected f32"},
      {"tts_speak", std::vector<std::uint8_t>{1, 2, 3},
       speak + "command tts_speak expected a value for key text but the IPC call used a bytes "
               "payload"},
      {"ombel_update_begin", json{{"filename", "setup.exe"}, {"total", -1}},
       total + "invalid value: integer `-1`, expected u64"},
      {"ombel_update_begin", json{{"filename", "setup.exe"}, {"total", 1.5}},
       total + "invalid type: floating point `1.5`, expected u64"},
      {"ombel_update_begin", json{{"total", "x"}},
       "invalid args `filename` for command `ombel_update_begin`: command ombel_update_begin "
       "missing required key filename"},
      {"ombel_open_app_window", json::object(),
       "invalid args `url` for command `ombel_open_app_window`: command ombel_open_app_window "
       "missing required key url"},
      {"ombel_window_ctl", json{{"op", "size"}, {"width", "wide"}},
       "invalid args `width` for command `ombel_window_ctl`: invalid type: string \"wide\", "
       "expected f64"},
      {"ombel_pulvik_launch", json{{"path", nullptr}},
       "invalid args `path` for command `ombel_pulvik_launch`: invalid type: null, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(app->call("main", c.command, c.body)), c.answer) << c.command;
  }
  // No body ran: no speech process, no download file.
  EXPECT_TRUE(fakes.calls().empty());
  EXPECT_FALSE(std::filesystem::exists(private_root() / "ombel-update"));
}

TEST_F(Parameters, SlotsComeFromTheAppStateNeverFromThePage) {
  auto bare = program_app(/*with_slots=*/false);
  bare->add_window("main", panel);
  EXPECT_EQ(error_of(bare->call("main", "ombel_update_chunk", json{{"slot", "x"}})),
            "state not managed for field `slot` on command `ombel_update_chunk`; it must be put "
            "in the application state before the command runs");

  auto app = program_app();
  app->add_window("main", panel);
  const auto own = private_root() / "ombel-pulvik" / "a.exe";
  const auto other = root() / "keep.exe";
  write_file(other, "x");
  EXPECT_EQ(answer_of(app->call("main", "ombel_pulvik_begin", json{{"filename", "a.exe"}})),
            json(own.string()));
  // The slot the page names is ignored: the app's own download is the one dropped.
  EXPECT_EQ(answer_of(app->call("main", "ombel_pulvik_cancel",
                                json{{"slot", {{"path", other.string()}}}})),
            json(nullptr));
  EXPECT_FALSE(std::filesystem::exists(own));
  EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(Parameters, UpdateChunkEmitsItsProgressToThePages) {
  auto app = program_app();
  auto window = app->add_window("main", panel);
  window->add_page_listener("ombel://update-progress");

  auto begun = answer_of(app->call("main", "ombel_update_begin",
                                   json{{"filename", "setup.exe"}, {"total", 4}, {"extra", 1}}));
  ASSERT_TRUE(begun) << begun.error();
  EXPECT_EQ(*begun, (private_root() / "ombel-update" / "setup.exe").string());
  auto chunk = answer_of(app->call("main", "ombel_update_chunk", json{{"data", "AAECAw=="}}));
  ASSERT_TRUE(chunk) << chunk.error();
  EXPECT_EQ(*chunk, json(4));

  const json progress = {{"received", 4}, {"total", 4}, {"percent", 100}};
  auto emitted = app->emitted();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].event, "ombel://update-progress");
  EXPECT_EQ(emitted[0].payload, progress);
  EXPECT_EQ(window->delivered_texts(),
            (std::vector<std::pair<std::string, std::string>>{
                {"ombel://update-progress", R"({"received":4,"total":4,"percent":100})"}}));
}

// Holds every worker of the app's runtime until released.
class BusyWorkers {
 public:
  BusyWorkers(framework::Runtime& runtime, int workers) {
    for (int i = 0; i < workers; ++i) {
      runtime.spawn([gate = gate_]() { gate.wait(); });
    }
  }
  ~BusyWorkers() { release(); }
  void release() {
    if (!released_) release_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> gate_ = release_.get_future().share();
  bool released_ = false;
};

TEST(Tasks, ParametersAreReadWhenTheTaskRunsNotWhenTheCallArrives) {
  auto app = program_app();
  app->add_window("main", panel);
  BusyWorkers busy(app->runtime(), 4);  // the test double's worker count
  auto reply = app->call("main", "ombel_rd_set_password");
  EXPECT_FALSE(reply.answered());
  busy.release();
  EXPECT_EQ(error_of(reply),
            "invalid args `password` for command `ombel_rd_set_password`: command "
            "ombel_rd_set_password missing required key password");
}

TEST(Tasks, BlockingTasksAnswerThroughTheirChannel) {
  auto app = program_app();
  app->add_window("main", panel);
  for (std::string command :
       {"ombel_rd_info", "ombel_rd_start", "ombel_rd_new_password", "ombel_rd_set_password"}) {
    EXPECT_EQ(error_of(app->call("main", command, json{{"password", "x"}})),
              "not the remote-desktop app")
        << command;
  }
}

TEST(Tasks, PooledBodiesLeaveTheWorkersFree) {
  fakes::FakePrograms fakes;
  fakes.install("powershell");
  fakes.answer("powershell", {.out = "[]", .delay_seconds = 3});
  fakes.put_first_on_path();
  auto app = program_app();
  app->add_window("main", panel);

  // As many pooled calls as there are workers, each waiting for PowerShell.
  std::vector<framework::testing::CapturedReply> lists;
  for (int i = 0; i < 4; ++i) lists.push_back(app->call("main", "ombel_pulvik_installed"));
  fakes.wait_for_calls(4);
  // A task still finds a worker while every list waits.
  auto task = app->call("main", "ombel_rd_info");
  EXPECT_EQ(error_of(task), "not the remote-desktop app");
  for (const auto& list : lists) EXPECT_FALSE(list.answered());
  for (const auto& list : lists) EXPECT_EQ(answer_of(list), json::array());
}

TEST(Tasks, ARuntimeThatIsGoneAnswersItsCancellation) {
  auto app = program_app();
  app->add_window("main", panel);
  app->runtime().shutdown();
  for (std::string command : {"ombel_rd_info", "ombel_pulvik_installed"}) {
    EXPECT_EQ(error_of(app->call("main", command)), framework::task_cancelled_text) << command;
  }
}

}  // namespace
