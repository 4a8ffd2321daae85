#pragma once

// A program of the tree started as a user starts it, for the end-to-end
// tests: its output collected from pipes, its exit status, signals sent to it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quillon {

using Steady = std::chrono::steady_clock;

inline bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// How a program is started, beyond its arguments.
struct ChildSetUp {
    // NAME=value, in place of the environment's own NAME.
    std::vector<std::string> env;
    // Started with standard output closed, as `>&-` does.
    bool stdoutClosed = false;
};

// A program started with its standard output and error on pipes and its
// standard input on /dev/null: nobody is at the keyboard.
class Child {
public:
    Child(const std::vector<std::string>& argv, const ChildSetUp& setUp)
    {
        int out[2] = {-1, -1};
        int err[2] = {-1, -1};
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (setUp.stdoutClosed) {
            posix_spawn_file_actions_addclose(&actions, 1);
        } else {
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        }
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);

        const auto setHere = [&setUp](const std::string& entry) {
            const std::string name = entry.substr(0, entry.find('=') + 1);
            return std::any_of(setUp.env.begin(), setUp.env.end(),
                               [&name](const std::string& e) { return startsWith(e, name); });
        };
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            if (!setHere(*e)) {
                env.emplace_back(*e);
            }
        }
        env.insert(env.end(), setUp.env.begin(), setUp.env.end());
        std::vector<char*> argvPtrs;
        for (const std::string& a : argv) {
            argvPtrs.push_back(const_cast<char*>(a.c_str()));
        }
        argvPtrs.push_back(nullptr);
        std::vector<char*> envPtrs;
        for (const std::string& e : env) {
            envPtrs.push_back(const_cast<char*>(e.c_str()));
        }
        envPtrs.push_back(nullptr);

        if (::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, argvPtrs.data(), envPtrs.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        outFd_ = out[0];
        errFd_ = err[0];
    }

    ~Child()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        closeFd(outFd_);
        closeFd(errFd_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

    // Collects output until done() holds, both pipes have ended, or the
    // wait is over; returns done().
    template <typename Done>
    bool collect(int waitMs, Done done)
    {
        const auto deadline = Steady::now() + std::chrono::milliseconds(waitMs);
        while (!done() && (outFd_ >= 0 || errFd_ >= 0)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
            if (left <= 0) {
                break;
            }
            pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
            if (::poll(fds, 2, static_cast<int>(left)) <= 0) {
                continue;
            }
            readSome(fds[0], outFd_, out_);
            readSome(fds[1], errFd_, err_);
        }
        return done();
    }

    // The exit status once the program has ended; nullopt when it did not
    // end within the wait (it is killed then) or was ended by a signal.
    std::optional<int> wait(int waitMs)
    {
        const auto deadline = Steady::now() + std::chrono::milliseconds(waitMs);
        collect(waitMs, [] { return false; });
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                break;
            }
            if (done < 0 || Steady::now() >= deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }

    void signal(int sig) const
    {
        if (pid_ > 0) {
            ::kill(pid_, sig);
        }
    }

private:
    static void closeFd(int& fd)
    {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
    }

    static void readSome(const pollfd& pfd, int& fd, std::string& into)
    {
        if (fd < 0 || (pfd.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            return;
        }
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            closeFd(fd);
        }
    }

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
};

} // namespace quillon
