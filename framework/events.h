// Event names and the bookkeeping of listeners, shared by every backend.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "framework/status.h"

namespace framework {

inline constexpr std::string_view invalid_event_name_text =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

inline constexpr std::string_view payload_not_json_text = "event payload is not JSON";

// Non-empty, of ASCII letters, digits, "-", "/", ":" and "_" only
// ("ombel://update-progress").
bool is_valid_event_name(std::string_view event);
Status check_event_name(std::string_view event);

// Listeners inside the process.
class ListenerRegistry {
 public:
  using Handler = std::function<void(const nlohmann::json&)>;
  std::uint64_t listen(std::string_view event, Handler handler);
  void unlisten(std::uint64_t id);
  // Calls every handler of `event`, outside the lock, in registration order.
  void emit(std::string_view event, const nlohmann::json& payload) const;

 private:
  struct Entry {
    std::string event;
    std::shared_ptr<Handler> handler;
  };
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Entry> entries_;
};

// The event listeners of one page document. A new document starts with none.
class PageListeners {
 public:
  std::uint64_t add(std::string_view event);
  bool remove(std::string_view event, std::uint64_t id);
  bool has(std::string_view event) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::multimap<std::string, std::uint64_t, std::less<>> ids_;
};

}  // namespace framework
