// The one-shot answer channel of a page command call.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace framework {

// Success carries a JSON value, failure a plain text; the page's promise
// resolves or rejects with it.
using Reply = std::expected<nlohmann::json, std::string>;
using ReplySink = std::move_only_function<void(Reply)>;

// The answer as a page receives it: {"ok": value} or {"err": text}, as JSON text.
std::string reply_envelope_text(const Reply& answer);

// The answer to a call that came as text: the value's JSON text, or "!" and the error's. No JSON
// text begins with "!", and the page reads a plain value without building an envelope object.
std::string reply_text(const Reply& answer);

class ReplyState;

// Held by whoever answers the call. Only the first answer is delivered.
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::shared_ptr<ReplyState> state);

  // False when the call was answered before (the value is then dropped).
  bool resolve(nlohmann::json value) const;
  bool reject(std::string text) const;
  bool respond(Reply reply) const;
  bool answered() const;

 private:
  std::shared_ptr<ReplyState> state_;
};

// A channel whose answers go to `sink` (called once, on the answering thread).
// When every holder lets go without an answer, the page still hears one:
// `task_cancelled_text`, the only way a taken call can go unanswered.
Responder make_reply_channel(ReplySink sink);

class ReplyState {
 public:
  explicit ReplyState(ReplySink sink);
  ~ReplyState();
  ReplyState(const ReplyState&) = delete;
  ReplyState& operator=(const ReplyState&) = delete;

  bool deliver(Reply reply);
  bool answered() const { return answered_.load(); }

 private:
  std::atomic<bool> answered_{false};
  ReplySink sink_;
};

}  // namespace framework
