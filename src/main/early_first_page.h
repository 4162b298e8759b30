// The setup step's first-page inputs worked out ahead of it: the sign-in hand-off's D-Bus and
// network round trips and the installer-language lookup need no window, so start-up begins them
// on a thread of their own while the toolkit and the web engine start, and the setup step waits
// for the result where it would otherwise have run them.
#pragma once

#include <functional>
#include <optional>
#include <thread>

#include "src/main/setup.h"

namespace ombel {

class EarlyFirstPage {
 public:
  using Work = std::function<FirstPageInputs()>;

  explicit EarlyFirstPage(Work work);
  EarlyFirstPage(const EarlyFirstPage&) = delete;
  EarlyFirstPage& operator=(const EarlyFirstPage&) = delete;

  // Runs the work on a thread of its own. When no thread can be started, `take` runs it.
  void start();
  // Waits for the started work, or runs it here when it was never started. Once only.
  FirstPageInputs take();

 private:
  Work work_;
  std::optional<FirstPageInputs> result_;
  std::jthread thread_;
};

}  // namespace ombel
