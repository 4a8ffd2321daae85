#pragma once

#include <string>
#include <vector>

namespace quillon {

// The programs that hold the master side of pseudo-terminal number `index`
// (/dev/pts/<index>), as the process table under procRoot shows them: the
// file name of each one's executable.
struct PtyMasterHolders {
    std::vector<std::string> programs;
    // A holder was found whose executable could not be read.
    bool unknownHolder = false;
};
PtyMasterHolders ptyMasterHolders(const std::string& procRoot, unsigned index);

// The program that plays an emulated logger on a pseudo-terminal.
inline constexpr const char* kLoggerEmulatorProgram = "quillon-logger-sim";

// The master side is held by the logger emulator and by nothing else.
bool onlyLoggerEmulator(const PtyMasterHolders& holders);

// fd is the slave side of a pseudo-terminal whose master side is held by the
// logger emulator and by nothing else: a relay (socat and the like), a
// terminal or any other program on the master side might lead to a real
// logger, so only the emulator itself counts.
bool heldByLoggerEmulator(int fd, const std::string& procRoot = "/proc");

} // namespace quillon
