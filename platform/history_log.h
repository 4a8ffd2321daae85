#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// What became of one command, as the history keeps it. One word:
//   updated   a Download put the carried image on the logger
//   current   the logger already runs the carried version
//   newer     the logger runs a newer version than the carried one
//   outdated  the logger runs an older version than the carried one
//   declined  the operator answered No to a question (reload, downgrade)
//   stopped   ended before its goal with nothing at fault: a stop request
//             (Ctrl-C, closing the window), a model this connection mode does
//             not update, no image for the model
//   failed    the port, the logger or the transfer failed; the message says how
inline constexpr std::string_view kOutcomeUpdated = "updated";
inline constexpr std::string_view kOutcomeCurrent = "current";
inline constexpr std::string_view kOutcomeNewer = "newer";
inline constexpr std::string_view kOutcomeOutdated = "outdated";
inline constexpr std::string_view kOutcomeDeclined = "declined";
inline constexpr std::string_view kOutcomeStopped = "stopped";
inline constexpr std::string_view kOutcomeFailed = "failed";

// One Detect or Download that got as far as opening a port. Text fields are
// empty and numbers 0 when unknown or not part of the command (a Detect has
// no image).
struct UpdateRecord {
    std::string time;           // when the command started, UTC: utcTimestamp()
    std::string frontEnd;       // "window" or "cli"
    std::string command;        // "detect" or "download"
    std::string connectionMode; // "rs232" or "usb"
    std::string device;         // the device path opened, as given
    std::string usbVendor;      // the adapter's idVendor, "0403"
    std::string usbProduct;     // the adapter's idProduct, "6001"
    std::string usbSerial;      // the adapter's serial number
    std::string identification; // the logger's identification line; stored through printableLine()
    std::string model;          // short name, "GX485"
    std::string versionFound;   // the logger's firmware version, "3.40"
    int imageId = 0;            // the carried image sent or meant to be sent
    std::string imageSha256;    // its SHA-256, 64 lower-case hex digits
    std::string imageVersion;   // its version, "3.50"
    std::string outcome;        // one of the kOutcome words above
    std::string step;           // where it stopped or failed: "open", "detect", "version",
                                // "question", "bootloader", "transfer"; empty when it got through
    std::string message;        // the status text the operator saw last
    std::int64_t bytesAcknowledged = 0;
    std::int64_t framesAcknowledged = 0;
    std::int64_t imageLength = 0;
    std::int64_t durationMs = 0;
    // Bytes found on the line between frames that nobody asked for: a
    // bootloader answering twice, noise on the cable.
    std::int64_t unexpectedBytes = 0;
    // The system's word for a port that failed (opening it, or an adapter
    // pulled out); empty when none did.
    std::string error;

    bool operator==(const UpdateRecord&) const = default;
};

// Every field of a record with its name, in one order. The names are the
// database's columns and the JSON keys, so the two can never drift apart.
// visit(name, field) is called with a std::string, int or std::int64_t field.
template <typename Record, typename Visit>
void forEachField(Record& record, Visit&& visit)
{
    visit("time", record.time);
    visit("front_end", record.frontEnd);
    visit("command", record.command);
    visit("connection_mode", record.connectionMode);
    visit("device", record.device);
    visit("usb_vendor", record.usbVendor);
    visit("usb_product", record.usbProduct);
    visit("usb_serial", record.usbSerial);
    visit("identification", record.identification);
    visit("model", record.model);
    visit("version_found", record.versionFound);
    visit("image_id", record.imageId);
    visit("image_sha256", record.imageSha256);
    visit("image_version", record.imageVersion);
    visit("outcome", record.outcome);
    visit("step", record.step);
    visit("message", record.message);
    visit("bytes_acknowledged", record.bytesAcknowledged);
    visit("frames_acknowledged", record.framesAcknowledged);
    visit("image_length", record.imageLength);
    visit("duration_ms", record.durationMs);
    visit("unexpected_bytes", record.unexpectedBytes);
    visit("error", record.error);
}

// What a look into the history found.
struct HistoryReading {
    std::vector<UpdateRecord> records; // newest first
    std::string warning;               // why the history could not be read; empty when it could
};

// The record of every update. It never stands in the way of one: a history
// that cannot be written costs the operator one warning line, nothing more.
class HistoryLog {
public:
    virtual ~HistoryLog() = default;

    // Keeps one record. Returns one line for the operator when there is
    // something to say: the record was not kept (and why), or a damaged
    // history was set aside and a new one started. Empty otherwise.
    virtual std::string append(const UpdateRecord& record) = 0;

    // The newest records first: at most limit of them (every one when limit
    // is 0 or less), only the model's when model is not empty. A history that
    // does not exist yet is an empty one.
    virtual HistoryReading recent(int limit, std::string_view model) const = 0;
};

// "2024-05-01T12:34:56.789Z": UTC, ISO 8601, to the millisecond. Records
// written this way sort by time as text.
std::string utcTimestamp(std::chrono::system_clock::time_point when);

} // namespace quillon
