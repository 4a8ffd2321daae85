#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "link/connection_mode.h"
#include "platform/resource_store.h"

namespace quillon {

// The decoded image buffer, obtained once when the updater starts.
struct FirmwareImage {
    static constexpr std::int32_t kCapacity = 524288;

    std::unique_ptr<std::uint8_t[]> bytes; // kCapacity bytes, or null when not obtained
    std::int32_t length = 0;

    bool hasBuffer() const { return bytes != nullptr; }
};

// Obtains the kCapacity-byte buffer, zero-filled; null when memory is refused.
// Tests inject one that refuses.
using ImageBufferAllocator = std::function<std::unique_ptr<std::uint8_t[]>()>;
std::unique_ptr<std::uint8_t[]> allocateImageBuffer();

// Copies the carried image for the model and mode into image.bytes and
// returns its length: 0 when there is no buffer, no image for the model in
// this mode, no such resource, or one that would not fit the buffer (nothing
// is then written at all). Does not set image.length; the caller does.
std::int32_t loadFirmwareImage(std::int32_t modelCode, ConnectionMode mode, FirmwareImage& image,
                               const ResourceStore& resources);

// The carried image for the model and mode, copied into image and checked:
// its length, also set as image.length. 0 when it cannot be sent: no image,
// one too large for the buffer, or records that do not end exactly at its end
// (the transfer would send bytes that are not part of it).
std::int32_t loadCarriedImage(std::int32_t modelCode, ConnectionMode mode, FirmwareImage& image,
                              const ResourceStore& resources);

// The resource type name of the carried images.
inline constexpr const char* kFirmwareResourceType = "FILE";

} // namespace quillon
