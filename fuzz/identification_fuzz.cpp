// The identification of a logger from its reply line, and the model table
// behind it. The model found is the first row, in the table's order, whose
// identification text is in the reply (so "LOGGER GX110B" is never taken for
// the GX110); "BOOTLOADER" after the first character marks a logger without
// firmware and a mark once set stays; every code leads to a consistent row
// or to "Unknown", and each mode to the image the model is updated with.
//
// Input: the reply line, as received and as upper-cased by the link; its
// first four bytes also make a model code to look up.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "identify/logger_models.h"
#include "link/text_format.h"

namespace {

using namespace quillon;

const LoggerModel* firstRowIn(std::string_view reply)
{
    for (const LoggerModel* row = loggerModelsBegin(); row != loggerModelsEnd(); ++row) {
        for (const std::string_view text : row->identificationTexts) {
            if (!text.empty() && reply.find(text) != std::string_view::npos) {
                return row;
            }
        }
    }
    return nullptr;
}

void checkLookup(std::int32_t code)
{
    const ModelInfo info = lookupModel(code);
    const LoggerModel* row = nullptr;
    for (const LoggerModel* r = loggerModelsBegin(); r != loggerModelsEnd(); ++r) {
        if (r->modelCode == code) {
            row = r;
        }
    }
    if (row == nullptr || code == 0) {
        FUZZ_CHECK(info.shortName == "Unknown" && info.carriedVersion == 0.0F && !info.updatable, std::to_string(code));
        FUZZ_CHECK(!firmwareResourceFor(code, ConnectionMode::Usb).has_value(), std::to_string(code));
    } else {
        FUZZ_CHECK(info.shortName == row->shortName && info.carriedVersion == row->carriedVersion &&
                   info.updatable == row->updatable);
        FUZZ_CHECK(info.carriedVersion > 0.0F);
        FUZZ_CHECK(findModelByShortName(info.shortName) == row);
        FUZZ_CHECK(firmwareResourceFor(code, ConnectionMode::Usb) == row->usbImageResource);
    }
    FUZZ_CHECK(firmwareResourceFor(code, ConnectionMode::Rs232) == kRs232ImageResource);
}

void checkIdentify(std::string_view reply)
{
    bool noFirmware = false;
    const std::int32_t code = identifyLogger(reply, noFirmware);
    const LoggerModel* expected = firstRowIn(reply);
    FUZZ_CHECK(code == (expected != nullptr ? expected->modelCode : 0),
               std::to_string(code) + " for \"" + std::string(reply) + "\"");

    const std::size_t marker = reply.find("BOOTLOADER");
    FUZZ_CHECK(noFirmware == (marker != std::string_view::npos && marker >= 1));
    bool alreadyMarked = true;
    FUZZ_CHECK(identifyLogger(reply, alreadyMarked) == code && alreadyMarked, "a mark was cleared");
    checkLookup(code);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    checkIdentify(reply);
    checkIdentify(toUpperAscii(reply));
    // What the link hands on: the text up to a zero byte.
    checkIdentify(toUpperAscii(reply.substr(0, reply.find('\0'))));

    std::int32_t code = 0;
    std::memcpy(&code, data, std::min<std::size_t>(size, sizeof code));
    checkLookup(code);
    checkLookup(static_cast<std::int32_t>(size > 0 ? data[0] % 32 : 0));
    return 0;
}
