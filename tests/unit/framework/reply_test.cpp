#include "framework/reply.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

struct Sink {
  std::shared_ptr<std::vector<Reply>> replies = std::make_shared<std::vector<Reply>>();
  ReplySink make() {
    return [replies = replies](Reply reply) { replies->push_back(std::move(reply)); };
  }
};

TEST(ReplyChannel, AnswersExactlyOnce) {
  Sink sink;
  Responder responder = make_reply_channel(sink.make());
  Responder copy = responder;
  EXPECT_FALSE(responder.answered());
  EXPECT_TRUE(responder.resolve(nlohmann::json{{"ok", 1}}));
  EXPECT_FALSE(copy.reject("late"));
  EXPECT_FALSE(responder.respond(Reply(std::unexpect, "not found")));
  EXPECT_TRUE(copy.answered());
  ASSERT_EQ(sink.replies->size(), 1u);
  EXPECT_EQ(sink.replies->front().value(), (nlohmann::json{{"ok", 1}}));
}

TEST(ReplyChannel, DroppedUnansweredStillAnswersTheCancellationText) {
  Sink sink;
  { auto channel = make_reply_channel(sink.make()); }
  ASSERT_EQ(sink.replies->size(), 1u);
  EXPECT_EQ(sink.replies->front().error(), "task was cancelled");
}

// Both answer forms for the same answers: the envelope (object and fetch calls) and the text
// form (text calls), where only an error begins with "!".
TEST(ReplyText, BothFormsOfAnAnswer) {
  struct Case {
    Reply answer;
    const char* envelope;
    const char* text;
  };
  const Case cases[] = {
      {Reply(nullptr), R"({"ok":null})", "null"},
      {Reply(nlohmann::json{{"a", {1, 2}}}), R"({"ok":{"a":[1,2]}})", R"({"a":[1,2]})"},
      {Reply(nlohmann::json("!not an error")), R"({"ok":"!not an error"})", R"("!not an error")"},
      {Reply(std::unexpect, "Command x not \"found\""), R"({"err":"Command x not \"found\""})",
       R"(!"Command x not \"found\"")"},
      // Bytes that are not UTF-8 cannot stop the answer.
      {Reply(std::unexpect, "bad \xff byte"), "{\"err\":\"bad \xef\xbf\xbd byte\"}",
       "!\"bad \xef\xbf\xbd byte\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reply_envelope_text(c.answer), c.envelope);
    EXPECT_EQ(reply_text(c.answer), c.text);
  }
}

}  // namespace
}  // namespace framework
