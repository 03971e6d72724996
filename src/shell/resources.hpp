#pragma once
// The page's resources: objects that a plugin hands to a page under a
// numeric id (an offered update, with the installer it downloaded) and that
// live until the page closes the id ("plugin:resources|close") or the
// application ends. A task that still works on a closed resource keeps it
// alive until it is done; the resource goes with the last holder.
//
// Threads: any. The table's mutex guards the map and the next id only; it is
// never held while a resource is destroyed, since a resource's destructor
// may take locks of its own.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tarvo::shell {

using ResourceId = std::uint32_t;

class Resource {
  public:
    virtual ~Resource() = default;
};

class ResourceTable {
  public:
    ResourceTable() = default;
    ResourceTable(const ResourceTable&) = delete;
    ResourceTable& operator=(const ResourceTable&) = delete;

    // Answers the new resource's id; ids are never 0 and not reused while
    // their resource is in the table.
    ResourceId add(std::shared_ptr<Resource> resource);

    // The resource of `id` when it is still open and of type T; null
    // otherwise.
    template <class T>
    std::shared_ptr<T> get(ResourceId id) const {
        return std::dynamic_pointer_cast<T>(find(id));
    }

    // Forgets `id`. False when no open resource has it.
    bool close(ResourceId id);

    std::size_t size() const;

  private:
    std::shared_ptr<Resource> find(ResourceId id) const;

    mutable std::mutex mutex_;
    std::map<ResourceId, std::shared_ptr<Resource>> resources_;
    ResourceId next_ = 1;
};

// The refusal of an id that names no open resource.
std::string unknown_resource_text(ResourceId id);

}  // namespace tarvo::shell
