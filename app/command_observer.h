#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillon {

// What a status text means to the operator; each front end draws it in its
// own way (the window with the template's colours, a terminal with its own).
enum class StatusTone {
    Working, // a step under way, or a neutral message
    Success, // an up-to-date logger, a finished update
    Warning, // advice the operator must act on (outdated or newer firmware)
    Failure, // the command could not reach its goal
    // The carried image cannot be sent: the text itself is marked red.
    ImageError,
};

// Where a transfer stands: counts, not a percentage.
struct TransferProgress {
    std::int32_t bytesAcknowledged = 0;
    std::int32_t imageLength = 0; // 0: no transfer (the bar stands at its start)
    std::int32_t framesAcknowledged = 0;

    // The bar's position, 0 to 100, as the window has always drawn it.
    int percent() const
    {
        if (imageLength <= 0 || bytesAcknowledged <= 0) {
            return 0;
        }
        const std::int64_t percent = std::int64_t{bytesAcknowledged} * 100 / imageLength;
        return percent > 100 ? 100 : static_cast<int>(percent);
    }
    bool operator==(const TransferProgress&) const = default;
};

// A Yes/No question the operator answers before the command goes on.
enum class QuestionKind {
    Reload,         // the logger runs the carried version already
    Downgrade,      // the logger runs a newer version than the carried one
    Gx110Downgrade, // the same, as the GX110's bootloader entry asks it
};

struct Question {
    QuestionKind kind = QuestionKind::Reload;
    // What the operator reads before the question: the status text on the
    // screen (Reload, Downgrade) or a line of its own (Gx110Downgrade).
    std::string lead;
    std::string separator = "\n";
    // The question itself, one line.
    std::string ask;
    bool defaultYes = true;

    // The whole text of the box, as the window shows it.
    std::string text() const { return lead.empty() ? ask : lead + separator + ask; }
};

// A message the operator acknowledges with OK.
enum class NoticeKind {
    Updated,                // the logger has its new firmware
    Gx110CannotUpgrade,     // the GX110's bootloader cannot take the image
    Gx110StoppedResponding, // the GX110 went quiet while the operator was asked
};

// The operator's side of a running command: the engine tells what happens,
// in meanings, and each front end shows it in its own way. Every call comes
// on the thread that runs the command; ask() and notice() return once the
// operator has answered (or a front end has answered for them).
class CommandObserver {
public:
    virtual ~CommandObserver() = default;

    // The status area: the whole text is replaced by each message.
    virtual void status(const std::string& text, StatusTone tone) = 0;
    // The model field: the model's short name ("Unknown" for an answer
    // that names none); nothing while detection has not named one yet.
    virtual void model(const std::optional<std::string>& shortName) = 0;
    // Before each frame of the image, and back at the start when the link
    // session ends.
    virtual void progress(const TransferProgress& progress) = 0;
    // True for Yes.
    virtual bool ask(const Question& question) = 0;
    virtual void notice(NoticeKind kind, const std::string& text) = 0;
    // The logger's firmware as the command found it: its version ("3.40")
    // and how it compares with the carried one ("current", "newer",
    // "outdated"), or no version and "no firmware" for a logger that runs
    // only its bootloader. The single window shows it in its status text
    // and needs nothing more; a bench row shows it in a column of its own.
    virtual void firmware(const std::string& version, const std::string& verdict)
    {
        (void)version;
        (void)verdict;
    }
};

} // namespace quillon
