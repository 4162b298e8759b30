// A web view's committed top-level page, as the framework saw it commit: what page calls
// are judged by.
#pragma once

#include <string>
#include <string_view>

namespace framework {

struct CommittedPage {
  CommittedPage() = default;
  CommittedPage(bool local_page, std::string_view top_address)
      : local(local_page), address(top_address) {}

  bool local = false;     // served by the app itself on the local scheme
  std::string address{};  // the committed top-level address
};

}  // namespace framework
