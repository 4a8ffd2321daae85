/*
 * An InhibitorHold owns at most one release callback. A move takes it from the source and leaves
 * null behind, and release() exchanges it out before calling it, so it runs once whichever of
 * destruction, reassignment or release() comes first. updateReason builds the sentence the desktop
 * shows.
 */
#include "platform/sleep_inhibitor.h"

#include <utility>

namespace quillon {

InhibitorHold InhibitorHold::holding(std::function<void()> release)
{
    InhibitorHold hold;
    hold.release_ = std::move(release);
    return hold;
}

InhibitorHold InhibitorHold::notHeld(std::string note)
{
    InhibitorHold hold;
    hold.note_ = std::move(note);
    return hold;
}

InhibitorHold::InhibitorHold(InhibitorHold&& other) noexcept
    : release_(std::exchange(other.release_, nullptr)), note_(std::move(other.note_))
{
}

InhibitorHold& InhibitorHold::operator=(InhibitorHold&& other) noexcept
{
    if (this != &other) {
        // The hold being overwritten is given back before the other's is taken, so its callback is
        // not lost uncalled.
        release();
        release_ = std::exchange(other.release_, nullptr);
        note_ = std::move(other.note_);
    }
    return *this;
}

void InhibitorHold::release() noexcept
{
    if (std::function<void()> release = std::exchange(release_, nullptr)) {
        release();
    }
}

std::string updateReason(std::string_view model, std::string_view port)
{
    std::string why = "Updating the firmware of ";
    why += model.empty() ? std::string("a logger") : "the " + std::string(model);
    why += " on ";
    why += port;
    return why;
}

} // namespace quillon
