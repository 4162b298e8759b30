// The shared sign-in's log: one line on standard error per message.
#pragma once

#include <functional>
#include <string_view>

namespace signin {

// Writes "[ombel-signin] " + message + a line end, as one write.
void signin_log(std::string_view message);

// Lets a test see each message at the moment it is logged, before the line is written, so it
// can check what held at that moment. Only one tap at a time; the destructor removes it.
class SigninLogTap {
 public:
  explicit SigninLogTap(std::function<void(std::string_view message)> tap);
  ~SigninLogTap();
  SigninLogTap(const SigninLogTap&) = delete;
  SigninLogTap& operator=(const SigninLogTap&) = delete;
};

}  // namespace signin
