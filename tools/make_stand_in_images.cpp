// Writes the stand-in firmware images that the updater carries until the real
// ones are dropped in: resources/firmware/<id>.hex for each of the 14 resource
// ids, as upper-case hexadecimal text with no separators, line breaks or
// terminator.
//
// Each image has the shape of the real one for that id: the same decoded size,
// the same number of records and the same bulk data record size. A record is a
// 2-byte big-endian payload length L followed by L payload bytes. Records
// alternate between a data record and an 18-byte small record, beginning with
// a data record; the data records left over once the small ones run out close
// the image, and a few data records are cut short so that the image ends
// exactly at its decoded size.
//
// Payload bytes are a hash of (resource id, record index, byte index), so no
// two frames carry the same payload: a frame repeated or dropped on the way to
// the bootloader shows up as a difference when the image is rebuilt.
//
// Usage: make_stand_in_images <output folder>
//
// Then record their digests, so the build knows them for stand-ins:
//   (cd resources/firmware && sha256sum *.hex) >> resources/firmware/stand-ins.sha256
// (replacing the old digest lines).

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct ImageShape {
    int resourceId;
    std::int64_t decodedBytes;
    int records;
    int dataPayload; // payload bytes of a full data record
};

constexpr ImageShape kImages[] = {
    {130, 37416, 444, 146},  {131, 192452, 693, 530}, {137, 189256, 682, 530}, {138, 63044, 425, 274},
    {139, 192800, 696, 530}, {140, 57156, 385, 274},  {141, 109028, 393, 530}, {144, 109092, 393, 530},
    {145, 245148, 887, 530}, {146, 107244, 383, 530}, {147, 247728, 896, 530}, {148, 271788, 983, 530},
    {149, 248860, 899, 530}, {153, 253540, 917, 530},
};

constexpr int kSmallPayload = 18;
constexpr int kLengthBytes = 2;
// No data record is cut by more than this (nor by more than half its payload),
// so a shortened one still looks like a data record and the cut is spread over
// a few of them.
constexpr int kMaxCut = 128;

std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::uint8_t payloadByte(int resourceId, int record, int index)
{
    const std::uint64_t key = (static_cast<std::uint64_t>(resourceId) << 48) ^
                              (static_cast<std::uint64_t>(record) << 24) ^ static_cast<std::uint64_t>(index);
    return static_cast<std::uint8_t>(mix(key));
}

// Payload lengths of the image's records, in order; empty when the shape
// cannot be built (it always can for the table above).
std::vector<int> recordLayout(const ImageShape& shape)
{
    const int smallWire = kSmallPayload + kLengthBytes;
    const int dataWire = shape.dataPayload + kLengthBytes;
    // Fewest data records that reach the decoded size when all are full; the
    // surplus is cut from a few of them.
    const std::int64_t beyondSmall = shape.decodedBytes - std::int64_t{smallWire} * shape.records;
    const int step = dataWire - smallWire;
    const int data = static_cast<int>((beyondSmall + step - 1) / step);
    const int small = shape.records - data;
    const std::int64_t cut = std::int64_t{smallWire} * shape.records + std::int64_t{step} * data - shape.decodedBytes;
    if (data < small || small < 0 || cut < 0) {
        return {};
    }

    std::vector<int> dataLengths(static_cast<std::size_t>(data), shape.dataPayload);
    const int maxCut = shape.dataPayload / 2 < kMaxCut ? shape.dataPayload / 2 : kMaxCut;
    const int pieces = static_cast<int>((cut + maxCut - 1) / maxCut);
    if (pieces > data) {
        return {};
    }
    std::int64_t left = cut;
    for (int j = 0; j < pieces; ++j) {
        // The last data record of each of `pieces` equal stretches is short,
        // as at the end of a memory region.
        const int at = static_cast<int>((std::int64_t{j} + 1) * data / pieces) - 1;
        const int piece = static_cast<int>(left < maxCut ? left : maxCut);
        dataLengths[static_cast<std::size_t>(at)] -= piece;
        left -= piece;
    }

    std::vector<int> layout;
    layout.reserve(static_cast<std::size_t>(shape.records));
    for (int k = 0; k < data; ++k) {
        layout.push_back(dataLengths[static_cast<std::size_t>(k)]);
        if (k < small) {
            layout.push_back(kSmallPayload);
        }
    }
    return layout;
}

std::vector<std::uint8_t> buildImage(const ImageShape& shape, const std::vector<int>& layout)
{
    std::vector<std::uint8_t> image;
    image.reserve(static_cast<std::size_t>(shape.decodedBytes));
    for (std::size_t record = 0; record < layout.size(); ++record) {
        const int length = layout[record];
        image.push_back(static_cast<std::uint8_t>(length >> 8));
        image.push_back(static_cast<std::uint8_t>(length & 0xFF));
        for (int i = 0; i < length; ++i) {
            image.push_back(payloadByte(shape.resourceId, static_cast<int>(record), i));
        }
    }
    return image;
}

// Walks the chain as the frame transfer does and checks it against the shape.
bool matchesShape(const ImageShape& shape, const std::vector<std::uint8_t>& image)
{
    std::size_t offset = 0;
    int records = 0;
    while (offset + kLengthBytes <= image.size()) {
        offset += static_cast<std::size_t>(image[offset] * 256 + image[offset + 1] + kLengthBytes);
        ++records;
    }
    return offset == image.size() && static_cast<std::int64_t>(image.size()) == shape.decodedBytes &&
           records == shape.records;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_stand_in_images <output folder>\n";
        return 2;
    }
    const std::string folder = argv[1];
    static constexpr char kDigits[] = "0123456789ABCDEF";

    for (const ImageShape& shape : kImages) {
        const std::vector<int> layout = recordLayout(shape);
        const std::vector<std::uint8_t> image = buildImage(shape, layout);
        if (layout.empty() || !matchesShape(shape, image)) {
            std::cerr << "image " << shape.resourceId << ": the records do not fit its size\n";
            return 1;
        }

        std::string text;
        text.reserve(image.size() * 2);
        for (std::uint8_t byte : image) {
            text.push_back(kDigits[byte >> 4]);
            text.push_back(kDigits[byte & 0x0F]);
        }

        const std::string path = folder + "/" + std::to_string(shape.resourceId) + ".hex";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) {
            std::cerr << path << ": cannot write\n";
            return 1;
        }

        int shortened = 0;
        int data = 0;
        for (int length : layout) {
            data += length != kSmallPayload ? 1 : 0;
            shortened += (length != kSmallPayload && length != shape.dataPayload) ? 1 : 0;
        }
        std::printf("%d: %lld bytes, %d records (%d data, %d small, %d of the data records shortened)\n",
                    shape.resourceId, static_cast<long long>(shape.decodedBytes), shape.records, data,
                    shape.records - data, shortened);
    }
    return 0;
}
