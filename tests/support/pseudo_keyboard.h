#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace quillon {

// The operator's keyboard on a pseudo-terminal: the program reads the slave
// end as its terminal, the test types on the master.
class PseudoKeyboard {
public:
    PseudoKeyboard()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        }
    }
    ~PseudoKeyboard()
    {
        closeFd(slave_);
        closeFd(master_);
    }
    PseudoKeyboard(const PseudoKeyboard&) = delete;
    PseudoKeyboard& operator=(const PseudoKeyboard&) = delete;

    // The terminal the program reads; -1 when none could be made.
    int terminal() const { return slave_; }

    // False when the keys could not be typed.
    bool type(const std::string& keys) const
    {
        return ::write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }

    // The terminal goes away, as when its window is closed.
    void hangUp() { closeFd(master_); }

private:
    static void closeFd(int& fd)
    {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
    }

    int master_ = -1;
    int slave_ = -1;
};

} // namespace quillon
