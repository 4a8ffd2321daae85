// The image's way from its source to the buffer, and the record chain. The
// rest of the input is taken twice: as an image's hexadecimal source, which
// the build's conversion turns into exactly the bytes its pairs say or
// refuses whole, and as the bytes a program carries. Whatever they are, an
// image loads whole when it fits the buffer or not at all, writes nothing
// past its end, and the chain check agrees with a walk of the records in
// which no frame reaches past the image.
//
// Input: byte 0 picks the model (a table row, code 0, or an unknown code) and
// the connection mode; the rest is the text.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "firmware/firmware_image.h"
#include "firmware/record_chain.h"
#include "fuzz/fuzz_support.h"
#include "identify/logger_models.h"
#include "tools/image_hex.h"

namespace {

using namespace quillon;

constexpr std::size_t kCapacity = FirmwareImage::kCapacity;

class OneImageStore final : public ResourceStore {
public:
    explicit OneImageStore(std::string_view bytes) : bytes_(bytes) {}
    std::string_view find(std::string_view type, int id) const override
    {
        askedId = id;
        return type == kFirmwareResourceType ? bytes_ : std::string_view{};
    }
    mutable int askedId = -1;

private:
    std::string_view bytes_;
};

std::uint8_t pattern(std::size_t i)
{
    return static_cast<std::uint8_t>(0xA5 ^ (i * 7));
}

// The value of a hexadecimal digit, either case; -1 for any other byte.
int hexValue(char c)
{
    static const auto table = [] {
        std::array<signed char, 256> values{};
        values.fill(-1);
        for (int d = 0; d < 10; ++d) {
            values['0' + d] = static_cast<signed char>(d);
        }
        for (int d = 0; d < 6; ++d) {
            values['A' + d] = values['a' + d] = static_cast<signed char>(10 + d);
        }
        return values;
    }();
    return table[static_cast<unsigned char>(c)];
}

bool isImageText(std::string_view text)
{
    if (text.empty() || text.size() % 2 != 0 || text.size() / 2 > kCapacity) {
        return false;
    }
    for (const char c : text) {
        if (hexValue(c) < 0) {
            return false;
        }
    }
    return true;
}

// The buffer lives for the whole run, like the dialog's, filled with a
// pattern that no load writes by chance.
struct Buffer {
    FirmwareImage image;
    std::size_t written = 0; // how far the last load wrote over the pattern
};

Buffer& freshBuffer()
{
    static Buffer buffer = [] {
        Buffer made;
        made.image.bytes = allocateImageBuffer();
        FUZZ_CHECK(made.image.hasBuffer());
        for (std::size_t i = 0; i < kCapacity; ++i) {
            made.image.bytes[i] = pattern(i);
        }
        return made;
    }();
    for (std::size_t i = 0; i < buffer.written; ++i) {
        buffer.image.bytes[i] = pattern(i);
    }
    buffer.written = 0;
    return buffer;
}

std::int32_t modelCodeFor(std::uint8_t choice)
{
    const auto rows = static_cast<std::size_t>(loggerModelsEnd() - loggerModelsBegin());
    const std::size_t pick = choice % (rows + 2);
    if (pick < rows) {
        return loggerModelsBegin()[pick].modelCode;
    }
    return pick == rows ? 0 : 100 + choice;
}

// The records from offset 0: true when they end exactly at length. Every
// frame the walk passes lies inside the image.
bool walkRecords(const std::uint8_t* bytes, std::int32_t length)
{
    std::int32_t offset = 0;
    while (offset < length) {
        if (length - offset < 2) {
            return false;
        }
        const std::int32_t frame = frameLengthAt(bytes, offset);
        FUZZ_CHECK(frame >= 2 && frame <= 0xFFFF + 2);
        FUZZ_CHECK(frame == bytes[offset] * 256 + bytes[offset + 1] + 2);
        if (frame > length - offset) {
            return false; // this frame would reach past the image
        }
        offset += frame;
    }
    return true;
}

// The build's conversion: exactly the pairs' bytes for a source that is an
// image, nothing (and a reason) for any other text.
std::string convertedSource(std::string_view text)
{
    std::string error;
    const auto bytes = decodeImageHex(text, error);
    FUZZ_CHECK(bytes.has_value() == isImageText(text), error);
    if (!bytes) {
        FUZZ_CHECK(!error.empty());
        return {};
    }
    FUZZ_CHECK(bytes->size() == text.size() / 2);
    for (std::size_t k = 0; k < bytes->size(); ++k) {
        FUZZ_CHECK((*bytes)[k] == hexValue(text[2 * k]) * 16 + hexValue(text[2 * k + 1]), "byte " + std::to_string(k));
    }
    return {bytes->begin(), bytes->end()};
}

void checkLoad(std::int32_t modelCode, ConnectionMode mode, std::string_view carried)
{
    Buffer& buffer = freshBuffer();
    FirmwareImage& image = buffer.image;
    OneImageStore store(carried);
    const std::int32_t loaded = loadFirmwareImage(modelCode, mode, image, store);

    const auto resource = firmwareResourceFor(modelCode, mode);
    const bool loadable = resource.has_value() && !carried.empty() && carried.size() <= kCapacity;
    if (!loadable) {
        FUZZ_CHECK(loaded == 0, std::to_string(loaded));
        // Nothing loaded, nothing written: the buffer still holds the pattern.
        const std::size_t end = std::min(kCapacity, carried.size() + 64);
        for (std::size_t i = 0; i < end; ++i) {
            FUZZ_CHECK(image.bytes[i] == pattern(i), "byte " + std::to_string(i));
        }
        return;
    }
    FUZZ_CHECK(store.askedId == *resource);
    const std::size_t size = carried.size();
    buffer.written = size;
    FUZZ_CHECK(loaded == static_cast<std::int32_t>(size), std::to_string(loaded) + " of " + std::to_string(size));
    FUZZ_CHECK(std::equal(carried.begin(), carried.end(), image.bytes.get(),
                          [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; }));
    for (std::size_t i = size; i < std::min(kCapacity, size + 64); ++i) {
        FUZZ_CHECK(image.bytes[i] == pattern(i), "written past the image at " + std::to_string(i));
    }

    const bool whole = recordChainIsWhole(image.bytes.get(), loaded);
    FUZZ_CHECK(whole == walkRecords(image.bytes.get(), loaded));
    FUZZ_CHECK(!recordChainIsWhole(image.bytes.get(), 0));
    FUZZ_CHECK(!recordChainIsWhole(image.bytes.get(), -loaded));
    FUZZ_CHECK(!recordChainIsWhole(nullptr, loaded));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The limit of the buffer's size is a test of its own (firmware_image_test);
    // texts of a few kilobytes keep the runs fast here.
    quillon::fuzz::InputReader input(data, size);
    const std::uint8_t model = input.byte();
    const ConnectionMode mode = (model & 0x80) != 0 ? ConnectionMode::Rs232 : ConnectionMode::Usb;
    const std::string_view rest = input.rest();
    const std::string converted = convertedSource(rest);
    if (!converted.empty()) {
        checkLoad(modelCodeFor(model), mode, converted);
    }
    checkLoad(modelCodeFor(model), mode, rest);
    return 0;
}
