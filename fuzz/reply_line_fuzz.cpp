// Reply-line framing with identification: whatever a logger sends, and at
// whatever pace, a reply read ends by its deadline (1750 ms, polled every
// 50 ms) with at most 127 bytes kept, and the identification of what was
// read names a model of the table or none.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzzed_peer.h"
#include "identify/firmware_version.h"
#include "identify/logger_models.h"
#include "link/serial_link.h"
#include "platform/ascii.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quillon;
    fuzz::InputReader input(data, size);
    const std::uint32_t paceMs = input.byte() % 8;
    const bool forever = (input.byte() & 1) != 0;
    const std::string bytes(input.rest());

    fuzz::VirtualTime clock;
    fuzz::FuzzedPeerPorts ports(clock);
    SerialLink link(ports, clock);
    FUZZ_CHECK(link.open("pty", 921600));
    link.drainInput();

    // A peer that never stops talking repeats its bytes well past the deadline.
    const std::uint64_t start = clock.nowMs();
    std::uint64_t at = start;
    std::string stream;
    const std::uint64_t talkUntil = forever ? start + 4 * SerialLink::kLineDeadlineMs : start;
    do {
        for (const char c : bytes) {
            ports.sendAt(at, std::string(1, c));
            stream.push_back(c);
            at += paceMs;
        }
    } while (!bytes.empty() && paceMs > 0 && at < talkUntil);

    ReplyBuffer buffer{};
    buffer.back() = 0x55;
    const bool complete = link.readLine(buffer);
    const std::uint64_t elapsed = clock.nowMs() - start;
    FUZZ_CHECK(elapsed <= SerialLink::kLineDeadlineMs + SerialLink::kLinePollMs + paceMs + 2,
               std::to_string(elapsed) + " ms");

    const std::string text = replyText(buffer);
    FUZZ_CHECK(text.size() <= 127);
    FUZZ_CHECK(buffer[text.size()] == 0);
    FUZZ_CHECK(text.find('\r') == std::string::npos && text.find('\n') == std::string::npos);
    // A line ends only at a carriage return after at least one other byte
    // (a zero byte counts, though it ends the text: the text may be empty).
    if (complete) {
        const std::size_t first = stream.find_first_not_of("\r\n");
        FUZZ_CHECK(first != std::string::npos && stream.find('\r', first) != std::string::npos);
    }

    bool noFirmware = false;
    const std::int32_t code = identifyLogger(toUpperAscii(text), noFirmware);
    if (code != 0) {
        FUZZ_CHECK(lookupModel(code).shortName != "Unknown", std::to_string(code));
    }
    const FirmwareVersion version = parseFirmwareVersion(text);
    FUZZ_CHECK(version == version, "a version is never NaN");
    return 0;
}
