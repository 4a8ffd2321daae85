/*
 * The include file is expanded twice through QUILLON_FIRMWARE: once to declare the begin and end
 * symbols around each image, and once to fill a table of id, bounds and standIn flag. Every lookup
 * scans that table in order, and the first entry with a matching id wins.
 */
#include "resources/embedded_resources.h"

#include <algorithm>
#include <cstddef>

namespace {

// Each image lies between two symbols set by the assembler around its bytes.
#define QUILLON_FIRMWARE(id, standIn)                                                                                  \
    extern "C" const char quillon_firmware_##id##_begin[];                                                             \
    extern "C" const char quillon_firmware_##id##_end[];
#include "embedded_firmware.inc"
#undef QUILLON_FIRMWARE

struct EmbeddedImage {
    int id;
    const char* begin;
    const char* end;
    bool standIn;
};

// The trailing zero entry keeps the array non-empty; its null begin keeps it out of every scan, so
// id 0 is never found through it.
constexpr EmbeddedImage kImages[] = {
#define QUILLON_FIRMWARE(id, standIn) {id, quillon_firmware_##id##_begin, quillon_firmware_##id##_end, (standIn) != 0},
#include "embedded_firmware.inc"
#undef QUILLON_FIRMWARE
    {0, nullptr, nullptr, false}, // keeps the array valid when no image is carried
};

} // namespace

namespace quillon {

std::string_view EmbeddedResources::find(std::string_view type, int id) const
{
    if (type != "FILE") {
        return {};
    }
    for (const EmbeddedImage& image : kImages) {
        if (image.begin != nullptr && image.id == id) {
            // The view spans the bytes between the two assembler symbols; nothing is copied.
            return {image.begin, static_cast<std::size_t>(image.end - image.begin)};
        }
    }
    return {};
}

bool EmbeddedResources::isStandIn(std::string_view type, int id) const
{
    if (type != "FILE") {
        return false;
    }
    for (const EmbeddedImage& image : kImages) {
        if (image.begin != nullptr && image.id == id) {
            return image.standIn;
        }
    }
    return false;
}

std::vector<int> embeddedFirmwareIds()
{
    std::vector<int> ids;
    for (const EmbeddedImage& image : kImages) {
        if (image.begin != nullptr) {
            ids.push_back(image.id);
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace quillon
