#pragma once

#include <string_view>
#include <vector>

#include "platform/resource_store.h"

namespace quillon {

// The resources built into this executable: the carried firmware images as
// "FILE" resources, each the bytes that resources/firmware/<id>.hex spells in
// hexadecimal, converted by the build.
class EmbeddedResources : public ResourceStore {
public:
    // The resource's bytes; an empty view for any other type or an unknown id.
    std::string_view find(std::string_view type, int id) const override;
    bool isStandIn(std::string_view type, int id) const override;
};

// The ids of the embedded "FILE" resources, ascending.
std::vector<int> embeddedFirmwareIds();

} // namespace quillon
