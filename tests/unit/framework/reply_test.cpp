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
  auto [responder, watch] = make_reply_channel(sink.make());
  Responder copy = responder;
  EXPECT_FALSE(responder.answered());
  EXPECT_TRUE(responder.resolve(nlohmann::json{{"ok", 1}}));
  EXPECT_FALSE(copy.reject("late"));
  EXPECT_FALSE(watch.respond_if_unanswered(Reply(std::unexpect, "not found")));
  EXPECT_TRUE(copy.answered());
  ASSERT_EQ(sink.replies->size(), 1u);
  EXPECT_EQ(sink.replies->front().value(), (nlohmann::json{{"ok", 1}}));
}

TEST(ReplyChannel, WatchAnswersWhenNobodyDid) {
  Sink sink;
  {
    auto [responder, watch] = make_reply_channel(sink.make());
    { Responder dropped = std::move(responder); }
    EXPECT_TRUE(watch.respond_if_unanswered(Reply(std::unexpect, "Command x not found")));
  }
  ASSERT_EQ(sink.replies->size(), 1u);
  EXPECT_EQ(sink.replies->front().error(), "Command x not found");
}

TEST(ReplyChannel, DroppedUnansweredStillAnswersTheCancellationText) {
  Sink sink;
  { auto channel = make_reply_channel(sink.make()); }
  ASSERT_EQ(sink.replies->size(), 1u);
  EXPECT_EQ(sink.replies->front().error(), "task was cancelled");
}

}  // namespace
}  // namespace framework
