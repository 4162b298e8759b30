/*
 * Keeps shared objects in a map under rising ids, with one mutex held for each access. Lookups by
 * object compare addresses and walk the whole map.
 */
#include "framework/resources.h"

namespace framework {

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  const ResourceId id = next_id_++;
  resources_.emplace(id, std::move(resource));
  return id;
}

std::shared_ptr<Resource> ResourceTable::get(ResourceId id) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(id);
  return it == resources_.end() ? nullptr : it->second;
}

std::optional<ResourceId> ResourceTable::id_of(const Resource* resource) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, held] : resources_) {
    if (held.get() == resource) return id;
  }
  return std::nullopt;
}

// Search and insertion share one lock, so two threads offering the same object get one id. It
// cannot call add for this, because std::mutex must not be locked twice by one thread.
ResourceId ResourceTable::id_or_add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  for (const auto& [id, held] : resources_) {
    if (held == resource) return id;
  }
  const ResourceId id = next_id_++;
  resources_.emplace(id, std::move(resource));
  return id;
}

bool ResourceTable::close(ResourceId id) {
  // Declared before the lock, hence destroyed after it: a resource's destructor may use the table
  // without deadlock.
  std::shared_ptr<Resource> dropped;  // let go outside the lock
  std::lock_guard lock(mutex_);
  auto it = resources_.find(id);
  if (it == resources_.end()) return false;
  dropped = std::move(it->second);
  resources_.erase(it);
  return true;
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return resources_.size();
}

}  // namespace framework
