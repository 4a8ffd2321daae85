// The whole Detect and Download exchange against a logger the fuzz input
// plays, on virtual time, through the controller the programs use. Whatever
// the logger says, the command ends (no hang: virtual time stays bounded),
// the link is released, a Download reported as done had every byte of the
// image acknowledged, and every frame sent is the record of the detected
// model's own image at the transfer's offset.
//
// Input: a byte of choices (command, mode, what the logger does once its
// scripted answers are spent, a hang-up), a byte of answers to the questions,
// two bytes for the hang-up time, then answers, each a delay byte (x10 ms), a
// length byte and that many bytes, given one at each carriage return the
// updater writes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/update_controller.h"
#include "firmware/firmware_image.h"
#include "firmware/record_chain.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzzed_peer.h"
#include "resources/embedded_resources.h"

namespace {

using namespace quillon;

class OneAdapter final : public SerialDeviceList {
public:
    std::optional<std::vector<TtyEntry>> activeTtys() const override
    {
        return std::vector<TtyEntry>{{"ttyUSB0", "ftdi_sio"}};
    }
    std::string usbDevicePath(int port) const override { return "ttyUSB" + std::to_string(port); }
    std::string comDevicePath(int port) const override { return "COM" + std::to_string(port); }
};

std::string carriedImage(std::int32_t modelCode, ConnectionMode mode, const ResourceStore& resources);

// The operator: answers each question from a bit of the input. Before each
// frame it checks that the bytes sent since the frame before are the record
// of the detected model's own image at that frame's offset.
class ScriptedOperator final : public CommandObserver {
public:
    ScriptedOperator(std::uint8_t answers, fuzz::FuzzedPeerPorts& ports) : answers_(answers), ports_(ports) {}

    void status(const std::string&, StatusTone) override {}
    void model(const std::optional<std::string>&) override {}
    void progress(const TransferProgress& progress) override
    {
        FUZZ_CHECK(progress.percent() >= 0 && progress.percent() <= 100, std::to_string(progress.percent()));
        if (progress.imageLength <= 0 || controller == nullptr) {
            return;
        }
        if (image.empty()) {
            image = carriedImage(controller->detected().modelCode, mode, *resources);
            FUZZ_CHECK(!image.empty() && static_cast<std::int32_t>(image.size()) == progress.imageLength,
                       "the image armed is the detected model's own");
        }
        checkFrameSent(false);
        offset_ = controller->transfer().offset;
        framing_ = true;
        ports_.clearWrites();
    }
    bool ask(const Question&) override { return ((answers_ >> (boxes_++ % 8)) & 1) != 0; }
    void notice(NoticeKind, const std::string&) override { ++boxes_; }

    // What went out after the last frame's start: that record, and the
    // closing frame after it when the transfer got that far.
    void checkFrameSent(bool last)
    {
        if (!framing_) {
            return;
        }
        std::string sent;
        for (const std::string& w : ports_.writes()) {
            sent += w;
        }
        if (sent.empty()) {
            return;
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.data());
        const std::string record =
            image.substr(static_cast<std::size_t>(offset_), static_cast<std::size_t>(frameLengthAt(bytes, offset_)));
        const bool closed = last && sent == record + std::string("\0\0", 2);
        FUZZ_CHECK(sent.rfind(record, 0) == 0 || closed || sent == std::string("\0\0", 2),
                   "a frame that is not the record at the transfer's offset");
    }

    const UpdateController* controller = nullptr;
    const ResourceStore* resources = nullptr;
    ConnectionMode mode = ConnectionMode::Usb;
    std::string image; // the detected model's carried image, once frames go

private:
    std::uint8_t answers_;
    fuzz::FuzzedPeerPorts& ports_;
    int boxes_ = 0;
    std::int32_t offset_ = 0;
    bool framing_ = false;
};

// The carried image of a model in a mode, decoded on its own.
std::string carriedImage(std::int32_t modelCode, ConnectionMode mode, const ResourceStore& resources)
{
    FirmwareImage image;
    image.bytes = allocateImageBuffer();
    const std::int32_t length = loadCarriedImage(modelCode, mode, image, resources);
    return std::string(reinterpret_cast<const char*>(image.bytes.get()), static_cast<std::size_t>(length));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Virtual time a command may take at most: a Download's pauses, every
    // reply read at its deadline, the 30 s bootloader wait, and a transfer
    // of the largest image with every frame answered at its time-out.
    constexpr std::uint64_t kVirtualLimitMs = 6ULL * 3600 * 1000;

    fuzz::InputReader input(data, size);
    const std::uint8_t choices = input.byte();
    const std::uint8_t answers = input.byte();
    const std::uint32_t hangUpAfter = (input.byte() << 8 | input.byte()) * 10U;
    const bool download = (choices & 1) != 0;
    const ConnectionMode mode = (choices & 2) != 0 ? ConnectionMode::Usb : ConnectionMode::Rs232;

    fuzz::VirtualTime clock;
    fuzz::FuzzedPeerPorts ports(clock);
    switch ((choices >> 2) & 3) {
    case 0:
        ports.afterwards = fuzz::Afterwards::Silence;
        break;
    case 2:
        ports.afterwards = fuzz::Afterwards::EchoNoise;
        break;
    default:
        ports.afterwards = fuzz::Afterwards::AcknowledgeEveryWrite;
        break;
    }
    const std::uint64_t start = clock.nowMs();
    if ((choices & 16) != 0) {
        ports.hangUpAtMs = start + hangUpAfter;
    }
    while (!input.empty()) {
        const std::uint32_t delay = input.byte() * 10U;
        const std::uint8_t length = input.byte();
        ports.repliesOnCarriageReturn.push_back({delay, std::string(input.take(length))});
    }

    ScriptedOperator observer(answers, ports);
    OneAdapter devices;
    EmbeddedResources resources;
    UpdateController controller(PlatformServices{clock, ports, devices, resources}, observer);
    observer.controller = &controller;
    observer.resources = &resources;
    observer.mode = mode;

    const CommandRequest request{mode, {}};
    const CommandOutcome outcome = download ? controller.download(request) : controller.detect(request);
    observer.checkFrameSent(true);
    if (outcome.imageId > 0) {
        FUZZ_CHECK(firmwareResourceFor(controller.detected().modelCode, mode) == outcome.imageId,
                   "the image loaded is the detected model's own");
    }

    FUZZ_CHECK(clock.nowMs() - start < kVirtualLimitMs, "the command never ends");
    FUZZ_CHECK(!controller.linkOpen() && ports.openPorts() == 0, "the link is released");
    if (outcome.kind == OutcomeKind::Updated) {
        FUZZ_CHECK(download);
        FUZZ_CHECK(outcome.bytesAcknowledged == outcome.imageLength && outcome.imageLength > 0,
                   "done with every byte acknowledged");
        FUZZ_CHECK(mode == ConnectionMode::Usb || controller.detected().modelCode == kRs232ModelCode,
                   "the RS232 cable updates the GX110 only");
    }
    return 0;
}
