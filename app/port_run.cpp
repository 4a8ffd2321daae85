/*
 * Runs one Detect or Download through the controller, times it, and turns its outcome into notes
 * for the operator and a history record. The outcome, the adapter's USB identity and a
 * RecordContext feed makeUpdateRecord. When there is a record and a history, the record is
 * appended, and any warning from the history becomes one more note. The shown record falls back to
 * portlessRecord, so the caller has a record to answer with even when the command never reached a
 * port.
 */
#include "app/port_run.h"

#include <chrono>

#include "app/status_texts.h"
#include "app/update_record.h"

namespace quillon {

PortRun runOnPort(UpdateController& controller, CommandKind command, const CommandRequest& request, Clock& clock,
                  const PortRunServices& services)
{
    RecordContext context;
    context.frontEnd = services.frontEnd;
    // The start stamp comes from the wall clock, but the duration is the difference of two
    // readings of the injected Clock.
    context.startedUtc = utcTimestamp(std::chrono::system_clock::now());
    const std::uint64_t startedMs = clock.nowMs();

    PortRun run;
    run.outcome = command == CommandKind::Detect ? controller.detect(request) : controller.download(request);
    context.durationMs = static_cast<std::int64_t>(clock.nowMs() - startedMs);
    const CommandOutcome& outcome = run.outcome;

    // The identity is looked up only when the command named a device and a lookup was supplied;
    // otherwise run.usb keeps its empty fields, and those go into the context.
    if (!outcome.device.empty() && services.usbIdentity) {
        run.usb = services.usbIdentity(outcome.device);
    }
    context.usbVendor = run.usb.vendor;
    context.usbProduct = run.usb.product;
    context.usbSerial = run.usb.serial;

    // The GX110 has no image for the USB adapter: the mode is the cause.
    if (outcome.kind == OutcomeKind::ImageLoadError && outcome.mode == ConnectionMode::Usb &&
        outcome.model == lookupModel(kRs232ModelCode).shortName) {
        run.notes.push_back(texts::kGx110OnRs232Hint);
    }
    if (!outcome.sleepNote.empty()) {
        run.notes.push_back(outcome.sleepNote);
    }
    // portErrorNote is empty when there was no error or when the open itself failed, so only a
    // hang-up after opening adds a note.
    if (const std::string note = texts::portErrorNote(outcome); !note.empty()) {
        run.notes.push_back(note);
    }
    if (outcome.unexpectedBytes > 0) {
        run.notes.push_back(texts::unexpectedBytesNote(outcome.unexpectedBytes));
    }
    run.record = makeUpdateRecord(outcome, context);
    if (run.record && services.history != nullptr) {
        // The history never changes what the command came to.
        if (std::string warning = services.history->append(*run.record); !warning.empty()) {
            run.notes.push_back(std::move(warning));
        }
    }
    run.shown = run.record ? *run.record : portlessRecord(outcome, context);
    return run;
}

} // namespace quillon
