/*
 * Turns answers into JSON text and hands each call's answer to its sink at most once. Copies of a
 * Responder share one ReplyState, whose deliver lets the first answer through and refuses the
 * rest. When the last holder goes unanswered, the destructor delivers the cancellation through the
 * same path.
 */
#include "framework/reply.h"

#include "framework/runtime.h"

namespace framework {

namespace {

std::string json_text(const nlohmann::json& value) {
  // With replace, invalid UTF-8 becomes U+FFFD; the default handler would throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string reply_envelope_text(const Reply& answer) {
  // Written out directly: a JSON object of one member needs no building.
  return (answer ? "{\"ok\":" + json_text(*answer) : "{\"err\":" + json_text(answer.error())) +
         "}";
}

std::string reply_text(const Reply& answer) {
  if (!answer) return "!" + json_text(answer.error());
  // The answer of most commands; no serializer needed for it.
  if (answer->is_null()) return "null";
  return json_text(*answer);
}

ReplyState::ReplyState(ReplySink sink) : sink_(std::move(sink)) {}

ReplyState::~ReplyState() { deliver(Reply(std::unexpect, std::string(task_cancelled_text))); }

bool ReplyState::deliver(Reply reply) {
  // exchange sets the flag and reads its old value in one step, so of two threads answering
  // together only one goes on.
  if (answered_.exchange(true)) return false;
  if (sink_) {
    // Moved to a local so that what the sink owns is released here, not when the last Responder
    // goes.
    auto sink = std::move(sink_);
    sink(std::move(reply));
  }
  return true;
}

Responder::Responder(std::shared_ptr<ReplyState> state) : state_(std::move(state)) {}

bool Responder::resolve(nlohmann::json value) const { return respond(Reply(std::move(value))); }

bool Responder::reject(std::string text) const {
  return respond(Reply(std::unexpect, std::move(text)));
}

bool Responder::respond(Reply reply) const { return state_ && state_->deliver(std::move(reply)); }

// An empty Responder counts as answered, since it has nobody to answer.
bool Responder::answered() const { return !state_ || state_->answered(); }

Responder make_reply_channel(ReplySink sink) {
  return Responder(std::make_shared<ReplyState>(std::move(sink)));
}

}  // namespace framework
