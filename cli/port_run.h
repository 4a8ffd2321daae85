#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_outcome.h"
#include "app/update_controller.h"
#include "app/update_record.h"
#include "cli/dialog_command.h"
#include "cli/terminal_surface.h"
#include "platform/clock.h"
#include "platform/stop_request.h"

namespace quillon::cli {

// The parts of one logger's run that a single run and a run on several
// loggers at once share, so each logger hears the same either way.

// The window's 10 ms timer: one tick at a time until the transfer ends; a
// request to stop ends it between two frames.
CommandOutcome driveTransfer(UpdateController& controller, Clock& clock, const StopRequest& stopRequested,
                             CommandOutcome started);

// What one command came to on the line, with the timing of its record.
struct LineRun {
    CommandOutcome outcome;
    RecordContext context;
};

// Runs the command as the window's buttons and timer would: the opening
// hint kept quiet, then Detect, or Download and its transfer to its end or a
// stop. The surface shows the transfer's progress meanwhile.
template <typename Surface>
LineRun runCommandOnTheLine(Command command, UpdateController& controller, Surface& surface, Clock& clock,
                            const StopRequest& stopRequested)
{
    surface.setProgressSource([&controller]() -> std::optional<TransferProgress> {
        const FrameTransfer& transfer = controller.transfer();
        if (!transfer.running()) {
            return std::nullopt;
        }
        return TransferProgress{transfer.bytesAcknowledged, transfer.imageLength, transfer.framesAcknowledged};
    });
    // The window's opening hint is no outcome of a command.
    surface.setQuiet(true);
    controller.onInitDialog();
    surface.setQuiet(false);

    LineRun run;
    run.context.frontEnd = "cli";
    run.context.startedUtc = utcTimestamp(std::chrono::system_clock::now());
    const std::uint64_t startedMs = clock.nowMs();
    if (command == Command::Detect) {
        run.outcome = controller.onDetect();
    } else {
        run.outcome = controller.onDownload();
        if (run.outcome.kind == OutcomeKind::TransferStarted) {
            run.outcome = driveTransfer(controller, clock, stopRequested, run.outcome);
        }
    }
    run.context.durationMs = static_cast<std::int64_t>(clock.nowMs() - startedMs);
    return run;
}

// Why the command stopped and what the operator is to do about the logger.
std::string stopNote(int signal, const CommandOutcome& outcome, const FrameTransfer& transfer);

// The JSON word for where the logger is left.
std::string_view loggerLeftWord(LoggerState logger);

// What the operator can do about a port that did not open or an adapter that
// is not there; "" for any other outcome.
std::string openFailureNote(const CommandOutcome& outcome, const UpdateController& controller);

// The record of the run for the history, or none when it never got as far
// as a port.
std::optional<UpdateRecord> recordOf(const CommandOutcome& outcome, const UpdateController& controller,
                                     const DialogPlatform& platform, RecordContext context);

// What --json prints for a run that left no record: the same fields, as far
// as they are known.
UpdateRecord portlessRecord(const CommandOutcome& outcome, const UpdateController& controller,
                            const RecordContext& context);

} // namespace quillon::cli
