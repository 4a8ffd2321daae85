/*
 * Checks the firmware image buffer, its loader and the hex conversion the build uses. A fresh
 * buffer must be all zeros. Each carried image must be embedded exactly as its hexadecimal source
 * file spells it. Each image loaded through loadFirmwareImage must walk as a complete chain of
 * records with a two-byte length in front. The kCarried table ties each resource id to the model
 * code and connection mode that select it, and to the length, record count and largest payload the
 * load must yield. FakeResources lets tests hand the loader exact, oversize, empty or missing
 * resources, and a patterned buffer shows whether a load wrote anything.
 */
#include "firmware/firmware_image.h"

#include <gtest/gtest.h>

#include "firmware/record_chain.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "resources/embedded_resources.h"
#include "tools/image_hex.h"

namespace quillon {
namespace {

// Every buffer here has this size; contents() and fillWithPattern span all of it, and the boundary
// cases are measured against it.
constexpr std::size_t kCapacity = FirmwareImage::kCapacity;

// A FirmwareImage starts without a buffer, as NoBufferLoadsNothing shows; this helper gives it one
// from allocateImageBuffer.
FirmwareImage imageWithBuffer()
{
    FirmwareImage image;
    image.bytes = allocateImageBuffer();
    return image;
}

// Fills the buffer with a pattern no load writes by chance.
void fillWithPattern(FirmwareImage& image)
{
    for (std::size_t i = 0; i < kCapacity; ++i) {
        // The cast keeps the low eight bits of 0xA5 ^ (i * 7): i = 0 gives 0xA5, i = 1 gives 0xA2
        // and i = 2 gives 0xAB, so neighbouring bytes differ and zeros or copied bytes stand out.
        image.bytes[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 7));
    }
}

// Copies the whole capacity, not just a loaded length, so comparing two snapshots also catches a
// write past the end of an image.
std::vector<std::uint8_t> contents(const FirmwareImage& image)
{
    return {image.bytes.get(), image.bytes.get() + kCapacity};
}

// Serves the loader only what a test puts in files, keyed by resource id.
class FakeResources : public ResourceStore {
public:
    std::map<int, std::string> files;

    // Yields an empty view for any type other than "FILE" or for an id absent from the map, and
    // the "missing" case expects the loader to take that as no image. The view points into the
    // map's string, so it holds only while that entry stays unchanged.
    std::string_view find(std::string_view type, int id) const override
    {
        const auto it = files.find(id);
        if (type != "FILE" || it == files.end()) {
            return {};
        }
        return it->second;
    }
};

// resourceId names the FILE resource; modelCode and mode are what loadFirmwareImage is called with
// to select it; the last three fields are what the loaded bytes must show.
struct CarriedImage {
    int resourceId;
    std::int32_t modelCode;
    ConnectionMode mode;
    std::int32_t decodedBytes;
    int records;
    int dataPayload;
};

// The order must match what embeddedFirmwareIds() returns. Only 130 pairs with Rs232, and
// Rs232ModeLoadsImage130WhateverTheModel shows that mode ignores the model code.
constexpr CarriedImage kCarried[] = {
    {130, 8, ConnectionMode::Rs232, 37416, 444, 146}, {131, 12, ConnectionMode::Usb, 192452, 693, 530},
    {137, 7, ConnectionMode::Usb, 189256, 682, 530},  {138, 6, ConnectionMode::Usb, 63044, 425, 274},
    {139, 15, ConnectionMode::Usb, 192800, 696, 530}, {140, 11, ConnectionMode::Usb, 57156, 385, 274},
    {141, 16, ConnectionMode::Usb, 109028, 393, 530}, {144, 13, ConnectionMode::Usb, 109092, 393, 530},
    {145, 18, ConnectionMode::Usb, 245148, 887, 530}, {146, 17, ConnectionMode::Usb, 107244, 383, 530},
    {147, 19, ConnectionMode::Usb, 247728, 896, 530}, {148, 23, ConnectionMode::Usb, 271788, 983, 530},
    {149, 26, ConnectionMode::Usb, 248860, 899, 530}, {153, 27, ConnectionMode::Usb, 253540, 917, 530},
};

TEST(FirmwareImageTest, AllocatedBufferIsZeroFilled)
{
    const FirmwareImage image = imageWithBuffer();
    ASSERT_TRUE(image.hasBuffer());
    EXPECT_TRUE(std::all_of(image.bytes.get(), image.bytes.get() + kCapacity, [](std::uint8_t b) { return b == 0; }));
}

TEST(FirmwareImageTest, EveryCarriedImageIsEmbedded)
{
    std::vector<int> expected;
    for (const CarriedImage& carried : kCarried) {
        expected.push_back(carried.resourceId);
    }
    // The two vectors are compared element by element, so the embedded list must match kCarried id
    // for id and in the same order.
    EXPECT_EQ(embeddedFirmwareIds(), expected);

    const EmbeddedResources resources;
    // A lookup misses both for an id outside the table and for a listed id asked for under another
    // type.
    EXPECT_TRUE(resources.find("FILE", 129).empty());
    EXPECT_TRUE(resources.find("ICON", 130).empty());
}

// The programs carry each image as the bytes its source file spells in
// hexadecimal, once: what the build embedded is exactly what the file says.
TEST(FirmwareImageTest, EmbeddedImagesAreTheBytesOfTheirSourceFiles)
{
    const EmbeddedResources resources;
    for (const CarriedImage& carried : kCarried) {
        SCOPED_TRACE("resource " + std::to_string(carried.resourceId));
        // The path is the build's source directory, then the resource id with .hex appended, for
        // example 130.hex for the first row.
        std::ifstream file(std::string(QUILLON_FIRMWARE_SOURCE_DIR) + "/" + std::to_string(carried.resourceId) +
                           ".hex");
        std::ostringstream text;
        text << file.rdbuf();
        // The stream is checked after the read: a file that failed to open leaves it failed, and
        // the assertion stops this row before the empty text is decoded.
        ASSERT_TRUE(file) << "source file not found";
        // decodeImageHex would also take lower case, but the source files themselves must hold
        // upper-case digits only, with no line breaks or blanks.
        EXPECT_EQ(text.str().find_first_not_of("0123456789ABCDEF"), std::string::npos) << "not upper-case hex";
        std::string error;
        const auto bytes = decodeImageHex(text.str(), error);
        ASSERT_TRUE(bytes) << error;
        const std::string_view embedded = resources.find("FILE", carried.resourceId);
        ASSERT_EQ(embedded.size(), bytes->size());
        // Embedded bytes come back as char, which may be signed, so each is cast to uint8_t before
        // it is compared with the decoded byte.
        EXPECT_TRUE(std::equal(embedded.begin(), embedded.end(), bytes->begin(),
                               [](char e, std::uint8_t b) { return static_cast<std::uint8_t>(e) == b; }));
    }
}

// Each image loads whole and is a chain of records that ends exactly at the
// end of the image, with the shape of the logger's image; no two frames are
// alike, so a frame repeated or dropped in transit shows.
TEST(FirmwareImageTest, CarriedImagesAreChainsOfRecords)
{
    const EmbeddedResources resources;
    FirmwareImage image = imageWithBuffer();
    for (const CarriedImage& carried : kCarried) {
        SCOPED_TRACE("resource " + std::to_string(carried.resourceId));
        // The same buffer is reused for every row. Each load's returned length bounds what the
        // checks read, so leftovers from an earlier, longer image do not matter.
        const std::int32_t length = loadFirmwareImage(carried.modelCode, carried.mode, image, resources);
        ASSERT_EQ(length, carried.decodedBytes);
        ASSERT_EQ(resources.find("FILE", carried.resourceId).size(), static_cast<std::size_t>(length));

        const std::uint8_t* bytes = image.bytes.get();
        // The first two bytes, read big-endian, give the first record's payload count. For
        // resource 130 that is 146; with its two length bytes that frame is 148 long, as the next
        // test checks.
        EXPECT_EQ(bytes[0] * 256 + bytes[1], carried.dataPayload) << "begins with a full data record";
        std::set<std::vector<std::uint8_t>> frames;
        const RecordChain chain = walkRecordChain(bytes, length);
        EXPECT_TRUE(chain.whole);
        for (const RecordFrame& frame : chain.frames) {
            const int payload = frame.length - 2;
            // A payload is either exactly 18 bytes or from 19 up to the row's dataPayload; for
            // resource 130, any payload from 19 to 146 passes.
            EXPECT_TRUE(payload == 18 || (payload > 18 && payload <= carried.dataPayload))
                << "record at " << frame.offset << " has " << payload << " bytes";
            // The set keeps each distinct frame once, so its size falls below records as soon as
            // two frames have identical bytes.
            frames.emplace(bytes + frame.offset, bytes + frame.offset + frame.length);
        }
        EXPECT_EQ(chain.frames.size(), static_cast<std::size_t>(carried.records));
        EXPECT_EQ(frames.size(), static_cast<std::size_t>(carried.records)) << "frames repeat";
    }
}

TEST(FirmwareImageTest, FirstFrameOfTheRs232ImageIs148BytesOnTheWire)
{
    const EmbeddedResources resources;
    FirmwareImage image = imageWithBuffer();
    ASSERT_EQ(loadFirmwareImage(8, ConnectionMode::Rs232, image, resources), 37416);
    EXPECT_EQ(image.bytes[0] * 256 + image.bytes[1] + 2, 148);
}

TEST(FirmwareImageTest, Rs232ModeLoadsImage130WhateverTheModel)
{
    FakeResources resources;
    resources.files[130] = "\x0a\x0b";
    resources.files[153] = "\xFF\xFF\xFF";
    resources.files[131] = "\xEE\xEE\xEE\xEE";
    // Codes 12 and 27 select USB images in kCarried, and 131 and 153 hold other bytes here.
    // Getting 0x0A 0x0B back for every model shows RS232 picks 130 regardless.
    for (std::int32_t model : {0, 8, 12, 27, 9999}) {
        SCOPED_TRACE(model);
        FirmwareImage image = imageWithBuffer();
        ASSERT_EQ(loadFirmwareImage(model, ConnectionMode::Rs232, image, resources), 2);
        EXPECT_EQ(image.bytes[0], 0x0A);
        EXPECT_EQ(image.bytes[1], 0x0B);
        // The byte after the two-byte image stays as allocated, so the load writes only its
        // length.
        EXPECT_EQ(image.bytes[2], 0x00);
    }
}

TEST(FirmwareImageTest, ModelWithoutUsbImageLoadsNothing)
{
    const EmbeddedResources resources;
    // None of these codes has a USB row in kCarried (8 is the RS232 row's code). USB mode
    // therefore finds no image, returns 0 and leaves the patterned buffer untouched.
    for (std::int32_t model : {8, 0, 9}) {
        SCOPED_TRACE(model);
        FirmwareImage image = imageWithBuffer();
        fillWithPattern(image);
        const std::vector<std::uint8_t> before = contents(image);
        EXPECT_EQ(loadFirmwareImage(model, ConnectionMode::Usb, image, resources), 0);
        EXPECT_EQ(contents(image), before);
    }
}

TEST(FirmwareImageTest, NoBufferLoadsNothing)
{
    const EmbeddedResources resources;
    FirmwareImage image;
    // Without a buffer the load returns 0 and does not allocate one.
    EXPECT_EQ(loadFirmwareImage(8, ConnectionMode::Rs232, image, resources), 0);
    EXPECT_FALSE(image.hasBuffer());
}

// An image that would overflow the buffer, or none at all, is refused before
// a byte is written: the earlier image stays as it was.
TEST(FirmwareImageTest, BadResourceIsRefusedAndLeavesTheBuffer)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool present;
    };
    // Capacity plus one is the smallest oversize and twice the capacity a large one. An empty
    // string that is present and an id that is absent must also both yield 0.
    const Case cases[] = {
        {"one byte beyond the buffer", std::string(kCapacity + 1, '\x77'), true},
        {"far beyond the buffer", std::string(2 * kCapacity, '\x77'), true},
        {"empty", "", true},
        {"missing", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeResources resources;
        if (c.present) {
            resources.files[130] = c.bytes;
        }
        FirmwareImage image = imageWithBuffer();
        fillWithPattern(image);
        const std::vector<std::uint8_t> before = contents(image);
        EXPECT_EQ(loadFirmwareImage(8, ConnectionMode::Rs232, image, resources), 0);
        EXPECT_EQ(contents(image), before);
    }
}

// Zero bytes are bytes like any other: an image is its length, not a string.
TEST(FirmwareImageTest, ImageFillingTheWholeBufferLoads)
{
    FakeResources resources;
    // This is exactly kCapacity bytes: kCapacity - 2 zeros made with the count constructor, so
    // they are real bytes, then 0xCC and 0xD9. A loader that stopped at the first zero would load
    // nothing.
    resources.files[130] = std::string(kCapacity - 2, '\0') + "\xCC\xD9";
    FirmwareImage image = imageWithBuffer();
    fillWithPattern(image);
    // The full capacity is accepted here, while one byte more is refused in
    // BadResourceIsRefusedAndLeavesTheBuffer.
    ASSERT_EQ(loadFirmwareImage(8, ConnectionMode::Rs232, image, resources), FirmwareImage::kCapacity);
    EXPECT_EQ(image.bytes[0], 0x00);
    EXPECT_EQ(image.bytes[kCapacity - 3], 0x00);
    EXPECT_EQ(image.bytes[kCapacity - 2], 0xCC);
    EXPECT_EQ(image.bytes[kCapacity - 1], 0xD9);
}

// The build's conversion of an image's source: hexadecimal pairs in either
// case become bytes; anything else stops the build with where it goes wrong.
TEST(ImageHexTest, SourceTextsAndWhatTheyBecome)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::uint8_t> bytes; // empty: refused
        const char* error;               // part of the message when refused
    };
    // Error messages are matched as substrings. The zero-byte text is split into "01\0" and "203"
    // so the octal escape ends at \0 instead of reading on into 2 and 0. Its explicit length 6
    // keeps the zero in the string. The size cases put kCapacity at 524288: 2 * kCapacity + 2
    // digits decode to 524289 bytes, and a bad last digit in 2 * kCapacity characters sits at
    // offset 1048575.
    const Case cases[] = {
        {"upper case", "0A0B00FF", {0x0A, 0x0B, 0x00, 0xFF}, ""},
        {"lower and mixed case", "0a0Bc3", {0x0A, 0x0B, 0xC3}, ""},
        {"odd length", "0102030", {}, "7 hexadecimal digits, an odd number"},
        {"letter past F", "0102G3", {}, "offset 4: 'G' is not a hexadecimal digit"},
        {"blank between pairs", "01 203", {}, "offset 2: ' '"},
        {"trailing line break", "010203\n", {}, "offset 6: byte 0x0A"},
        {"zero byte",
         std::string("01\0"
                     "203",
                     6),
         {},
         "offset 2: byte 0x00"},
        {"one byte beyond the buffer", std::string(2 * kCapacity + 2, '7'), {}, "524289 bytes, more than the 524288"},
        {"bad digit at the very end", std::string(2 * kCapacity - 1, '7') + "x", {}, "offset 1048575: 'x'"},
        {"empty", "", {}, "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto bytes = decodeImageHex(c.text, error);
        // An empty expected byte list marks a case that must be refused; no accepted case decodes
        // to nothing, since empty text is itself refused.
        if (c.bytes.empty()) {
            EXPECT_FALSE(bytes);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        } else {
            ASSERT_TRUE(bytes) << error;
            EXPECT_EQ(*bytes, c.bytes);
        }
    }

    std::string error;
    // This is the largest accepted text: 2 * kCapacity - 2 lower-case c digits plus D9 decode to
    // kCapacity bytes, first 0xCC and last 0xD9.
    const auto full = decodeImageHex(std::string(2 * kCapacity - 2, 'c') + "D9", error);
    ASSERT_TRUE(full) << error;
    ASSERT_EQ(full->size(), kCapacity);
    EXPECT_EQ(full->front(), 0xCC);
    EXPECT_EQ(full->back(), 0xD9);
}

TEST(FirmwareImageTest, ShorterImageLeavesTheTailOfALongerOne)
{
    const EmbeddedResources resources;
    FirmwareImage image = imageWithBuffer();
    // Model 23 over USB loads resource 148, the longest image in the table, so the RS232 load that
    // follows covers only a prefix of it.
    const std::int32_t longer = loadFirmwareImage(23, ConnectionMode::Usb, image, resources);
    ASSERT_EQ(longer, 271788);
    const std::vector<std::uint8_t> first = contents(image);

    const std::int32_t shorter = loadFirmwareImage(8, ConnectionMode::Rs232, image, resources);
    ASSERT_EQ(shorter, 37416);
    // Bytes from 37416 up to 271788 are still the USB image's: a load copies its own length and
    // clears nothing beyond it.
    EXPECT_TRUE(std::equal(image.bytes.get() + shorter, image.bytes.get() + longer, first.begin() + shorter));
    // The prefix did change, showing the second load wrote its own bytes.
    EXPECT_FALSE(std::equal(image.bytes.get(), image.bytes.get() + shorter, first.begin()));
}

} // namespace
} // namespace quillon
