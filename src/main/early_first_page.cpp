#include "src/main/early_first_page.h"

#include <system_error>
#include <utility>

namespace ombel {

EarlyFirstPage::EarlyFirstPage(Work work) : work_(std::move(work)) {}

void EarlyFirstPage::start() {
  if (thread_.joinable() || result_) return;
  try {
    thread_ = std::jthread([this] { result_.emplace(work_()); });
  } catch (const std::system_error&) {
    // Nothing is lost: the setup step does the work itself, as it would without this.
  }
}

FirstPageInputs EarlyFirstPage::take() {
  if (thread_.joinable()) thread_.join();
  if (!result_) result_.emplace(work_());
  return std::move(*result_);
}

}  // namespace ombel
