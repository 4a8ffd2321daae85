#include "firmware/firmware_image.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "firmware/record_chain.h"
#include "identify/logger_models.h"

namespace quillon {

std::unique_ptr<std::uint8_t[]> allocateImageBuffer()
{
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[FirmwareImage::kCapacity]());
}

std::int32_t loadFirmwareImage(std::int32_t modelCode, ConnectionMode mode, FirmwareImage& image,
                               const ResourceStore& resources)
{
    if (!image.hasBuffer()) {
        return 0;
    }
    const std::optional<int> resourceId = firmwareResourceFor(modelCode, mode);
    if (!resourceId) {
        return 0;
    }
    // The build turned the image's hexadecimal source into these bytes and
    // refused a source that was not one; the size is checked again here, so
    // nothing is ever written past the buffer whatever the store holds. A
    // refused image leaves the buffer as the last good one left it.
    const std::string_view bytes = resources.find(kFirmwareResourceType, *resourceId);
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(FirmwareImage::kCapacity)) {
        return 0;
    }
    std::memcpy(image.bytes.get(), bytes.data(), bytes.size());
    return static_cast<std::int32_t>(bytes.size());
}

std::int32_t loadCarriedImage(std::int32_t modelCode, ConnectionMode mode, FirmwareImage& image,
                              const ResourceStore& resources)
{
    std::int32_t length = loadFirmwareImage(modelCode, mode, image, resources);
    if (length > 0 && !recordChainIsWhole(image.bytes.get(), length)) {
        length = 0;
    }
    image.length = length;
    return length;
}

} // namespace quillon
