#include "framework/args.h"

#include <gtest/gtest.h>

#include "framework/testing/fake_app.h"

namespace framework {
namespace {

using nlohmann::json;

struct ArgCase {
  const char* name;
  json args;
  std::string expected;  // "" = read fine
};

class ArgReaderTest : public ::testing::Test {
 protected:
  std::shared_ptr<testing::FakeApp> app = testing::FakeApp::create();
  void SetUp() override { app->add_window("main", "https://app.example/"); }

  Invoke invoke(std::string command, InvokeBody body) {
    return app->make_invoke("main", std::move(command), std::move(body)).first;
  }
};

template <class T>
std::string error_of(const Arg<T>& arg) {
  return arg ? std::string() : arg.error();
}

TEST_F(ArgReaderTest, RequiredStringTexts) {
  const std::vector<ArgCase> cases = {
      {"present", {{"text", "hi"}}, ""},
      {"missing", json::object(),
       "invalid args `text` for command `tts_speak`: command tts_speak missing required key text"},
      {"null",
       {{"text", nullptr}},
       "invalid args `text` for command `tts_speak`: invalid type: null, expected a string"},
      {"number",
       {{"text", 5}},
       "invalid args `text` for command `tts_speak`: invalid type: integer `5`, expected a string"},
      {"negative",
       {{"text", -5}},
       "invalid args `text` for command `tts_speak`: invalid type: integer `-5`, expected a "
       "string"},
      {"bool",
       {{"text", true}},
       "invalid args `text` for command `tts_speak`: invalid type: boolean `true`, expected a "
       "string"},
      {"array",
       {{"text", json::array({1})}},
       "invalid args `text` for command `tts_speak`: invalid type: sequence, expected a string"},
      {"object",
       {{"text", json::object()}},
       "invalid args `text` for command `tts_speak`: invalid type: map, expected a string"},
      {"not an object", json::array(),
       "invalid args `text` for command `tts_speak`: command tts_speak missing required key text"},
  };
  for (const auto& c : cases) {
    auto call = invoke("tts_speak", c.args);
    EXPECT_EQ(error_of(ArgReader(call).required_string("text")), c.expected) << c.name;
    // Taking the text reads it the same way, and leaves a call it refuses as it was.
    EXPECT_EQ(error_of(take_required_string(call, "text")), c.expected) << c.name;
    if (!c.expected.empty()) {
      EXPECT_EQ(*call.json(), c.args) << c.name;
    }
  }
  auto call = invoke("tts_speak", json{{"text", "hi"}, {"other", 1}});
  EXPECT_EQ(ArgReader(call).required_string("text").value(), "hi");
}

TEST_F(ArgReaderTest, TakenTextKeepsItsMemory) {
  std::string chunk(1 << 21, 'A');
  const char* const memory = chunk.data();
  auto call = invoke("ombel_update_chunk", json{{"data", std::move(chunk)}});
  ASSERT_EQ((*call.json())["data"].get_ref<const std::string&>().data(), memory);
  auto taken = take_required_string(call, "data");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->size(), std::size_t{1} << 21);
  EXPECT_EQ(taken->data(), memory);  // moved, not copied
  auto bytes = invoke("ombel_update_chunk", std::vector<std::uint8_t>{1, 2, 3});
  EXPECT_EQ(error_of(take_required_string(bytes, "data")),
            error_of(ArgReader(bytes).required_string("data")));
}

TEST_F(ArgReaderTest, OptionalNumberTexts) {
  const std::string prefix = "invalid args `rate` for command `tts_speak`: ";
  const std::vector<ArgCase> cases = {
      {"absent", json::object(), ""},
      {"null", {{"rate", nullptr}}, ""},
      {"whole", {{"rate", 2}}, ""},
      {"fraction", {{"rate", 1.5}}, ""},
      {"string", {{"rate", "x"}}, prefix + "invalid type: string \"x\", expected f32"},
      {"bool", {{"rate", false}}, prefix + "invalid type: boolean `false`, expected f32"},
  };
  for (const auto& c : cases) {
    auto call = invoke("tts_speak", c.args);
    EXPECT_EQ(error_of(ArgReader(call).optional_f32("rate")), c.expected) << c.name;
  }
  auto call = invoke("tts_speak", json{{"rate", 1.25}});
  EXPECT_EQ(ArgReader(call).optional_f32("rate").value(), 1.25f);
  auto wide = invoke("ombel_window_ctl", json{{"width", "800"}});
  EXPECT_EQ(error_of(ArgReader(wide).optional_f64("width")),
            "invalid args `width` for command `ombel_window_ctl`: invalid type: string "
            "\"800\", expected f64");
  auto whole = invoke("ombel_window_ctl", json{{"width", 800}});
  EXPECT_EQ(ArgReader(whole).optional_f64("width").value(), 800.0);
}

TEST_F(ArgReaderTest, OptionalUnsignedRefusesNegativeAndFractional) {
  const std::string prefix = "invalid args `total` for command `ombel_update_begin`: ";
  const std::vector<ArgCase> cases = {
      {"absent", json::object(), ""},
      {"null", {{"total", nullptr}}, ""},
      {"zero", {{"total", 0}}, ""},
      {"largest", {{"total", 18446744073709551615ull}}, ""},
      {"negative", {{"total", -1}}, prefix + "invalid value: integer `-1`, expected u64"},
      {"fraction", {{"total", 1.5}}, prefix + "invalid type: floating point `1.5`, expected u64"},
      {"whole float",
       {{"total", 2.0}},
       prefix + "invalid type: floating point `2.0`, expected u64"},
      {"string", {{"total", "5"}}, prefix + "invalid type: string \"5\", expected u64"},
  };
  for (const auto& c : cases) {
    auto call = invoke("ombel_update_begin", c.args);
    EXPECT_EQ(error_of(ArgReader(call).optional_u64("total")), c.expected) << c.name;
  }
  auto call = invoke("ombel_update_begin", json{{"total", 1200}});
  EXPECT_EQ(ArgReader(call).optional_u64("total").value(), 1200u);
}

TEST_F(ArgReaderTest, OptionalStringAbsentNullAndWrongKind) {
  auto absent = invoke("ombel_open_window", json::object());
  EXPECT_EQ(ArgReader(absent).optional_string("label").value(), std::nullopt);
  auto null = invoke("ombel_open_window", json{{"label", nullptr}});
  EXPECT_EQ(ArgReader(null).optional_string("label").value(), std::nullopt);
  auto empty = invoke("ombel_open_window", json{{"label", ""}});
  EXPECT_EQ(ArgReader(empty).optional_string("label").value(), std::optional<std::string>(""));
  auto wrong = invoke("ombel_open_window", json{{"label", 7}});
  EXPECT_EQ(error_of(ArgReader(wrong).optional_string("label")),
            "invalid args `label` for command `ombel_open_window`: invalid type: integer `7`, "
            "expected a string");
}

TEST_F(ArgReaderTest, BytesPayloadRefusesEveryJsonKey) {
  auto call = invoke("ombel_update_chunk", std::vector<std::uint8_t>{1, 2, 3});
  ArgReader args(call);
  const std::string text =
      "invalid args `data` for command `ombel_update_chunk`: command ombel_update_chunk expected "
      "a value for key data but the IPC call used a bytes payload";
  EXPECT_EQ(error_of(args.required_string("data")), text);
  EXPECT_EQ(error_of(args.optional_string("data")), text);
  EXPECT_EQ(error_of(args.optional_u64("data")), text);
  // Parameters that never come from the page still read.
  EXPECT_TRUE(args.window());
  EXPECT_TRUE(args.app());
}

struct Slot {
  int value = 0;
};

TEST_F(ArgReaderTest, StateMustBeRegistered) {
  auto call = invoke("ombel_update_begin", json::object());
  EXPECT_EQ(error_of(ArgReader(call).state<Slot>("slot")),
            "state not managed for field `slot` on command `ombel_update_begin`; it must be put "
            "in the application state before the command runs");
  ASSERT_TRUE(app->manage<Slot>(Slot{7}));
  EXPECT_FALSE(app->manage<Slot>(Slot{8}));
  EXPECT_EQ(ArgReader(call).state<Slot>("slot").value()->value, 7);
}

TEST(ArgText, QuotesWithTheReadersEscapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"x", "\"x\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\t\n\r", "\"\\t\\n\\r\""},
      {std::string("\0", 1), "\"\\0\""},
      {"\x7f", "\"\\u{7f}\""},
      {"\xe2\x80\x8b", "\"\\u{200b}\""},       // zero width space, Cf
      {"a\xcc\x81", "\"a\\u{301}\""},          // combining acute, Grapheme_Extend
      {"\xc2\xa0", "\"\\u{a0}\""},             // no-break space, Zs
      {"\xe2\x80\xa8", "\"\\u{2028}\""},       // line separator
      {"' </ \xd8\xb3", "\"' </ \xd8\xb3\""},  // printable stays
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(arg_text::quote_text(text), quoted) << text;
}

TEST(ArgText, FloatsPrintWithoutExponent) {
  const std::vector<std::pair<double, std::string>> cases = {
      {1.5, "1.5"},         {2.0, "2.0"},        {-0.25, "-0.25"},
      {0.1, "0.1"},         {1e-7, "0.0000001"}, {1e21, "1000000000000000000000.0"},
      {123.456, "123.456"}, {-3.0, "-3.0"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(arg_text::float_text(value), text) << value;
}

}  // namespace
}  // namespace framework
