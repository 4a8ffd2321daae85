#pragma once

#include <string_view>

namespace quillon {

// Resources carried inside the executable, found by type name and integer id.
class ResourceStore {
public:
    virtual ~ResourceStore() = default;
    // The resource's bytes; an empty view when there is no such resource.
    virtual std::string_view find(std::string_view type, int id) const = 0;
    // The resource is a stand-in (a made-up image of the real one's shape,
    // for trying the updater against an emulated logger): it must never
    // reach a real logger.
    virtual bool isStandIn(std::string_view /*type*/, int /*id*/) const { return false; }
};

} // namespace quillon
