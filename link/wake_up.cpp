#include "link/wake_up.h"

namespace quillon {

std::string wakeUpReply(SerialLink& link, Clock& clock)
{
    constexpr int kTries = 2;
    constexpr std::uint8_t kCarriageReturn = 13;
    constexpr std::size_t kLongEnough = 5;
    // Between a short reply and the next try.
    constexpr std::uint32_t kRetryPauseMs = 100;

    std::string reply;
    for (int attempt = 0; attempt < kTries && !link.failed(); ++attempt) {
        link.write(&kCarriageReturn, 1);
        clock.sleepMs(kWakeUpAnswerMs);
        reply = link.readReplyText();
        if (reply.size() > kLongEnough || link.failed()) {
            break;
        }
        clock.sleepMs(kRetryPauseMs);
    }
    return reply;
}

} // namespace quillon
