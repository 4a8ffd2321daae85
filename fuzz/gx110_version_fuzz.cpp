// The GX110's version rule and the name check of its reply: the verdict
// follows from the number read (above the carried image: ask; below 1.00:
// refuse; otherwise go on), and "GX110" followed by a letter or digit is
// never taken for the GX110 itself.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "firmware/gx110_bootloader_entry.h"
#include "fuzz/fuzz_support.h"
#include "platform/ascii.h"

namespace {

bool alphanumeric(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillon;
    constexpr FirmwareVersion kImage = 1.73F;
    const std::string reply = toUpperAscii(std::string(reinterpret_cast<const char*>(data), size));

    const Gx110VersionCheck check = checkGx110Version(reply, kImage);
    FUZZ_CHECK(std::isfinite(check.running));
    switch (check.verdict) {
    case Gx110VersionVerdict::AskDowngrade:
        FUZZ_CHECK(check.running > kImage);
        break;
    case Gx110VersionVerdict::CannotUpgrade:
        FUZZ_CHECK(check.running < kGx110OldestUpdatable);
        break;
    case Gx110VersionVerdict::Proceed:
        FUZZ_CHECK(check.running <= kImage);
        // Either no number was found, or one this image may replace.
        FUZZ_CHECK(check.running >= kGx110OldestUpdatable || check.running == 0.0F);
        break;
    }
    if (reply.find("VER") == std::string::npos) {
        FUZZ_CHECK(check.verdict == Gx110VersionVerdict::Proceed && check.running == 0.0F);
    }

    // The name rule, against a plain reading of it.
    bool names = false;
    for (std::size_t at = reply.find("GX110"); at != std::string::npos; at = reply.find("GX110", at + 1)) {
        names = names || at + 5 >= reply.size() || !alphanumeric(reply[at + 5]);
    }
    FUZZ_CHECK(namesGx110(reply) == names);
    const std::string other = otherGx110Model(reply);
    if (!other.empty()) {
        FUZZ_CHECK(other.rfind("GX110", 0) == 0 && other.size() > 5 && reply.find(other) != std::string::npos);
    }
    return 0;
}
