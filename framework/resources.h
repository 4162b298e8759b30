// The app's resource table: objects a page holds by number (images, menus and
// their items) until it closes them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace framework {

using ResourceId = std::uint32_t;

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  // Ids start at 1 and are never given out twice.
  ResourceId add(std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> get(ResourceId id) const;
  // Null when there is no such id or it holds another kind of resource.
  template <class T>
  std::shared_ptr<T> get_as(ResourceId id) const {
    return std::dynamic_pointer_cast<T>(get(id));
  }
  // The id of a resource already in the table.
  std::optional<ResourceId> id_of(const Resource* resource) const;
  // Its id when it is in the table, else a new one.
  ResourceId id_or_add(std::shared_ptr<Resource> resource);
  // False when the id was not there. The resource lives on while others
  // (a menu holding an item) still refer to it.
  bool close(ResourceId id);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  ResourceId next_id_ = 1;
  std::map<ResourceId, std::shared_ptr<Resource>> resources_;
};

}  // namespace framework
