/*
 * Sends one carriage return, waits kWakeUpAnswerMs and reads one reply line, at most twice. A
 * failed link ends the loop before a write or right after a read.
 */
#include "link/wake_up.h"

namespace quillon {

ReplyLine wakeUpReply(SerialLink& link, Clock& clock)
{
    constexpr int kTries = 2;
    constexpr std::uint8_t kCarriageReturn = 13;
    constexpr std::size_t kLongEnough = 5;
    // Between a short reply and the next try.
    constexpr std::uint32_t kRetryPauseMs = 100;

    ReplyLine reply;
    for (int attempt = 0; attempt < kTries && !link.failed(); ++attempt) {
        link.write(&kCarriageReturn, 1);
        clock.sleepMs(kWakeUpAnswerMs);
        reply = link.readReply();
        // More than kLongEnough means six characters or more: a five-character "GX155" brings a
        // second try.
        if (reply.text.size() > kLongEnough || link.failed()) {
            break;
        }
        clock.sleepMs(kRetryPauseMs);
    }
    return reply;
}

} // namespace quillon
