#include "src/main/setup.h"

#include <gtest/gtest.h>

#include "bridge/bridge_script.h"
#include "framework/labels.h"
#include "framework/testing/fake_app.h"
#include "src/main/downloads/download_slots.h"
#include "src/main/startup/start_address.h"
#include "tests/fakes/fake_programs.h"
#include "tests/support/test_env.h"

namespace {

using framework::WindowUrl;
using framework::testing::FakeApp;
using ombel::downloads::PulvikSlot;
using ombel::downloads::UpdateSlot;
using ombel::startup::PANEL_URL;

const ombel::startup::BootLanguageSource this_build{"io.ombel.desktop.timezone", std::nullopt,
                                                    "Ombel-timezone"};

std::string reg_answer(std::string_view id) {
  return "\r\nHKEY_CURRENT_USER\\Software\\ombel\\Ombel-timezone\r\n"
         "    Installer Language    REG_SZ    " +
         std::string(id) + "\r\n\r\n";
}

class SetupStep : public ::testing::Test {
 protected:
  // Shared sign-in off: the hand-off and the watcher need the keyring and the sign-in
  // service, and have suites of their own.
  void SetUp() override {
    test_env::set("OMBEL_SHARED_SIGNIN", "0");
    fakes.install("reg");
    fakes.put_first_on_path();
  }
  void TearDown() override { test_env::unset("OMBEL_SHARED_SIGNIN"); }

  // Runs the setup step once in a fresh app; gives the app and what it logged.
  std::pair<std::shared_ptr<FakeApp>, std::string> run(const ombel::SetupArgs& args,
                                                       std::string existing_window = "") {
    framework::AppBuilder builder;
    builder.setup([args](const framework::AppHandle& app) {
      return ombel::setup_app(app, args, this_build);
    });
    auto app = FakeApp::create(std::move(builder));
    if (!existing_window.empty()) app->add_window(existing_window, "about:blank");
    ::testing::internal::CaptureStderr();
    app->run();
    return {app, ::testing::internal::GetCapturedStderr()};
  }

  fakes::FakePrograms fakes;
};

TEST_F(SetupStep, BuildsTheMainWindowWithSlotsPageGlobalsAndBridge) {
  fakes.answer("reg", {.out = reg_answer("1065")});
  const std::string start(ombel::startup::PANEL_URL);
  auto [app, log] = run({.title = "World Clock", .start_url = start});

  ASSERT_FALSE(app->setup_error()) << *app->setup_error();
  EXPECT_EQ(log, "[ombel-signin] start: off\n");
  EXPECT_TRUE(app->state<UpdateSlot>());
  EXPECT_TRUE(app->state<PulvikSlot>());

  auto window = app->fake_window("main");
  ASSERT_TRUE(window);
  const framework::WindowSettings& s = window->settings();
  EXPECT_EQ(s.url.kind, WindowUrl::Kind::external);
  EXPECT_EQ(s.url.value, start);
  EXPECT_EQ(s.title, "World Clock");
  EXPECT_EQ(s.inner_size, (framework::LogicalSize{1280, 800}));
  EXPECT_EQ(s.min_inner_size, (framework::LogicalSize{480, 360}));
  EXPECT_TRUE(s.maximized);
  EXPECT_TRUE(s.visible);
  EXPECT_TRUE(s.focused);
  EXPECT_TRUE(s.decorations);
  EXPECT_FALSE(s.drag_drop);
  EXPECT_FALSE(s.icon);  // the app's default icon
  EXPECT_EQ(s.init_script_frames, framework::ScriptFrames::main_frame_only);
  // The offline page hook judges every navigation, in place of the engine's error page.
  EXPECT_EQ(window->native().navigation_handlers(), 1u);
  EXPECT_EQ(window->native().builtin_error_page_enabled(), false);
  EXPECT_EQ(s.init_script, "window.__OB_PANEL_URL=\"" + start +
                               "\";\nwindow.__OB_BOOT_LANG=\"fa\";\n" +
                               std::string(bridge::bridge_script()));

  auto calls = fakes.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args,
            (std::vector<std::string>{"query", "HKCU\\Software\\ombel\\Ombel-timezone", "/v",
                                      "Installer Language"}));
}

TEST_F(SetupStep, OnlyAnAddressBeginningWithHttpIsOpenedOnTheWeb) {
  struct Case {
    std::string start;
    WindowUrl::Kind kind;
    std::string opened;
  } cases[] = {
      {"https://app.ombel.ir:8443/a?b=1#c", WindowUrl::Kind::external,
       "https://app.ombel.ir:8443/a?b=1#c"},
      {"https://APP.ombel.ir/x", WindowUrl::Kind::external, "https://app.ombel.ir/x"},
      {"HTTPS://APP.OMBEL.IR/app/timezone", WindowUrl::Kind::local, "index.html"},
      {" https://app.ombel.ir/app/timezone", WindowUrl::Kind::local, "index.html"},
  };
  for (const auto& c : cases) {
    auto [app, log] = run({.title = "World Clock", .start_url = c.start});
    auto window = app->fake_window("main");
    ASSERT_TRUE(window) << c.start;
    EXPECT_EQ(window->settings().url.kind, c.kind) << c.start;
    EXPECT_EQ(window->settings().url.value, c.opened) << c.start;
    // Only a start address beginning with "http" gets the offline page.
    EXPECT_EQ(window->native().navigation_handlers(), c.kind == WindowUrl::Kind::external ? 1u : 0u)
        << c.start;
    // The page global keeps the address exactly as typed.
    EXPECT_TRUE(
        window->settings().init_script.starts_with("window.__OB_PANEL_URL=\"" + c.start + "\";\n"))
        << c.start;
  }
}

TEST_F(SetupStep, NoRecordedLanguageLeavesTheGlobalEmpty) {
  auto [app, log] =
      run({.title = "ساعتِ جهانی", .start_url = std::string(ombel::startup::PANEL_URL)});
  auto window = app->fake_window("main");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->settings().title, "ساعتِ جهانی");
  EXPECT_NE(window->settings().init_script.find("\nwindow.__OB_BOOT_LANG=\"\";\n"),
            std::string::npos);
}

TEST_F(SetupStep, AMainWindowThatCannotBeBuiltFailsTheStep) {
  auto [app, log] =
      run({.title = "World Clock", .start_url = std::string(ombel::startup::PANEL_URL)}, "main");
  EXPECT_EQ(app->setup_error(), "Failed to setup app: " + framework::label_taken_text("main"));
}

TEST(InitScript, ValuesAreWrittenAsScriptLiterals) {
  EXPECT_EQ(ombel::main_window_init_script("https://app.ombel.ir/a\"b\\c\u0301</script>", "", "B"),
            "window.__OB_PANEL_URL=\"https://app.ombel.ir/a\\\"b\\\\c\\u{301}</script>\";\n"
            "window.__OB_BOOT_LANG=\"\";\nB");
}

TEST(WindowAddress, AnHttpAddressThatDoesNotParseIsFatal) {
  EXPECT_DEATH(ombel::window_address("http://[::1"), "^invalid start address: ");
  EXPECT_EQ(ombel::window_address("index").value, "index.html");
}

}  // namespace
