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

// The operator: answers each question from a bit of the input.
class ScriptedOperator final : public DialogSurface {
public:
    explicit ScriptedOperator(std::uint8_t answers) : answers_(answers) {}
    void setStatusText(const std::string&) override {}
    void setStatusBackground(Rgb) override {}
    void setStatusTextColor(Rgb) override {}
    void setModelText(const std::string&) override {}
    void setModelTextColor(Rgb) override {}
    void setModelBackground(Rgb) override {}
    void setProgress(int position) override { FUZZ_CHECK(position >= 0 && position <= 100, std::to_string(position)); }
    void setDownloadEnabled(bool) override {}
    void setDetectEnabled(bool) override {}
    void setWaitCursor(bool) override {}
    MessageAnswer messageBox(const std::string&, std::uint32_t type) override
    {
        const bool yes = ((answers_ >> (boxes_++ % 8)) & 1) != 0;
        return mb::hasYesNo(type) ? (yes ? MessageAnswer::Yes : MessageAnswer::No) : MessageAnswer::Ok;
    }
    void checkModeRadio(ConnectionMode mode) override { rs232_ = mode == ConnectionMode::Rs232; }
    bool isRs232RadioChecked() const override { return rs232_; }
    void setVersionsText(const std::string&) override {}
    void startTransferTimer() override {}
    void stopTransferTimer() override {}

private:
    std::uint8_t answers_;
    int boxes_ = 0;
    bool rs232_ = true;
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

    UpdaterSettings settings;
    settings.useUSBPort = mode == ConnectionMode::Usb ? 1 : 0;
    ScriptedOperator surface(answers);
    OneAdapter devices;
    EmbeddedResources resources;
    UpdateController controller(PlatformServices{clock, ports, devices, resources}, settings, surface);
    controller.onInitDialog();

    CommandOutcome outcome = download ? controller.onDownload() : controller.onDetect();
    if (outcome.kind == OutcomeKind::TransferStarted) {
        const std::string image = carriedImage(controller.detected().modelCode, mode, resources);
        FUZZ_CHECK(!image.empty() && image == std::string(reinterpret_cast<const char*>(controller.image().bytes.get()),
                                                          static_cast<std::size_t>(controller.image().length)),
                   "the image armed is the detected model's own");
        while (controller.transfer().running()) {
            FUZZ_CHECK(clock.nowMs() - start < kVirtualLimitMs, "the transfer never ends");
            const FrameTransfer before = controller.transfer();
            ports.clearWrites();
            clock.sleepMs(UpdateController::kTransferTimerPeriodMs);
            const std::optional<CommandOutcome> ended = controller.onTransferTick();
            std::string sent;
            for (const std::string& w : ports.writes()) {
                sent += w;
            }
            if (!sent.empty()) {
                std::string expected("\0\0", 2);
                if (!before.closing) {
                    const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.data());
                    expected = image.substr(static_cast<std::size_t>(before.offset),
                                            static_cast<std::size_t>(frameLengthAt(bytes, before.offset)));
                }
                FUZZ_CHECK(sent == expected, "a frame that is not the record at the transfer's offset");
            }
            if (ended) {
                outcome = *ended;
            }
        }
    }

    FUZZ_CHECK(clock.nowMs() - start < kVirtualLimitMs, "the command never ends");
    FUZZ_CHECK(outcome.kind != OutcomeKind::TransferStarted);
    FUZZ_CHECK(!controller.hasLink() && ports.openPorts() == 0, "the link is released");
    if (outcome.kind == OutcomeKind::Updated) {
        FUZZ_CHECK(download);
        FUZZ_CHECK(controller.transfer().bytesAcknowledged == controller.image().length,
                   "done with every byte acknowledged");
        FUZZ_CHECK(mode == ConnectionMode::Usb || controller.detected().modelCode == kRs232ModelCode,
                   "the RS232 cable updates the GX110 only");
    }
    controller.onClose();
    return 0;
}
