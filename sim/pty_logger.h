#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/logger_emulator.h"
#include "sim/logger_profile.h"

namespace quillon {

// The verdict line printed after a transfer:
// "image received intact: <bytes> bytes, <frames> frames, sha256 <hex>" or
// "image not received intact: <what was wrong>".
std::string verdictLine(const TransferVerdict& verdict, const std::vector<std::uint8_t>& image);

// The logger emulator on a pseudo-terminal pair, in real time: the updater
// opens the slave end like any serial device, the emulator sits on the master.
class PtyLogger {
public:
    struct Settings {
        // A transfer that has begun and then sees the line quiet for this
        // long is over (the updater gave up or was stopped). Longer than the
        // updater's longest wait for an answer (2 x 4000 ms).
        std::uint32_t transferIdleMs = 10'000;
        // Longest sleep of the loop, so a stop request is seen promptly.
        std::uint32_t pollSliceMs = 100;
        // Report every text line the logger hears as `heard "<line>"`
        // (printable, bounded): what reached the logger, to check that
        // nothing but the updater's commands did.
        bool reportLines = false;
    };

    enum class End {
        Stopped, // stopRequested() said so
        HungUp,  // the hang-up fault: the master is closed
        Failed,  // the pseudo-terminal failed
    };

    PtyLogger();
    explicit PtyLogger(Settings settings);
    ~PtyLogger();
    PtyLogger(const PtyLogger&) = delete;
    PtyLogger& operator=(const PtyLogger&) = delete;

    // Creates the pair, with the slave in raw mode (no echo, no CR or LF
    // translation) and held open by this object so that it survives each
    // close by the updater. False, with error set, on failure.
    bool open(std::string& error);

    // The device the updater opens (for example /dev/pts/3).
    const std::string& devicePath() const { return path_; }

    // Serves one logger of the profile until stopRequested() returns true or
    // the hang-up fault strikes. After each transfer, report gets its verdict
    // line and the logger starts afresh as the profile describes (it runs its
    // new firmware, or its bootloader gave up). A transfer still under way
    // when serving ends is reported too. So is each text line heard, when the
    // settings ask for it.
    End serve(const LoggerProfile& profile, const std::function<bool()>& stopRequested,
              const std::function<void(const std::string&)>& report);

private:
    void closeAll();

    Settings settings_;
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

} // namespace quillon
