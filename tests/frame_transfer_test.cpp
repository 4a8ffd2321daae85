#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "firmware/record_chain.h"
#include "tests/support/dialog_harness.h"

namespace quillon {
namespace {

// One record of the image as it goes over the wire.
using Frame = RecordFrame;

std::vector<Frame> framesOf(const std::vector<std::uint8_t>& image)
{
    return walkRecordChain(image.data(), static_cast<std::int32_t>(image.size())).frames;
}

// The carried images are decoded once per resource.
const std::vector<std::uint8_t>& imageOf(int resource)
{
    static std::map<int, std::vector<std::uint8_t>> images;
    auto it = images.find(resource);
    if (it == images.end()) {
        it = images.emplace(resource, carriedImage(resource)).first;
    }
    return it->second;
}

struct Variant {
    const char* name;
    const char* model;
    const char* version;
    ConnectionMode mode;
    int resource;
    const char* carried;
    std::uint64_t answerWaitMs; // a one-byte read with the variant's time-out setting
};

const Variant kUsb{"GX485 over USB", "GX485", "3.40", ConnectionMode::Usb, 148, "3.50", 8000};
const Variant kRs232{"GX110 over RS232", "GX110", "1.50", ConnectionMode::Rs232, kRs232ImageResource, "1.73", 4000};
const Variant kVariants[] = {kUsb, kRs232};

// A transfer armed by the Download command (the logger runs older firmware,
// so no question is asked). The wire log and the screen's histories start
// empty at the first tick.
std::unique_ptr<DialogHarness> armedTransfer(const Variant& v, const std::function<void(LoggerProfile&)>& fault = {},
                                             HarnessOptions options = {})
{
    LoggerProfile profile = loggerOf(v.model, v.version, v.mode);
    if (fault) {
        fault(profile);
    }
    auto h = std::make_unique<DialogHarness>(std::move(profile), v.mode, std::move(options));
    if (h->dialog->onDownload().kind != OutcomeKind::TransferStarted) {
        return h;
    }
    h->ports.clearWireLog();
    h->surface.progressHistory.clear();
    h->surface.statusHistory.clear();
    h->surface.boxes.clear();
    return h;
}

#define ASSERT_ARMED(h) ASSERT_EQ((h).dialog->transfer().state, TransferState::Ready) << (h).surface.statusText

void expectSuccessReport(const DialogHarness& h, const Variant& v)
{
    const std::string text = std::string("Logger firmware updated to version ") + v.carried;
    EXPECT_EQ(h.surface.statusText, text);
    EXPECT_EQ(h.surface.statusBackground, kLightGreen);
    ASSERT_EQ(h.surface.boxes.size(), 1U);
    EXPECT_EQ(h.surface.boxes[0].text, text);
    EXPECT_EQ(h.surface.boxes[0].type, 0x40U);
    EXPECT_EQ(h.dialog->transfer().state, TransferState::Idle);
    EXPECT_FALSE(h.dialog->hasLink());
    EXPECT_FALSE(h.ports.isOpen());
    EXPECT_TRUE(h.surface.downloadEnabled);
    EXPECT_EQ(h.surface.progress, 0);
}

void expectFailureReport(const DialogHarness& h, const std::string& text)
{
    EXPECT_EQ(h.surface.statusText, text);
    EXPECT_EQ(h.surface.statusBackground, kLightRed);
    EXPECT_TRUE(h.surface.boxes.empty());
    EXPECT_EQ(h.dialog->transfer().state, TransferState::Idle);
    EXPECT_FALSE(h.dialog->hasLink());
    EXPECT_FALSE(h.ports.isOpen());
    EXPECT_TRUE(h.surface.downloadEnabled);
    EXPECT_TRUE(h.surface.detectEnabled);
    EXPECT_EQ(h.surface.progress, 0);
}

std::string usbSilenceText(std::int32_t bytes, std::int32_t frames, std::int32_t offset)
{
    return "Firmware update failed " + std::to_string(bytes) + " " + std::to_string(frames) + " " +
           std::to_string(offset) + ".\r\nLogger is not responding.";
}

std::string refusalFailureText(std::int32_t bytes, std::int32_t frames)
{
    return "Firmware update failed.\r\nData send = " + std::to_string(bytes) +
           ". Frames sent = " + std::to_string(frames);
}

std::vector<std::uint8_t> withClosingFrame(std::vector<std::uint8_t> bytes)
{
    bytes.push_back(0x00);
    bytes.push_back(0x00);
    return bytes;
}

TEST(FrameTransfer, DeliversTheImageWithProgressAndSuccessReport)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        auto h = armedTransfer(v);
        ASSERT_ARMED(*h);
        const std::vector<std::uint8_t>& image = imageOf(v.resource);
        const std::vector<Frame> frames = framesOf(image);

        h->runTransfer();

        const TransferVerdict verdict = h->logger.verdict();
        EXPECT_TRUE(verdict.intact) << verdict.problem;
        EXPECT_EQ(verdict.bytes, static_cast<std::int32_t>(image.size()));
        EXPECT_EQ(verdict.frames, static_cast<std::int32_t>(frames.size()));
        expectSuccessReport(*h, v);

        // Each frame shows the share acknowledged before it; the closing
        // frame moves nothing; the end of the session puts the bar back to 0.
        std::vector<int> positions;
        for (const Frame& f : frames) {
            positions.push_back(
                static_cast<int>(static_cast<std::int64_t>(f.offset) * 100 / static_cast<std::int64_t>(image.size())));
        }
        positions.push_back(0);
        EXPECT_EQ(h->surface.progressHistory, positions);
        EXPECT_LT(*std::max_element(positions.begin(), positions.end()), 100);
        ASSERT_GE(h->surface.progressHistory.size(), 2U);
        EXPECT_GT(h->surface.progressHistory[h->surface.progressHistory.size() - 2], 90);
    }
}

TEST(FrameTransfer, Gx110BarStaysAtZeroUntil375BytesAreAcknowledged)
{
    auto h = armedTransfer(kRs232);
    ASSERT_ARMED(*h);
    const std::vector<Frame> frames = framesOf(imageOf(kRs232.resource));
    ASSERT_EQ(imageOf(kRs232.resource).size(), 37416U);
    h->runTransfer();

    const std::vector<int>& shown = h->surface.progressHistory;
    ASSERT_GT(shown.size(), frames.size());
    std::size_t i = 0;
    for (; frames[i].offset < 375; ++i) {
        EXPECT_EQ(shown[i], 0) << "frame at offset " << frames[i].offset;
    }
    EXPECT_EQ(shown[i], 1) << "frame at offset " << frames[i].offset;
}

TEST(FrameTransfer, UsbFramesGoInPiecesOf64AndRs232FramesWhole)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        auto h = armedTransfer(v);
        ASSERT_ARMED(*h);
        const std::vector<std::uint8_t>& image = imageOf(v.resource);
        h->runTransfer();

        std::vector<std::size_t> expected;
        for (const Frame& f : framesOf(image)) {
            if (v.mode == ConnectionMode::Usb) {
                expected.insert(expected.end(), static_cast<std::size_t>(f.length / 64), 64U);
                if (f.length % 64 != 0) {
                    expected.push_back(static_cast<std::size_t>(f.length % 64));
                }
            } else {
                expected.push_back(static_cast<std::size_t>(f.length));
            }
        }
        if (v.mode == ConnectionMode::Rs232) {
            expected.push_back(2); // the closing frame
        }
        std::vector<std::size_t> pieces;
        for (const WireEvent& w : h->ports.writes()) {
            pieces.push_back(w.bytes.size());
        }
        EXPECT_EQ(pieces, expected);
        EXPECT_EQ(h->ports.bytesToLogger(), v.mode == ConnectionMode::Usb ? image : withClosingFrame(image));
    }

    // The GX485 image has both kinds of record the rule is stated for.
    const std::vector<Frame> frames = framesOf(imageOf(kUsb.resource));
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const Frame& f) { return f.length == 532; }));
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const Frame& f) { return f.length == 20; }));
}

TEST(FrameTransfer, UsbRefusalsAreCountedPerFrame)
{
    // 99 refusals, the acknowledgement, 99 refusals, the acknowledgement.
    auto h = armedTransfer(kUsb, [](LoggerProfile& p) {
        p.refuseEvery = 1;
        p.refuseRun = 99;
    });
    ASSERT_ARMED(*h);
    const std::vector<Frame> frames = framesOf(imageOf(kUsb.resource));

    EXPECT_EQ(h->runTransfer(200), 200);

    EXPECT_EQ(h->logger.refusalsSent(), 198);
    const FrameTransfer& t = h->dialog->transfer();
    EXPECT_EQ(t.state, TransferState::Ready) << h->surface.statusText;
    EXPECT_EQ(t.framesAcknowledged, 2);
    EXPECT_EQ(t.offset, frames[2].offset);
    EXPECT_EQ(t.bytesAcknowledged, frames[2].offset);
    EXPECT_TRUE(h->dialog->linkOpen());
    EXPECT_EQ(h->surface.statusText, "Downloading new firmware...");
}

TEST(FrameTransfer, UsbHundredthRefusalInARowFails)
{
    auto h = armedTransfer(kUsb, [](LoggerProfile& p) {
        p.refuseEvery = 3;
        p.refuseRun = 100;
    });
    ASSERT_ARMED(*h);
    const std::vector<Frame> frames = framesOf(imageOf(kUsb.resource));

    EXPECT_EQ(h->runTransfer(), 102);

    EXPECT_EQ(h->logger.refusalsSent(), 100);
    EXPECT_EQ(h->logger.framesReceived(), 102);
    expectFailureReport(*h, refusalFailureText(frames[2].offset, 2));
}

TEST(FrameTransfer, SilenceFailsAtOnceWithoutResend)
{
    struct Row {
        const Variant& v;
        std::int32_t silentFrom; // numbered from 1
    };
    const Row rows[] = {{kUsb, 1}, {kUsb, 5}, {kRs232, 1}, {kRs232, 5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.v.name) + ", silent from frame " + std::to_string(row.silentFrom));
        auto h = armedTransfer(row.v, [&](LoggerProfile& p) { p.silentFromFrame = row.silentFrom; });
        ASSERT_ARMED(*h);
        const std::int32_t offset =
            framesOf(imageOf(row.v.resource))[static_cast<std::size_t>(row.silentFrom - 1)].offset;

        EXPECT_EQ(h->runTransfer(), row.silentFrom);

        EXPECT_EQ(h->logger.framesReceived(), row.silentFrom);
        ASSERT_FALSE(h->ports.writes().empty());
        EXPECT_EQ(h->clock.nowMs() - h->ports.writes().back().timeMs, row.v.answerWaitMs);
        expectFailureReport(*h, row.v.mode == ConnectionMode::Usb
                                    ? usbSilenceText(offset, row.silentFrom - 1, offset)
                                    : std::string("Firmware update failed.\r\nGX110 is not responding."));
    }
}

TEST(FrameTransfer, Rs232FourthRefusalFailsMidImageButNotAtTheClosingFrame)
{
    const std::vector<Frame> frames = framesOf(imageOf(kRs232.resource));
    ASSERT_LT(frames.size(), 600U);
    const auto closing = static_cast<std::int32_t>(frames.size()) + 1;
    const auto imageFrames = static_cast<std::int32_t>(frames.size());
    struct Row {
        const char* name;
        std::int32_t refuseFrame;
        std::int32_t refusals;
        std::optional<std::int32_t> silentFrom;
        bool succeeds;
        bool intact;
        std::int32_t framesHeard; // resends and the closing frame included
    };
    // Frame 300 is the only one of the image whose number divides by 300.
    const Row rows[] = {
        {"four refusals of frame 300", 300, 4, std::nullopt, false, false, 299 + 4},
        {"three refusals of frame 300", 300, 3, std::nullopt, true, true, imageFrames + 3 + 1},
        {"four refusals of the closing frame", closing, 4, std::nullopt, true, false, imageFrames + 4},
        {"three refusals of the closing frame", closing, 3, std::nullopt, true, true, imageFrames + 4},
        {"no answer to the closing frame", 0, 0, closing, true, false, imageFrames + 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto h = armedTransfer(kRs232, [&](LoggerProfile& p) {
            p.refuseEvery = row.refuseFrame;
            p.refuseRun = row.refusals;
            p.silentFromFrame = row.silentFrom;
        });
        ASSERT_ARMED(*h);

        h->runTransfer();

        EXPECT_EQ(h->logger.framesReceived(), row.framesHeard);
        const TransferVerdict verdict = h->logger.verdict();
        EXPECT_EQ(verdict.intact, row.intact) << verdict.problem;
        if (row.succeeds) {
            EXPECT_EQ(verdict.bytes, static_cast<std::int32_t>(imageOf(kRs232.resource).size()));
            expectSuccessReport(*h, kRs232);
        } else {
            expectFailureReport(*h, refusalFailureText(frames[299].offset, 299));
        }
    }
}

void expectClosingFrameZero(DialogHarness& h, const std::string& carried)
{
    ASSERT_ARMED(h);
    h.runTransfer();

    ASSERT_FALSE(h.ports.writes().empty());
    EXPECT_EQ(h.ports.writes().back().bytes, (std::vector<std::uint8_t>{0x00, 0x00}));
    EXPECT_EQ(h.ports.bytesToLogger(), withClosingFrame(imageOf(kRs232.resource)));
    const TransferVerdict verdict = h.logger.verdict();
    EXPECT_TRUE(verdict.intact) << verdict.problem;
    EXPECT_EQ(h.surface.statusText, "Logger firmware updated to version " + carried);
}

TEST(FrameTransfer, Rs232ClosingFrameIsZeroLengthAfterALongerImage)
{
    // A GX485 updated over USB, then a GX110 plugged into the RS232 cable:
    // the buffer still holds the GX485 image past the GX110's.
    DialogHarness h(loggerOf("GX485", "3.40"));
    ASSERT_EQ(h.dialog->onDownload().kind, OutcomeKind::TransferStarted);
    ASSERT_EQ(h.dialog->image().length, static_cast<std::int32_t>(imageOf(kUsb.resource).size()));
    h.dialog->endLinkSession();

    h.logger = LoggerEmulator(loggerOf("GX110", "1.50", ConnectionMode::Rs232));
    h.dialog->onSelectRs232();
    ASSERT_EQ(h.dialog->onDownload().kind, OutcomeKind::TransferStarted);
    ASSERT_EQ(h.dialog->image().length, static_cast<std::int32_t>(imageOf(kRs232.resource).size()));
    ASSERT_GT(imageOf(kUsb.resource).size(), imageOf(kRs232.resource).size() + 2);
    h.ports.clearWireLog();

    expectClosingFrameZero(h, "1.73");
}

TEST(FrameTransfer, Rs232ClosingFrameIsZeroLengthInAFreshBufferNeverCleared)
{
    HarnessOptions options;
    options.allocateImage = [] {
        auto buffer = std::make_unique<std::uint8_t[]>(FirmwareImage::kCapacity);
        std::memset(buffer.get(), 0xA5, FirmwareImage::kCapacity);
        return buffer;
    };
    auto h = armedTransfer(kRs232, {}, std::move(options));
    expectClosingFrameZero(*h, kRs232.carried);
}

TEST(FrameTransfer, ByteWaitingBeforeAFrameIsNotItsAnswer)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        auto h = armedTransfer(v);
        ASSERT_ARMED(*h);
        // The bootloader hears a late call and answers it with its ready
        // byte, which waits on the line when the first frame goes out.
        const std::uint8_t call = LoggerEmulator::kReady;
        h->logger.receive(&call, 1, h->clock.nowMs());
        h->clock.sleepMs(50);

        EXPECT_EQ(h->runTransfer(1), 1);

        EXPECT_EQ(h->ports.bytesFromLogger(), (std::vector<std::uint8_t>{0x42, 0x11}));
        const FrameTransfer& t = h->dialog->transfer();
        EXPECT_EQ(t.state, TransferState::Ready);
        EXPECT_EQ(t.framesAcknowledged, 1);
        EXPECT_EQ(t.refusals, 0);
        EXPECT_EQ(h->logger.framesReceived(), 1);

        h->runTransfer();
        const TransferVerdict verdict = h->logger.verdict();
        EXPECT_TRUE(verdict.intact) << verdict.problem;
        expectSuccessReport(*h, v);
    }
}

TEST(FrameTransfer, ModeChangeDuringTransferKeepsItsVariant)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        auto h = armedTransfer(v);
        ASSERT_ARMED(*h);
        h->runTransfer(10);
        ASSERT_EQ(h->dialog->transfer().state, TransferState::Ready);

        const ConnectionMode other = v.mode == ConnectionMode::Usb ? ConnectionMode::Rs232 : ConnectionMode::Usb;
        if (other == ConnectionMode::Rs232) {
            h->dialog->onSelectRs232();
        } else {
            h->dialog->onSelectUsb();
        }
        EXPECT_EQ(h->dialog->mode(), other); // for the next command
        const std::size_t timeoutsBefore = h->ports.timeoutHistory().size();

        h->runTransfer();

        // A USB logger given the closing frame, or a GX110 denied it, would
        // not call its image intact.
        const TransferVerdict verdict = h->logger.verdict();
        EXPECT_TRUE(verdict.intact) << verdict.problem;
        expectSuccessReport(*h, v);
        const std::uint32_t ownTimeout = v.mode == ConnectionMode::Usb ? 4000 : 2000;
        const std::vector<std::uint32_t>& timeouts = h->ports.timeoutHistory();
        for (std::size_t i = timeoutsBefore; i < timeouts.size(); ++i) {
            EXPECT_TRUE(timeouts[i] == 1 || timeouts[i] == ownTimeout) << timeouts[i];
        }
    }
}

TEST(FrameTransfer, DetectOrDownloadClickDuringTransferChangesNothing)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        auto h = armedTransfer(v);
        ASSERT_ARMED(*h);
        h->runTransfer(5);
        const FrameTransfer before = h->dialog->transfer();
        const std::size_t wireEvents = h->ports.wireLog().size();
        const std::string status = h->surface.statusText;
        const bool download = h->surface.downloadEnabled;
        const bool detect = h->surface.detectEnabled;
        const std::int32_t opens = h->ports.openCount();

        h->dialog->onDetect();
        h->dialog->onDownload();

        EXPECT_EQ(h->ports.wireLog().size(), wireEvents);
        EXPECT_EQ(h->ports.openCount(), opens);
        const FrameTransfer& after = h->dialog->transfer();
        EXPECT_EQ(after.state, TransferState::Ready);
        EXPECT_EQ(after.offset, before.offset);
        EXPECT_EQ(after.imageLength, before.imageLength);
        EXPECT_EQ(after.bytesAcknowledged, before.bytesAcknowledged);
        EXPECT_EQ(after.framesAcknowledged, before.framesAcknowledged);
        EXPECT_TRUE(h->dialog->linkOpen());
        EXPECT_EQ(h->surface.statusText, status);
        EXPECT_EQ(h->surface.downloadEnabled, download);
        EXPECT_EQ(h->surface.detectEnabled, detect);

        h->runTransfer();
        const TransferVerdict verdict = h->logger.verdict();
        EXPECT_TRUE(verdict.intact) << verdict.problem;
        expectSuccessReport(*h, v);
    }
}

TEST(FrameTransfer, TickAfterEndedLinkSessionDoesNothing)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        auto h = armedTransfer(v);
        ASSERT_ARMED(*h);

        h->dialog->endLinkSession();
        EXPECT_EQ(h->dialog->transfer().state, TransferState::Idle);
        const std::string status = h->surface.statusText;
        h->dialog->onTransferTick();

        EXPECT_TRUE(h->ports.writes().empty());
        EXPECT_EQ(h->logger.framesReceived(), 0);
        EXPECT_EQ(h->dialog->transfer().state, TransferState::Idle);
        EXPECT_EQ(h->surface.statusText, status);
        EXPECT_TRUE(h->surface.boxes.empty());
    }
}

TEST(FrameTransfer, HangUpMidImageFailsPromptlyAndReleasesTheLink)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        auto h = armedTransfer(v, [](LoggerProfile& p) { p.hangUpAtFrame = 5; });
        ASSERT_ARMED(*h);
        const std::int32_t offset = framesOf(imageOf(v.resource))[4].offset;

        EXPECT_EQ(h->runTransfer(), 5);

        ASSERT_FALSE(h->ports.writes().empty());
        EXPECT_LT(h->clock.nowMs() - h->ports.writes().back().timeMs, 100U); // not the answer time-out
        expectFailureReport(*h, v.mode == ConnectionMode::Usb
                                    ? usbSilenceText(offset, 4, offset)
                                    : std::string("Firmware update failed.\r\nGX110 is not responding."));
    }
}

} // namespace
} // namespace quillon
