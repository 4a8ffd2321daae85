#pragma once

#include <cstdint>
#include <string>

#include "app/colors.h"
#include "link/connection_mode.h"

namespace quillon {

// Message box types: icon and buttons.
namespace mb {
inline constexpr std::uint32_t kPlainOk = 0x00;
inline constexpr std::uint32_t kStopYesNo = 0x14;
inline constexpr std::uint32_t kExclamationOk = 0x30;
inline constexpr std::uint32_t kExclamationYesNo = 0x34;
inline constexpr std::uint32_t kInformationOk = 0x40;
inline bool hasYesNo(std::uint32_t type)
{
    return (type & 0x0F) == 0x04;
}
} // namespace mb

enum class MessageAnswer { Ok, Yes, No };

// What the updater shows the operator. The window, the terminal front end and
// the tests each implement it. The commands block the user-interface thread,
// so every change must reach the screen at once (nothing else would paint it).
class DialogSurface {
public:
    virtual ~DialogSurface() = default;

    // Status area: the whole text is replaced by each message.
    virtual void setStatusText(const std::string& text) = 0;
    virtual void setStatusBackground(Rgb colour) = 0;
    virtual void setStatusTextColor(Rgb colour) = 0;

    // Model field.
    virtual void setModelText(const std::string& text) = 0;
    virtual void setModelTextColor(Rgb colour) = 0;
    virtual void setModelBackground(Rgb colour) = 0;

    // Progress bar, 0 to 100.
    virtual void setProgress(int position) = 0;

    virtual void setDownloadEnabled(bool enabled) = 0;
    virtual void setDetectEnabled(bool enabled) = 0;

    virtual void setWaitCursor(bool on) = 0;

    // Caption is the application name; the type chooses icon and buttons
    // (see mb). Blocks until the operator answers.
    virtual MessageAnswer messageBox(const std::string& text, std::uint32_t type) = 0;

    // The two connection-mode radio buttons.
    virtual void checkModeRadio(ConnectionMode mode) = 0;
    // True when the RS232 button is the checked one.
    virtual bool isRs232RadioChecked() const = 0;

    virtual void setVersionsText(const std::string& text) = 0;

    // The dialog's 10 ms timer (id 1) that drives the frame transfer.
    virtual void startTransferTimer() = 0;
    virtual void stopTransferTimer() = 0;
};

} // namespace quillon
