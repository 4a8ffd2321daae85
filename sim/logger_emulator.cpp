/*
 * Emulates a logger on the far end of a serial line. receive() takes bytes stamped with the
 * current time, and replies are queued as timed bytes that nextByteTime() and takeByte() hand out.
 * The logger starts in Firmware mode, or BootloaderWaiting for a bootloader-only profile. "BOOT 1"
 * moves it to Restarting until restartDoneMs_ and then to Frames, where length-prefixed frames are
 * checked against the profile's expected image. Only the first problem is kept, and verdict()
 * reports how much of the image arrived and whether it matched.
 */
#include "sim/logger_emulator.h"

#include <algorithm>
#include <utility>

#include "firmware/record_chain.h"
#include "platform/ascii.h"

namespace quillon {

namespace {

// A logger's line buffer is small; whatever runs past it is lost.
constexpr std::size_t kMaxLineLength = 256;
// Bounds on what one command can make the logger say, so that no profile or
// input can make the emulator hold an unbounded backlog.
constexpr std::size_t kMaxPendingBytes = 1u << 20;
// Caps on the profile's padding length and noise count, applied with std::min where they are used.
constexpr std::int32_t kMaxReplyLength = 4096;
constexpr std::int32_t kMaxNoiseBytes = 4096;

// The length recordPayloadAt gives for the image's record at offset, compared with a frame's
// length prefix; offset is narrowed to 32 bits.
std::int32_t recordLengthAt(const std::vector<std::uint8_t>& image, std::size_t offset)
{
    return recordPayloadAt(image.data(), static_cast<std::int32_t>(offset));
}

} // namespace

LoggerEmulator::LoggerEmulator(LoggerProfile profile)
    : profile_(std::move(profile)), mode_(profile_.bootloaderOnly ? Mode::BootloaderWaiting : Mode::Firmware)
{
}

void LoggerEmulator::receive(const std::uint8_t* data, std::size_t n, std::uint64_t nowMs)
{
    // A finished restart is switched to Frames before any byte is judged, so a byte arriving at or
    // after restartDoneMs_ is taken as frame data.
    advance(nowMs);
    for (std::size_t i = 0; i < n; ++i) {
        // Checked for each byte because a frame handled earlier in this same call can set the
        // hang-up time to nowMs.
        if (hungUp(nowMs))
            return; // the line is dead: the bytes go nowhere
        // The first byte ever heard, in any mode, starts endless talk one millisecond later for a
        // FromFirstByte profile.
        if (!heardAnything_) {
            heardAnything_ = true;
            if (profile_.endlessTalk == EndlessTalk::FromFirstByte)
                startTalking(nowMs + 1);
        }
        switch (mode_) {
        case Mode::Firmware:
        case Mode::BootloaderWaiting:
            receiveText(data[i], nowMs);
            break;
        case Mode::Restarting:
            break; // a restarting logger hears nothing
        case Mode::Frames:
            receiveFrameByte(data[i], nowMs);
            break;
        }
    }
}

// Queued replies come first. Only when the queue is empty does endless talk give byte k the time
// talkFromMs_ + k, one byte a millisecond.
std::optional<std::uint64_t> LoggerEmulator::nextByteTime() const
{
    if (!out_.empty())
        return out_.front().time;
    if (talkFromMs_)
        return *talkFromMs_ + talkIndex_;
    return std::nullopt;
}

std::uint8_t LoggerEmulator::takeByte()
{
    if (!out_.empty()) {
        const std::uint8_t byte = out_.front().byte;
        out_.pop_front();
        return byte;
    }
    if (talkFromMs_) {
        // Lower-case letters: never a CR, never 0x42, never 0x11, so the
        // stream can pass for neither a line end, a ready byte nor an answer
        // (unless the profile picks one of those on purpose).
        const auto byte = profile_.talkByte ? *profile_.talkByte : static_cast<std::uint8_t>('a' + talkIndex_ % 26);
        ++talkIndex_;
        return byte;
    }
    // With nothing queued and no talk, nextByteTime() is nullopt and this returns 0.
    return 0;
}

bool LoggerEmulator::hungUp(std::uint64_t nowMs) const
{
    // Once set by handleFrame, the hang-up holds for every later time.
    return hangUpMs_ && nowMs >= *hangUpMs_;
}

// Restarting already counts as bootloader once restartDoneMs_ has passed, even before advance()
// has switched the mode.
bool LoggerEmulator::inBootloader(std::uint64_t nowMs) const
{
    return mode_ == Mode::Frames || (mode_ == Mode::Restarting && nowMs >= restartDoneMs_);
}

void LoggerEmulator::advance(std::uint64_t nowMs)
{
    if (mode_ == Mode::Restarting && nowMs >= restartDoneMs_)
        mode_ = Mode::Frames;
}

void LoggerEmulator::receiveText(std::uint8_t byte, std::uint64_t nowMs)
{
    // A bootloader-only logger takes 0x42 at the start of a line as the
    // updater's bootloader call.
    if (mode_ == Mode::BootloaderWaiting && byte == kReady && line_.empty()) {
        sendReady(nowMs + profile_.replyLatencyMs);
        mode_ = Mode::Frames;
        return;
    }
    // CR ends the line whatever it holds; an empty line reaches handleLine as the wake-up.
    if (byte == '\r') {
        handleLine(nowMs);
        line_.clear();
        return;
    }
    // LF is dropped, so CR LF endings behave like a bare CR.
    if (byte == '\n')
        return;
    // Bytes past 256 characters are lost, but the line still ends at the next CR and is handled
    // cut short.
    if (line_.size() < kMaxLineLength)
        line_ += static_cast<char>(byte);
}

void LoggerEmulator::handleLine(std::uint64_t nowMs)
{
    ++linesReceived_;
    lastLine_ = line_;
    const std::uint64_t at = nowMs + profile_.replyLatencyMs;

    // The wake-up is answered only when the profile answers it and is either awake already or has
    // been asked to identify.
    if (line_.empty()) {
        if (profile_.answersWakeUp && (askedToIdentify_ || !profile_.asleepUntilIdentified))
            sendLine(profile_.wakeUpLine(), at);
        return;
    }
    // The updater sends "#" and then "# 20" before the CR, so the line reads "## 20".
    if (line_.find("# 20") != std::string::npos) {
        // Identification is answered in BootloaderWaiting as well as in Firmware, and it wakes a
        // profile that sleeps until identified.
        askedToIdentify_ = true;
        if (profile_.endlessTalk == EndlessTalk::FromIdentification)
            startTalking(at);
        else
            sendLine(profile_.identificationLine(), at, profile_.identificationBreakAt, profile_.identificationBreakMs);
        return;
    }
    if (mode_ != Mode::Firmware)
        return; // a bootloader knows none of the firmware's commands

    if (line_ == "BOOT") {
        sendLine(std::string(profile_.bootloaderPresent ? kBootloaderPresentReply : kNoBootloaderReply), at);
    } else if (line_ == "BOOT 1") {
        // Without a bootloader, "BOOT 1" gets no answer and the logger stays in firmware.
        if (!profile_.bootloaderPresent)
            return;
        mode_ = Mode::Restarting;
        restartDoneMs_ = nowMs + profile_.restartMs;
        // FromRestart talk takes the place of the ready byte. AfterReady sends the ready byte
        // first and talks from one millisecond later.
        if (profile_.endlessTalk == EndlessTalk::FromRestart) {
            startTalking(restartDoneMs_);
        } else {
            sendReady(restartDoneMs_);
            if (profile_.endlessTalk == EndlessTalk::AfterReady)
                startTalking(restartDoneMs_ + 1);
        }
    } else if (line_ == "F") {
        // "F" is answered only when the profile has a reply for it.
        if (profile_.firmwareReply)
            sendLine(*profile_.firmwareReply, at);
    }
}

void LoggerEmulator::receiveFrameByte(std::uint8_t byte, std::uint64_t nowMs)
{
    // The bootloader call of an updater that finds the bootloader already running.
    if (frame_.empty() && !transferStarted_ && byte == kReady) {
        sendReady(nowMs + profile_.replyLatencyMs);
        return;
    }
    // Every other byte, and every byte once a transfer has begun, is frame data, so a later 0x42
    // at a frame start is read as a length byte.
    transferStarted_ = true;
    frame_.push_back(byte);
    if (frame_.size() == 2) {
        // The two length bytes are big-endian and the wire length adds the prefix: 01 04 gives 260
        // + 2 = 262 bytes. 00 00 gives 2, a frame that is only its prefix.
        frameWireLength_ = static_cast<std::size_t>(frame_[0]) * 256 + frame_[1] + 2;
        checkLengthPrefix();
    }
    // A frame ends only once its own prefix has set frameWireLength_.
    if (frame_.size() >= 2 && frame_.size() == frameWireLength_) {
        handleFrame(nowMs);
        frame_.clear();
    }
}

// The prefix is judged as soon as it arrives, before the payload. It is checked against the image
// at the offset the accepted bytes have reached.
void LoggerEmulator::checkLengthPrefix()
{
    const std::size_t length = frameWireLength_ - 2;
    if (length == 0)
        return; // a closing frame or an empty record: judged when accepted
    const std::size_t offset = image_.size();
    const std::size_t imageSize = profile_.expectedImage.size();
    const std::string where = "frame " + std::to_string(currentFrameNumber()) + " at offset " + std::to_string(offset);
    if (closingFrameReceived_) {
        noteProblem(where + " arrived after the closing frame");
    } else if (offset + frameWireLength_ > imageSize) {
        noteProblem(where + ": length " + std::to_string(length) + " runs past the end of the image (" +
                    std::to_string(imageSize) + " bytes)");
    } else {
        const auto expected = recordLengthAt(profile_.expectedImage, offset);
        if (static_cast<std::size_t>(expected) != length)
            noteProblem(where + ": length " + std::to_string(length) + ", but the image's record there has length " +
                        std::to_string(expected));
    }
}

void LoggerEmulator::handleFrame(std::uint64_t nowMs)
{
    ++framesReceived_;
    const std::int32_t number = currentFrameNumber();
    // From hangUpAtFrame on, the frame is neither answered nor accepted, and receive() drops every
    // later byte.
    if (profile_.hangUpAtFrame && number >= *profile_.hangUpAtFrame) {
        hangUpMs_ = nowMs;
        hangUpFrame_ = number;
        return;
    }
    // A silent frame gets no answer and is not added to the image.
    if (profile_.silentFromFrame && number >= *profile_.silentFromFrame)
        return;
    const std::uint64_t at = nowMs + profile_.frameAnswerLatencyMs;
    // While currentFrameNumber() is a multiple of refuseEvery, refusals go out until refuseRun of
    // them have been sent; acceptFrame resets that count.
    if (profile_.refuseEvery > 0 && number % profile_.refuseEvery == 0 && refusalsOfFrame_ < profile_.refuseRun) {
        ++refusalsOfFrame_;
        ++refusalsSent_;
        send(profile_.refusalByte, at);
        return;
    }
    acceptFrame();
    // The acknowledge goes out even when acceptFrame noted a problem: mismatches are recorded, not
    // refused.
    send(kAcknowledge, at);
    // A second acknowledge is queued secondAcknowledgeMs later, behind everything already queued.
    if (profile_.secondAcknowledgeMs)
        send(kAcknowledge, at + *profile_.secondAcknowledgeMs);
}

void LoggerEmulator::acceptFrame()
{
    const std::int32_t number = currentFrameNumber();
    refusalsOfFrame_ = 0;
    ++answeredFrames_;

    const std::vector<std::uint8_t>& expected = profile_.expectedImage;
    const std::size_t offset = image_.size();
    const std::string where = "frame " + std::to_string(number) + " at offset " + std::to_string(offset);

    // A frame of just 00 00 is a closing frame, unless the image itself holds an empty record at
    // this offset; then it is ordinary image data.
    const bool emptyRecordOfImage =
        frame_.size() == 2 && offset + 2 <= expected.size() && recordLengthAt(expected, offset) == 0;
    // A closing frame is reported when it is a second one, when it comes before the image's end,
    // or when it goes to a USB logger at all. It is marked received in every case.
    if (frame_.size() == 2 && !emptyRecordOfImage) {
        if (closingFrameReceived_)
            noteProblem(where + ": a second closing frame");
        else if (offset < expected.size())
            noteProblem(where + ": closing frame 00 00 before the end of the image (" +
                        std::to_string(expected.size()) + " bytes)");
        else if (!profile_.rs232Dialect)
            noteProblem(where + ": closing frame 00 00 sent to a USB logger");
        closingFrameReceived_ = true;
        return;
    }
    // Frames after the closing frame or past the image's end were reported
    // when their length prefix arrived; they are not part of the image.
    if (closingFrameReceived_ || offset + frame_.size() > expected.size())
        return;
    // The earlier bounds check keeps this comparison inside the image. Only the first differing
    // byte is reported, and the frame is appended anyway so later offsets stay in step with what
    // was sent.
    const auto mismatch =
        std::mismatch(frame_.begin(), frame_.end(), expected.begin() + static_cast<std::ptrdiff_t>(offset));
    if (mismatch.first != frame_.end()) {
        const auto at = offset + static_cast<std::size_t>(mismatch.first - frame_.begin());
        noteProblem(where + " differs from the image at offset " + std::to_string(at));
    }
    image_.insert(image_.end(), frame_.begin(), frame_.end());
    ++imageFrames_;
}

void LoggerEmulator::sendLine(const std::string& text, std::uint64_t atMs, std::optional<std::int32_t> breakAt,
                              std::uint32_t breakMs)
{
    // Distortions are applied in order: lower case, then padding with '-' up to longLineLength (at
    // most 4096), then a NUL at zeroByteAt, which may be the very end.
    std::string line = profile_.lowerCaseReplies ? toLowerAscii(text) : text;
    const auto longLength = std::min(profile_.longLineLength, kMaxReplyLength);
    if (longLength > 0 && line.size() < static_cast<std::size_t>(longLength))
        line.resize(static_cast<std::size_t>(longLength), '-');
    if (profile_.zeroByteAt && *profile_.zeroByteAt >= 0 &&
        static_cast<std::size_t>(*profile_.zeroByteAt) <= line.size())
        line.insert(static_cast<std::size_t>(*profile_.zeroByteAt), 1, '\0');

    // Noise bytes share the answer's time and go out just before it.
    for (std::int32_t i = 0; i < std::min(profile_.noiseBeforeAnswer, kMaxNoiseBytes); ++i)
        send(profile_.noiseByte, atMs);
    for (std::size_t i = 0; i < line.size(); ++i) {
        // At index breakAt the rest of the line and its CR LF are delayed. With breakAt 4, breakMs
        // 50 and atMs 1000, bytes 0 to 3 go at 1000 and the rest at 1050.
        if (breakAt && static_cast<std::size_t>(*breakAt) == i)
            atMs += breakMs;
        send(static_cast<std::uint8_t>(line[i]), atMs);
    }
    send('\r', atMs);
    send('\n', atMs);
}

void LoggerEmulator::sendReady(std::uint64_t atMs)
{
    for (std::int32_t i = 0; i < std::min(profile_.noiseBeforeAnswer, kMaxNoiseBytes); ++i)
        send(profile_.noiseByte, atMs);
    send(kReady, atMs);
}

void LoggerEmulator::send(std::uint8_t byte, std::uint64_t atMs)
{
    // A talker that never stops owns the line; a silent logger says nothing.
    if (profile_.silent || talkFromMs_ || out_.size() >= kMaxPendingBytes)
        return;
    // Bytes leave in order: a reply queued behind another waits for it.
    atMs = std::max(atMs, lastOutMs_);
    out_.push_back({atMs, byte});
    lastOutMs_ = atMs;
}

void LoggerEmulator::startTalking(std::uint64_t atMs)
{
    if (profile_.silent || talkFromMs_)
        return;
    // Queued bytes due at or after the talk's start are dropped; earlier ones still go out first.
    while (!out_.empty() && out_.back().time >= atMs)
        out_.pop_back();
    // From here on send() queues nothing.
    talkFromMs_ = atMs;
}

void LoggerEmulator::noteProblem(std::string text)
{
    if (firstProblem_.empty())
        firstProblem_ = std::move(text);
}

TransferVerdict LoggerEmulator::verdict() const
{
    TransferVerdict v;
    const std::size_t imageSize = profile_.expectedImage.size();
    v.bytes = static_cast<std::int32_t>(image_.size());
    v.frames = imageFrames_;
    // A complete transfer needs a non-empty expected image received in full. The RS232 dialect
    // also needs the closing frame; USB does not.
    v.complete = imageSize > 0 && image_.size() == imageSize && (!profile_.rs232Dialect || closingFrameReceived_);

    if (!firstProblem_.empty()) {
        v.problem = firstProblem_;
    } else if (!v.complete) {
        if (!transferStarted_)
            v.problem = "no frame received";
        else if (imageSize > 0 && image_.size() == imageSize)
            v.problem = "no closing frame after the last frame";
        else
            v.problem = "transfer stopped after " + std::to_string(image_.size()) + " of " + std::to_string(imageSize) +
                        " bytes (" + std::to_string(imageFrames_) + " frames)";
    }
    // The hang-up note is added after any problem already there.
    if (hangUpMs_ && !v.complete)
        v.problem += "; the line went dead at frame " + std::to_string(hangUpFrame_);
    // A transfer that arrived whole but differed somewhere is complete yet not intact.
    v.intact = v.complete && v.problem.empty();
    return v;
}

std::string LoggerEmulator::summary() const
{
    return std::to_string(image_.size()) + " bytes, " + std::to_string(imageFrames_) + " frames";
}

} // namespace quillon
