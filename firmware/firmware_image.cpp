#include "firmware/firmware_image.h"

#include <cstddef>
#include <new>
#include <optional>
#include <string_view>

#include "firmware/record_chain.h"
#include "identify/logger_models.h"

namespace quillon {

namespace {

// The value of one hexadecimal digit, either case; -1 for any other byte.
constexpr int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

struct HexTable {
    signed char value[256];
};

constexpr HexTable makeHexTable()
{
    HexTable table{};
    for (int c = 0; c < 256; ++c) {
        table.value[c] = static_cast<signed char>(hexDigitValue(static_cast<char>(c)));
    }
    return table;
}

constexpr HexTable kHex = makeHexTable();

int digit(char c)
{
    return kHex.value[static_cast<unsigned char>(c)];
}

// The text is a whole number of hexadecimal pairs that fits the buffer. Checked
// in full before anything is written, so a bad image leaves the buffer as the
// last good one left it.
bool isLoadableHex(std::string_view text)
{
    if (text.size() % 2 != 0 || text.size() / 2 > static_cast<std::size_t>(FirmwareImage::kCapacity)) {
        return false;
    }
    for (char c : text) {
        if (digit(c) < 0) {
            return false;
        }
    }
    return true;
}

} // namespace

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
    const std::string_view text = resources.find(kFirmwareResourceType, *resourceId);
    if (text.empty() || !isLoadableHex(text)) {
        return 0;
    }

    const std::size_t size = text.size() / 2;
    std::uint8_t* bytes = image.bytes.get();
    for (std::size_t k = 0; k < size; ++k) {
        bytes[k] = static_cast<std::uint8_t>(digit(text[2 * k]) * 16 + digit(text[2 * k + 1]));
    }
    return static_cast<std::int32_t>(size);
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
