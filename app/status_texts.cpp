/*
 * Builds the operator's texts that carry numbers or depend on a verdict or a logger state, through
 * formatMessage's printf-style patterns, and splits texts into lines. Versions are widened to
 * double and print with two decimals, so 1.5 shows as "1.50". Download's status reuses Detect's
 * advice for current and newer firmware and differs only for outdated firmware. The question
 * builders put a lead text, a line break string and the asking line into a Question.
 */
#include "app/status_texts.h"

#include <utility>

#include "link/text_format.h"

namespace quillon::texts {

std::string websiteHint()
{
    return std::string("Check Tarvek Instruments website for current version: ") + kWebsite;
}

std::string portUnavailable(int port)
{
    // The port number is passed as a 32-bit integer for %d; no check is made that it names a real
    // port.
    return formatMessage("Error: COM%d in use or does not exist.", {static_cast<std::int32_t>(port)});
}

std::string uploading(FirmwareVersion carried)
{
    return formatMessage("Uploading firmware version %.2f...", {double{carried}});
}

std::string detectAdvice(VersionVerdict verdict, FirmwareVersion found, FirmwareVersion carried, bool updatable)
{
    // Current and Newer return at once; Outdated breaks out, and whether the model is updatable
    // then chooses between the Download hint and the advice to get the update elsewhere.
    switch (verdict) {
    case VersionVerdict::Current:
        return formatMessage("Current firmware %.2f detected.\nUpgrade not required.", {double{found}});
    case VersionVerdict::Newer:
        return formatMessage("Newer firmware %.2f detected.\nDowngrade not recommended.", {double{found}});
    case VersionVerdict::Outdated:
        break;
    }
    if (updatable) {
        return formatMessage("Outdated firmware %.2f detected.\nClick \"Download\" button to upgrade to %.2f.",
                             {double{found}, double{carried}});
    }
    return formatMessage("Outdated firmware %.2f detected.\nContact Tarvek Instruments to receive firmware "
                         "update\n and upgrade to %.2f.",
                         {double{found}, double{carried}});
}

std::string downloadStatus(VersionVerdict verdict, FirmwareVersion found, FirmwareVersion carried, bool updatable)
{
    // Only Outdated gets texts of its own here; for current or newer firmware Download shows the
    // same text that Detect does.
    switch (verdict) {
    case VersionVerdict::Current:
    case VersionVerdict::Newer:
        return detectAdvice(verdict, found, carried, updatable);
    case VersionVerdict::Outdated:
        break;
    }
    if (updatable) {
        return formatMessage("Outdated firmware %.2f detected.Upgrading to version %.2f.",
                             {double{found}, double{carried}});
    }
    return formatMessage("Outdated firmware %.2f detected.\nVisit Tarvek Instruments website to download "
                         "firmware update\n and upgrade to %.2f.",
                         {double{found}, double{carried}});
}

Question reloadQuestion(const std::string& status)
{
    // The caller's status text travels with the question, which carries no version number.
    return Question{QuestionKind::Reload, status, "\n", "Do you want to reload the firmware?"};
}

Question downgradeQuestion(const std::string& status, FirmwareVersion carried)
{
    return Question{QuestionKind::Downgrade, status, "\n",
                    formatMessage("Are you sure you want to down grade to version %.2f?", {double{carried}})};
}

std::string updatedInUsbMode(const std::string& model)
{
    return "The " + model + " is not updated on the RS232 cable.\nSelect USB and connect it through its USB adapter.";
}

Question gx110DowngradeQuestion(FirmwareVersion running, FirmwareVersion carried)
{
    // Unlike the other downgrade question, the lead states the running version instead of
    // repeating a status, and the break between the lead and the question is "\r\n".
    return Question{QuestionKind::Gx110Downgrade,
                    formatMessage("The GX110 is running a newer firmware version(%.2f).", {double{running}}), "\r\n",
                    formatMessage("Are you sure you want to down grade to version %.2f?", {double{carried}})};
}

std::string updated(FirmwareVersion version)
{
    return formatMessage("Logger firmware updated to version %.2f", {double{version}});
}

std::string transferFailed(std::int32_t bytesAcknowledged, std::int32_t framesAcknowledged)
{
    // Both counts are printed with %d, bytes first and frames second.
    return formatMessage("Firmware update failed.\r\nData send = %d. Frames sent = %d",
                         {bytesAcknowledged, framesAcknowledged});
}

std::string loggerNotResponding(std::int32_t bytesAcknowledged, std::int32_t framesAcknowledged, std::int32_t offset)
{
    // The third number is the offset passed by the caller, printed after the byte and frame
    // counts.
    return formatMessage("Firmware update failed %d %d %d.\r\nLogger is not responding.",
                         {bytesAcknowledged, framesAcknowledged, offset});
}

std::string noisyLine(std::int32_t bytesAcknowledged, std::int32_t framesAcknowledged)
{
    return formatMessage("Firmware update failed: the line never fell quiet.\r\nCheck the cable. Data send = %d. "
                         "Frames sent = %d",
                         {bytesAcknowledged, framesAcknowledged});
}

std::string strayAnswer(std::int32_t bytesAcknowledged, std::int32_t framesAcknowledged)
{
    return formatMessage("Firmware update failed: an answer came that no frame was waiting for.\r\nCheck the "
                         "cable. Data send = %d. Frames sent = %d",
                         {bytesAcknowledged, framesAcknowledged});
}

std::string unexpectedBytesNote(std::int32_t bytes)
{
    return formatMessage("the line carried %d unexpected bytes during the transfer: check the cable", {bytes});
}

std::string portErrorNote(const CommandOutcome& outcome)
{
    // With no error there is nothing to say, and an open failure is not a line that hung up after
    // it was opened, so it also gets no note.
    if (!outcome.error || outcome.kind == OutcomeKind::OpenFailed) {
        return {};
    }
    return "the line hung up (cable pulled or adapter gone): " + outcome.error.message();
}

std::string stopped(LoggerState logger, std::int32_t bytesAcknowledged, std::int32_t imageLength)
{
    // Untouched and Updated break out to the shared text below; for example PartImage with 4096 of
    // 65536 bytes gives "Stopped after 4096 of 65536 bytes."
    switch (logger) {
    case LoggerState::Untouched:
    case LoggerState::Updated:
        break;
    case LoggerState::InBootloaderNoImage:
        return "Stopped. The logger waits in its bootloader without firmware:\nrun Download again to update it.";
    case LoggerState::PartImage:
        return formatMessage("Stopped after %d of %d bytes. The logger holds part of the image:\nrun Download "
                             "again to update it.",
                             {bytesAcknowledged, imageLength});
    }
    return "Stopped. Nothing was sent that changes the logger.";
}

std::string exitDuringTransferWarning()
{
    // The lines are joined with "\r\n", and an empty line stands between the warning and the
    // question.
    return std::string("Warning, data transfer in progress.\r\n") + "Terminating the transfer before completion\r\n" +
           "will result in unpredictable logger operation.\r\n" + "\r\n" + "Are you sure you want to exit?";
}

std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Each "\r" or "\n" ends a line, and "\r\n" counts as one break because its "\n" is
        // skipped: "a\r\nb\rc\n" gives "a", "b", "c", while "a\n\nb" gives "a", "", "b".
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            continue;
        }
        line.push_back(c);
    }
    // A break at the end adds no empty last line, but an empty text still gives one empty line, so
    // callers always get at least one element.
    if (!line.empty() || lines.empty()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace quillon::texts
