/*
 * Drives whole Download commands through DialogHarness against an emulated logger and checks the
 * frame transfer. It covers the bytes sent, how they are split into writes, the progress bar, and
 * how refusals, silence, stops and lost lines end the run. It also checks what the operator
 * finally sees. Two variants, a GX485 over USB and a GX110 over RS232, run most tests alike.
 * runTransfer builds the harness from a logger profile, optionally altered by a fault function,
 * and hooks onProgress: the first report with an image clears the logs, and each later one calls
 * onTick with a running count. Expected offsets and frame counts come from walking the carried
 * image's record chain.
 */
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/status_texts.h"
#include "app/update_record.h"
#include "firmware/record_chain.h"
#include "tests/support/dialog_harness.h"

namespace quillon {
namespace {

// One record of the image as it goes over the wire.
using Frame = RecordFrame;

// Splits an image into its records as walkRecordChain sees them; each frame's offset and length
// are what the tests expect on the wire.
std::vector<Frame> framesOf(const std::vector<std::uint8_t>& image)
{
    return walkRecordChain(image.data(), static_cast<std::int32_t>(image.size())).frames;
}

// The carried images are decoded once per resource.
const std::vector<std::uint8_t>& imageOf(int resource)
{
    // std::map nodes do not move when others are inserted, so references returned earlier stay
    // valid for the whole test run.
    static std::map<int, std::vector<std::uint8_t>> images;
    auto it = images.find(resource);
    if (it == images.end()) {
        it = images.emplace(resource, carriedImage(resource)).first;
    }
    return it->second;
}

// Holds everything that differs between the two transfers: model and starting version, mode, the
// image's resource, the version it carries, and the clock time a silent answer takes.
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

// A Download to a logger that runs older firmware (so no question is
// asked), run to its end. The wire log and the screen's histories start
// empty when the frames are armed; onTick runs before each frame of the image
// (resends included), with the number of that tick from 1.
struct TransferRun {
    // Held by pointer so the harness keeps one address when the TransferRun is returned; the
    // progress hook refers to it through h.
    std::unique_ptr<DialogHarness> h;
    CommandOutcome outcome;
    // Set by the first progress report that carries an image length; tests assert it to know the
    // transfer was reached at all.
    bool armed = false;
    int ticks = 0;
};

// fault edits the profile before the emulator is built from it, so the logger misbehaves from the
// start of the command.
TransferRun runTransfer(const Variant& v, const std::function<void(LoggerProfile&)>& fault = {},
                        HarnessOptions options = {}, const std::function<void(DialogHarness&, int)>& onTick = {})
{
    LoggerProfile profile = loggerOf(v.model, v.version, v.mode);
    if (fault) {
        fault(profile);
    }
    TransferRun run;
    run.h = std::make_unique<DialogHarness>(std::move(profile), v.mode, std::move(options));
    DialogHarness& h = *run.h;
    h.observer.onProgress = [&run, &h, &onTick](const TransferProgress& progress) {
        // Progress that carries no image length is ignored; it neither arms nor ticks.
        if (progress.imageLength <= 0) {
            return;
        }
        // The arming report is not a tick, so tick 1 is the next report. Clearing everything
        // logged before it leaves the wire log and histories holding the transfer alone.
        if (!run.armed) {
            run.armed = true;
            h.ports.clearWireLog();
            h.observer.barHistory.clear();
            h.observer.statusHistory.clear();
            h.observer.boxes.clear();
            return;
        }
        ++run.ticks;
        if (onTick) {
            onTick(h, run.ticks);
        }
    };
    run.outcome = h.download();
    // The hook captures run and onTick by reference. Clearing it keeps the harness, which outlives
    // this function, from calling into them once they are gone.
    h.observer.onProgress = {};
    return run;
}

// Success means the green status naming the carried version, exactly one Updated notice box with
// the same text, and an ended link session.
void expectSuccessReport(const DialogHarness& h, const Variant& v)
{
    const std::string text = std::string("Logger firmware updated to version ") + v.carried;
    EXPECT_EQ(h.observer.statusText, text);
    EXPECT_EQ(h.observer.statusBackground, kLightGreen);
    ASSERT_EQ(h.observer.boxes.size(), 1U);
    EXPECT_EQ(h.observer.boxes[0].text, text);
    EXPECT_EQ(h.observer.boxes[0].notice, NoticeKind::Updated);
    expectLinkSessionEnded(h);
}

// A failure shows only the red status and raises no box.
void expectFailureReport(const DialogHarness& h, const std::string& text)
{
    EXPECT_EQ(h.observer.statusText, text);
    EXPECT_EQ(h.observer.statusBackground, kLightRed);
    EXPECT_TRUE(h.observer.boxes.empty());
    expectLinkSessionEnded(h);
}

// Builds the USB silence message. For silence from frame 5, callers pass the fifth frame's offset,
// 4 frames acknowledged, and that offset again.
std::string usbSilenceText(std::int32_t bytes, std::int32_t frames, std::int32_t offset)
{
    return "Firmware update failed " + std::to_string(bytes) + " " + std::to_string(frames) + " " +
           std::to_string(offset) + ".\r\nLogger is not responding.";
}

// Names what was acknowledged before the refused frame; for a refused third frame that is
// frames[2].offset bytes and 2 frames.
std::string refusalFailureText(std::int32_t bytes, std::int32_t frames)
{
    return "Firmware update failed.\r\nData send = " + std::to_string(bytes) +
           ". Frames sent = " + std::to_string(frames);
}

// Appends the two zero bytes of the RS232 closing frame, a record of zero length.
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
        const TransferRun run = runTransfer(v);
        ASSERT_TRUE(run.armed) << run.outcome.status;
        const DialogHarness& h = *run.h;
        const std::vector<std::uint8_t>& image = imageOf(v.resource);
        const std::vector<Frame> frames = framesOf(image);

        EXPECT_EQ(run.outcome.kind, OutcomeKind::Updated);
        const TransferVerdict verdict = h.logger.verdict();
        EXPECT_TRUE(verdict.intact) << verdict.problem;
        EXPECT_EQ(verdict.bytes, static_cast<std::int32_t>(image.size()));
        EXPECT_EQ(verdict.frames, static_cast<std::int32_t>(frames.size()));
        EXPECT_EQ(run.outcome.bytesAcknowledged, verdict.bytes);
        EXPECT_EQ(run.outcome.framesAcknowledged, verdict.frames);
        expectSuccessReport(h, v);

        // Each frame shows the share acknowledged before it; the closing
        // frame moves nothing; the end of the session puts the bar back to 0.
        std::vector<int> positions;
        for (const Frame& f : frames) {
            // Each frame's bar value is its offset as a truncated whole percent of the image. For
            // the 37416-byte RS232 image, offset 374 gives 0 and 375 gives 1. The product is
            // formed in 64 bits before the division.
            positions.push_back(
                static_cast<int>(static_cast<std::int64_t>(f.offset) * 100 / static_cast<std::int64_t>(image.size())));
        }
        // The final 0 is the bar reset when the link session ends; the closing frame adds no
        // entry.
        positions.push_back(0);
        EXPECT_EQ(h.observer.barHistory, positions);
        // No frame starts at the image's end, so the bar never reaches 100 during the transfer.
        EXPECT_LT(*std::max_element(positions.begin(), positions.end()), 100);
        ASSERT_GE(h.observer.barHistory.size(), 2U);
        EXPECT_GT(h.observer.barHistory[h.observer.barHistory.size() - 2], 90);
    }
}

TEST(FrameTransfer, Gx110BarStaysAtZeroUntil375BytesAreAcknowledged)
{
    const TransferRun run = runTransfer(kRs232);
    ASSERT_TRUE(run.armed);
    const std::vector<Frame> frames = framesOf(imageOf(kRs232.resource));
    ASSERT_EQ(imageOf(kRs232.resource).size(), 37416U);

    const std::vector<int>& shown = run.h->observer.barHistory;
    ASSERT_GT(shown.size(), frames.size());
    std::size_t i = 0;
    // 37416 / 100 is 374.16, so 375 is the first offset whose share truncates to 1. The loop stops
    // at the first frame at or past it.
    for (; frames[i].offset < 375; ++i) {
        EXPECT_EQ(shown[i], 0) << "frame at offset " << frames[i].offset;
    }
    EXPECT_EQ(shown[i], 1) << "frame at offset " << frames[i].offset;
}

TEST(FrameTransfer, UsbFramesGoInPiecesOf64AndRs232FramesWhole)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const TransferRun run = runTransfer(v);
        ASSERT_TRUE(run.armed);
        const std::vector<std::uint8_t>& image = imageOf(v.resource);

        std::vector<std::size_t> expected;
        for (const Frame& f : framesOf(image)) {
            if (v.mode == ConnectionMode::Usb) {
                // USB frames go as full 64-byte writes plus any remainder: a 532-byte frame is
                // eight writes of 64 and one of 20, and a 20-byte frame is a single write.
                expected.insert(expected.end(), static_cast<std::size_t>(f.length / 64), 64U);
                if (f.length % 64 != 0) {
                    expected.push_back(static_cast<std::size_t>(f.length % 64));
                }
            } else {
                expected.push_back(static_cast<std::size_t>(f.length));
            }
        }
        if (v.mode == ConnectionMode::Rs232) {
            // Only RS232 adds the two-byte closing frame after the image.
            expected.push_back(2); // the closing frame
        }
        std::vector<std::size_t> pieces;
        for (const WireEvent& w : run.h->ports.writes()) {
            pieces.push_back(w.bytes.size());
        }
        EXPECT_EQ(pieces, expected);
        EXPECT_EQ(run.h->ports.bytesToLogger(), v.mode == ConnectionMode::Usb ? image : withClosingFrame(image));
    }

    // The GX485 image has both kinds of record the rule is stated for.
    const std::vector<Frame> frames = framesOf(imageOf(kUsb.resource));
    // 532 is a 530-byte payload plus two length bytes, and 20 is an 18-byte payload plus two.
    // Together they exercise both the split and the single short write.
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const Frame& f) { return f.length == 532; }));
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const Frame& f) { return f.length == 20; }));
}

// A stop that comes while a frame goes out (after the logger has it, before
// its answer is read) still hears the answer: the count is the logger's own,
// and the stop ends the transfer before the next frame.
TEST(FrameTransfer, AStopWhileAFrameIsOnTheWireCountsTheFrameTheLoggerTook)
{
    DialogHarness* harness = nullptr;
    HarnessOptions options;
    // harness stays null until the harness is built, and the lambda answers false while it is.
    // After that it asks for a stop once the emulator has taken five frames.
    options.stopRequested = [&harness] { return harness != nullptr && harness->logger.framesReceived() >= 5; };
    DialogHarness h(loggerOf("GX485", "3.40"), ConnectionMode::Usb, options);
    harness = &h;
    const CommandOutcome outcome = h.download();
    EXPECT_EQ(outcome.kind, OutcomeKind::Stopped);
    EXPECT_EQ(outcome.logger, LoggerState::PartImage);
    // All three counts agree on 5: the fifth frame's answer is read although the stop was already
    // asked for, and no sixth frame follows.
    EXPECT_EQ(h.logger.verdict().frames, 5);
    EXPECT_EQ(outcome.framesAcknowledged, 5);
    EXPECT_EQ(h.logger.framesReceived(), 5);
}

TEST(FrameTransfer, UsbRefusalsAreCountedPerFrame)
{
    // 99 refusals, the acknowledgement, 99 refusals, the acknowledgement:
    // seen before the 201st frame, and the operator stops there.
    const std::vector<Frame> frames = framesOf(imageOf(kUsb.resource));
    bool stop = false;
    HarnessOptions options;
    options.stopRequested = [&stop] { return stop; };
    bool seen = false;
    const TransferRun run = runTransfer(
        kUsb,
        [](LoggerProfile& p) {
            // With refuseEvery 1 and refuseRun 99, the logger refuses every frame 99 times before
            // taking it.
            p.refuseEvery = 1;
            p.refuseRun = 99;
        },
        std::move(options),
        [&](DialogHarness& h, int tick) {
            // Ticks 1 to 100 are frame 1's sends and 101 to 200 frame 2's, so tick 201 is the
            // first send of frame 3. By then there have been 198 refusals and two
            // acknowledgements.
            if (tick != 201) {
                return;
            }
            seen = true;
            EXPECT_EQ(h.logger.refusalsSent(), 198);
            const FrameTransfer& t = h.dialog->transfer();
            EXPECT_EQ(t.framesAcknowledged, 2);
            EXPECT_EQ(t.offset, frames[2].offset);
            EXPECT_EQ(t.bytesAcknowledged, frames[2].offset);
            EXPECT_EQ(h.observer.statusText, "Downloading new firmware...");
            stop = true;
        });
    EXPECT_TRUE(seen);
    EXPECT_EQ(run.outcome.kind, OutcomeKind::Stopped);
    EXPECT_EQ(run.outcome.logger, LoggerState::PartImage);
}

TEST(FrameTransfer, UsbHundredthRefusalInARowFails)
{
    const TransferRun run = runTransfer(kUsb, [](LoggerProfile& p) {
        // Every third frame is refused 100 times. Frames 1 and 2 are taken, so the 102 ticks are
        // two accepted sends plus 100 sends of frame 3, after which nothing more is sent.
        p.refuseEvery = 3;
        p.refuseRun = 100;
    });
    ASSERT_TRUE(run.armed);
    const std::vector<Frame> frames = framesOf(imageOf(kUsb.resource));

    EXPECT_EQ(run.ticks, 102);
    EXPECT_EQ(run.h->logger.refusalsSent(), 100);
    EXPECT_EQ(run.h->logger.framesReceived(), 102);
    EXPECT_EQ(run.outcome.kind, OutcomeKind::TransferFailed);
    EXPECT_EQ(run.outcome.transferFailure, TransferFailure::Refused);
    // The failure text names what came before frame 3: frames[2].offset bytes and 2 frames.
    expectFailureReport(*run.h, refusalFailureText(frames[2].offset, 2));
}

TEST(FrameTransfer, SilenceFailsAtOnceWithoutResend)
{
    struct Row {
        const Variant& v;
        std::int32_t silentFrom; // numbered from 1
    };
    // Silence from frame 1 leaves the logger in its bootloader with no image; silence from frame 5
    // leaves a part image.
    const Row rows[] = {{kUsb, 1}, {kUsb, 5}, {kRs232, 1}, {kRs232, 5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.v.name) + ", silent from frame " + std::to_string(row.silentFrom));
        const TransferRun run = runTransfer(row.v, [&](LoggerProfile& p) { p.silentFromFrame = row.silentFrom; });
        ASSERT_TRUE(run.armed);
        DialogHarness& h = *run.h;
        const std::int32_t offset =
            framesOf(imageOf(row.v.resource))[static_cast<std::size_t>(row.silentFrom - 1)].offset;

        // The tick count equals the silent frame's number, so that frame went out once and was
        // never resent.
        EXPECT_EQ(run.ticks, row.silentFrom);
        EXPECT_EQ(h.logger.framesReceived(), row.silentFrom);
        ASSERT_FALSE(h.ports.writes().empty());
        // The last write was the silent frame, and the clock moved exactly one answer wait past
        // it: 8000 ms for USB and 4000 ms for RS232.
        EXPECT_EQ(h.clock.nowMs() - h.ports.writes().back().timeMs, row.v.answerWaitMs);
        EXPECT_EQ(run.outcome.logger, row.silentFrom == 1 ? LoggerState::InBootloaderNoImage : LoggerState::PartImage);
        // USB reports the silent frame's offset together with the frames acknowledged before it, 4
        // for silence from frame 5; RS232 gives one fixed text.
        expectFailureReport(h, row.v.mode == ConnectionMode::Usb
                                   ? usbSilenceText(offset, row.silentFrom - 1, offset)
                                   : std::string("Firmware update failed.\r\nGX110 is not responding."));
    }
}

TEST(FrameTransfer, Rs232FourthRefusalFailsMidImageButNotAtTheClosingFrame)
{
    const std::vector<Frame> frames = framesOf(imageOf(kRs232.resource));
    ASSERT_LT(frames.size(), 600U);
    // The closing frame is numbered one past the image's last frame. As the highest number sent it
    // is the only multiple of itself, so refuseEvery = closing refuses that frame alone.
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
    // Four refusals of frame 300 fail, with 299 frames heard plus four sends; three are resent
    // through, and the run ends with the closing frame. At the closing frame, four refusals or no
    // answer still report success although the emulator does not call the image intact. Four
    // refusals there mean four sends and no fifth.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TransferRun run = runTransfer(kRs232, [&](LoggerProfile& p) {
            p.refuseEvery = row.refuseFrame;
            p.refuseRun = row.refusals;
            p.silentFromFrame = row.silentFrom;
        });
        ASSERT_TRUE(run.armed);
        const DialogHarness& h = *run.h;

        EXPECT_EQ(h.logger.framesReceived(), row.framesHeard);
        const TransferVerdict verdict = h.logger.verdict();
        EXPECT_EQ(verdict.intact, row.intact) << verdict.problem;
        if (row.succeeds) {
            EXPECT_EQ(verdict.bytes, static_cast<std::int32_t>(imageOf(kRs232.resource).size()));
            expectSuccessReport(h, kRs232);
        } else {
            // A mid-image failure names what was acknowledged before frame 300: the first 299
            // frames, which end at frames[299].offset.
            expectFailureReport(h, refusalFailureText(frames[299].offset, 299));
        }
    }
}

void expectClosingFrameZero(const DialogHarness& h, const std::string& carried)
{
    ASSERT_FALSE(h.ports.writes().empty());
    // The last write is exactly two zero bytes, whatever the buffer holds after the image.
    EXPECT_EQ(h.ports.writes().back().bytes, (std::vector<std::uint8_t>{0x00, 0x00}));
    EXPECT_EQ(h.ports.bytesToLogger(), withClosingFrame(imageOf(kRs232.resource)));
    const TransferVerdict verdict = h.logger.verdict();
    EXPECT_TRUE(verdict.intact) << verdict.problem;
    EXPECT_EQ(h.observer.statusText, "Logger firmware updated to version " + carried);
}

TEST(FrameTransfer, Rs232ClosingFrameIsZeroLengthAfterALongerImage)
{
    // A GX485 updated over USB, then a GX110 plugged into the RS232 cable:
    // the buffer still holds the GX485 image past the GX110's.
    DialogHarness h(loggerOf("GX485", "3.40"));
    ASSERT_EQ(h.download().kind, OutcomeKind::Updated);
    // The USB image must reach at least two bytes past the RS232 image. The buffer bytes where a
    // closing frame could be read from are then GX485 data, not zeros.
    ASSERT_GT(imageOf(kUsb.resource).size(), imageOf(kRs232.resource).size() + 2);

    // The same harness, buffer included, gets a new emulator and the RS232 mode, as if another
    // logger were plugged in.
    h.logger = LoggerEmulator(loggerOf("GX110", "1.50", ConnectionMode::Rs232));
    h.mode = ConnectionMode::Rs232;
    // Clearing the wire log when the download status appears leaves the last write and
    // bytesToLogger covering only this transfer.
    h.observer.onStatus = [&h](const std::string& text) {
        if (text == "Downloading new firmware...") {
            h.ports.clearWireLog();
        }
    };
    const CommandOutcome outcome = h.download();
    ASSERT_EQ(outcome.kind, OutcomeKind::Updated);
    EXPECT_EQ(outcome.imageLength, static_cast<std::int32_t>(imageOf(kRs232.resource).size()));
    expectClosingFrameZero(h, "1.73");
}

TEST(FrameTransfer, Rs232ClosingFrameIsZeroLengthInAFreshBufferNeverCleared)
{
    HarnessOptions options;
    // Filling the fresh buffer with 0xA5 instead of zeros means a closing frame taken from the
    // bytes after the image would not read as zero.
    options.allocateImage = [] {
        auto buffer = std::make_unique<std::uint8_t[]>(FirmwareImage::kCapacity);
        std::memset(buffer.get(), 0xA5, FirmwareImage::kCapacity);
        return buffer;
    };
    const TransferRun run = runTransfer(kRs232, {}, std::move(options));
    ASSERT_TRUE(run.armed);
    expectClosingFrameZero(*run.h, kRs232.carried);
}

TEST(FrameTransfer, ByteWaitingBeforeAFrameIsNotItsAnswer)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        bool checked = false;
        const TransferRun run = runTransfer(v, {}, {}, [&](DialogHarness& h, int tick) {
            if (tick == 1) {
                // The bootloader hears a late call and answers it with its
                // ready byte, which waits on the line when the first frame
                // goes out.
                const std::uint8_t call = LoggerEmulator::kReady;
                // The emulator is fed the ready byte as if the program had sent it, so it answers.
                // The 50 ms sleep lets that answer reach the line before the first frame goes out.
                h.logger.receive(&call, 1, h.clock.nowMs());
                h.clock.sleepMs(50);
            } else if (tick == 2) {
                checked = true;
                // By the second tick the logger has sent exactly two bytes, one acknowledgement
                // was counted and no refusal. So the waiting byte was not taken as frame 1's
                // answer.
                EXPECT_EQ(h.ports.bytesFromLogger(), (std::vector<std::uint8_t>{0x42, 0x11}));
                const FrameTransfer& t = h.dialog->transfer();
                EXPECT_EQ(t.framesAcknowledged, 1);
                EXPECT_EQ(t.refusals, 0);
                EXPECT_EQ(h.logger.framesReceived(), 1);
            }
        });
        EXPECT_TRUE(checked);
        const TransferVerdict verdict = run.h->logger.verdict();
        EXPECT_TRUE(verdict.intact) << verdict.problem;
        expectSuccessReport(*run.h, v);
    }
}

// The transfer keeps the variant of the command's mode to its end: the read
// time-outs are the variant's own, and the closing frame goes to the GX110
// only (a USB logger given it, or a GX110 denied it, would not call its
// image intact).
TEST(FrameTransfer, ATransferKeepsItsVariant)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const TransferRun run = runTransfer(v);
        ASSERT_TRUE(run.armed);
        const TransferVerdict verdict = run.h->logger.verdict();
        EXPECT_TRUE(verdict.intact) << verdict.problem;
        // Each read uses a time-out of 1 ms, 2000 ms or the variant's own, and the variant's own
        // must appear at least once. For RS232 that own value is 2000 itself.
        const std::uint32_t ownTimeout = v.mode == ConnectionMode::Usb ? 4000 : 2000;
        const std::vector<std::uint32_t>& timeouts = run.h->ports.timeoutHistory();
        EXPECT_NE(std::find(timeouts.begin(), timeouts.end(), ownTimeout), timeouts.end());
        for (const std::uint32_t t : timeouts) {
            EXPECT_TRUE(t == 1 || t == ownTimeout || t == 2000) << t;
        }
    }
}

TEST(FrameTransfer, DetectOrDownloadAskedDuringTransferChangesNothing)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const TransferRun run = runTransfer(v, {}, {}, [](DialogHarness& h, int tick) {
            if (tick != 5) {
                return;
            }
            // Takes a snapshot of the transfer counters, the wire log size, the status and the
            // port opens before the two commands are asked for.
            const FrameTransfer before = h.dialog->transfer();
            const std::size_t wireEvents = h.ports.wireLog().size();
            const std::string status = h.observer.statusText;
            const std::int32_t opens = h.ports.openCount();

            // Both commands arrive while the transfer runs. They are refused without touching the
            // port, the counters, the link or the status, and the transfer then finishes intact.
            EXPECT_EQ(h.detect().kind, OutcomeKind::Refused);
            EXPECT_EQ(h.download().kind, OutcomeKind::Refused);

            EXPECT_EQ(h.ports.wireLog().size(), wireEvents);
            EXPECT_EQ(h.ports.openCount(), opens);
            const FrameTransfer& after = h.dialog->transfer();
            EXPECT_EQ(after.offset, before.offset);
            EXPECT_EQ(after.bytesAcknowledged, before.bytesAcknowledged);
            EXPECT_EQ(after.framesAcknowledged, before.framesAcknowledged);
            EXPECT_TRUE(h.dialog->linkOpen());
            EXPECT_EQ(h.observer.statusText, status);
        });
        const TransferVerdict verdict = run.h->logger.verdict();
        EXPECT_TRUE(verdict.intact) << verdict.problem;
        expectSuccessReport(*run.h, v);
    }
}

TEST(FrameTransfer, HangUpMidImageFailsPromptlyAsALostLine)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        // The emulator hangs up at frame 5, so tick 5 is the last and frames[4] holds its offset.
        const TransferRun run = runTransfer(v, [](LoggerProfile& p) { p.hangUpAtFrame = 5; });
        ASSERT_TRUE(run.armed);
        DialogHarness& h = *run.h;
        const std::int32_t offset = framesOf(imageOf(v.resource))[4].offset;

        EXPECT_EQ(run.ticks, 5);
        ASSERT_FALSE(h.ports.writes().empty());
        EXPECT_LT(h.clock.nowMs() - h.ports.writes().back().timeMs, 100U); // not the answer time-out
        // The status text stays as the operator knows it; the outcome says
        // the line was lost, with the port's own word for it.
        EXPECT_EQ(run.outcome.transferFailure, TransferFailure::LinkLost);
        EXPECT_EQ(run.outcome.error, std::errc::io_error);
        EXPECT_EQ(run.outcome.logger, LoggerState::PartImage);
        expectFailureReport(h, v.mode == ConnectionMode::Usb
                                   ? usbSilenceText(offset, 4, offset)
                                   : std::string("Firmware update failed.\r\nGX110 is not responding."));
    }
}

// A write the port refuses (the adapter pulled out as a frame goes) fails
// the transfer at once as a lost line, with the system's word for it in the
// outcome and the record; the operator's text stays as it always was.
TEST(FrameTransfer, AFailedWriteIsALostLineNotASilentLogger)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        std::uint64_t failedAt = 0;
        const TransferRun run = runTransfer(v, {}, {}, [&failedAt](DialogHarness& h, int tick) {
            if (tick == 5) {
                failedAt = h.clock.nowMs();
                // From tick 5 every write fails, so the fifth frame never reaches the emulator,
                // which keeps 4.
                h.ports.failWritesFrom(failedAt);
            }
        });
        ASSERT_TRUE(run.armed);
        DialogHarness& h = *run.h;
        const std::int32_t offset = framesOf(imageOf(v.resource))[4].offset;

        EXPECT_EQ(run.outcome.kind, OutcomeKind::TransferFailed);
        EXPECT_EQ(run.outcome.transferFailure, TransferFailure::LinkLost);
        EXPECT_EQ(run.outcome.error, std::errc::io_error);
        EXPECT_EQ(run.outcome.logger, LoggerState::PartImage);
        EXPECT_LT(h.clock.nowMs() - failedAt, 100U); // not the answer time-out
        EXPECT_EQ(h.logger.framesReceived(), 4);
        expectFailureReport(h, v.mode == ConnectionMode::Usb
                                   ? usbSilenceText(offset, 4, offset)
                                   : std::string("Firmware update failed.\r\nGX110 is not responding."));
        RecordContext context;
        const std::optional<UpdateRecord> record = makeUpdateRecord(run.outcome, context);
        ASSERT_TRUE(record);
        // The update record keeps the system's message for io_error, and portErrorNote puts that
        // message after a fixed phrase about a hung-up line.
        EXPECT_EQ(record->error, std::make_error_code(std::errc::io_error).message());
        EXPECT_EQ(texts::portErrorNote(run.outcome),
                  "the line hung up (cable pulled or adapter gone): " + record->error);
    }
}

} // namespace
} // namespace quillon
