#include "shell/resources.hpp"

#include <utility>

namespace tarvo::shell {

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(mutex_);
    // After a wrap-around, skip 0 and the ids still open.
    while (next_ == 0 || resources_.contains(next_)) ++next_;
    ResourceId id = next_++;
    resources_.emplace(id, std::move(resource));
    return id;
}

bool ResourceTable::close(ResourceId id) {
    std::shared_ptr<Resource> closed;
    {
        std::lock_guard lock(mutex_);
        auto it = resources_.find(id);
        if (it == resources_.end()) return false;
        closed = std::move(it->second);
        resources_.erase(it);
    }
    // `closed` goes here, outside the lock, unless a task still holds it.
    return true;
}

std::size_t ResourceTable::size() const {
    std::lock_guard lock(mutex_);
    return resources_.size();
}

std::shared_ptr<Resource> ResourceTable::find(ResourceId id) const {
    std::lock_guard lock(mutex_);
    auto it = resources_.find(id);
    return it == resources_.end() ? nullptr : it->second;
}

std::string unknown_resource_text(ResourceId id) {
    return "resource id " + std::to_string(id) + " is invalid";
}

}  // namespace tarvo::shell
