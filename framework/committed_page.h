// A web view's committed top-level page, as the framework saw it commit: what page calls
// are judged by, and what admission matches against.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "weburl/url.h"

namespace framework {

struct CommittedPage {
  CommittedPage() = default;
  // A page of another site has its address parsed here, once: every call it makes is judged
  // by the same parse. One that does not parse has no `url`, and no grant admits it.
  CommittedPage(bool local_page, std::string_view top_address)
      : local(local_page), address(top_address) {
    if (!local) {
      if (auto parsed = weburl::parse(address)) url = std::move(*parsed);
    }
  }

  bool local = false;     // served by the app itself on the local scheme
  std::string address{};  // the committed top-level address
  std::optional<weburl::Url> url{};  // the parsed address of a page that is not local
};

}  // namespace framework
