/*
 * Checks event names and keeps two listener tables, each behind its own mutex: one holds callbacks
 * to run inside the process, the other only records which events a page listens to. Both hand out
 * ids counting up from 1, which callers keep to remove a listener later.
 */
#include "framework/events.h"

#include <algorithm>

namespace framework {

bool is_valid_event_name(std::string_view event) {
  // The empty check is needed because all_of is true for an empty range.
  return !event.empty() && std::ranges::all_of(event, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

Status check_event_name(std::string_view event) {
  if (is_valid_event_name(event)) return {};
  return std::unexpected(std::string(invalid_event_name_text));
}

std::uint64_t ListenerRegistry::listen(std::string_view event, Handler handler) {
  std::lock_guard lock(mutex_);
  const auto id = next_id_++;
  entries_.emplace(id, Entry{std::string(event), std::make_shared<Handler>(std::move(handler))});
  return id;
}

void ListenerRegistry::unlisten(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  entries_.erase(id);
}

void ListenerRegistry::emit(std::string_view event, const nlohmann::json& payload) const {
  // Handlers are copied out first, so they may call listen or unlisten without deadlocking on the
  // mutex. One removed meanwhile stays alive and still runs this time.
  std::vector<std::shared_ptr<Handler>> handlers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : entries_) {
      if (entry.event == event) handlers.push_back(entry.handler);
    }
  }
  for (const auto& handler : handlers) (*handler)(payload);
}

std::uint64_t PageListeners::add(std::string_view event) {
  std::lock_guard lock(mutex_);
  const auto id = next_id_++;
  ids_.emplace(std::string(event), id);
  return id;
}

bool PageListeners::remove(std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  // The id must be registered under this very event; otherwise nothing is removed.
  auto [first, last] = ids_.equal_range(event);
  for (auto it = first; it != last; ++it) {
    if (it->second == id) {
      ids_.erase(it);
      return true;
    }
  }
  return false;
}

bool PageListeners::has(std::string_view event) const {
  std::lock_guard lock(mutex_);
  return ids_.find(event) != ids_.end();
}

void PageListeners::clear() {
  std::lock_guard lock(mutex_);
  // The id counter runs on, so an id from before the clear cannot remove a newer listener.
  ids_.clear();
}

}  // namespace framework
