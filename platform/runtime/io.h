// Small I/O helpers every part of the platform uses: the environment, owned
// file descriptors, and writing a whole buffer.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// The variable's value; "" when it is unset.
std::string_view Environment(const char* name);
// A machine setting as it is compared: the variable's value without the
// blanks and control characters around it, in lower case; "" when unset.
std::string Setting(const char* name);

// The folder of the running binary's real path (/proc/self/exe: symbolic
// links resolved), with a trailing slash; "" when it cannot be read. An
// install's own files are found from here.
std::string BinaryDirectory();
// The path `relative` ("../share/sinkos", say) names from BinaryDirectory(),
// each leading "../" taking one folder off it, which is exact as that path
// has no links left; "" when the binary's folder is unknown.
std::string FromBinaryDirectory(std::string_view relative);

// What is left until `deadline`, for a poll's time limit: whole
// milliseconds, 0 once it is past.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline);

// Owns one file descriptor and closes it when it goes.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        Reset(other.Release());
        return *this;
    }
    ~UniqueFd() { Reset(); }
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset(int fd = -1);

  private:
    int fd_ = -1;
};

// What a write does when the descriptor is full or non-blocking (EAGAIN).
enum class WhenFull {
    Wait,    // Polls until it takes more; for output the run must not lose.
    GiveUp,  // Stops there; for output that must never hold the program.
};
// Writes all of `bytes` to `fd`, going on after EINTR and short writes. False
// when it stopped early (an error, or EAGAIN with WhenFull::GiveUp).
// Async-signal-safe: only write(2) and poll(2).
bool WriteAll(int fd, std::string_view bytes, WhenFull);
