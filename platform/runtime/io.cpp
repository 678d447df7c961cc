// Small I/O helpers every part of the platform uses.

#include "platform/runtime/io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

std::string_view Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

std::string Setting(const char* name)
{
    std::string_view value = Environment(name);
    while (!value.empty() && static_cast<unsigned char>(value.front()) <= ' ')
        value.remove_prefix(1);
    while (!value.empty() && static_cast<unsigned char>(value.back()) <= ' ')
        value.remove_suffix(1);
    std::string setting(value);
    for (char& c : setting) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return setting;
}

std::string BinaryDirectory()
{
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<size_t>(length) >= path.size()) return "";
    path.resize(static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

std::string FromBinaryDirectory(std::string_view relative)
{
    std::string directory = BinaryDirectory();
    if (directory.empty()) return "";
    while (relative.starts_with("../") && directory.size() > 1) {
        directory.pop_back();
        directory.erase(directory.rfind('/') + 1);
        relative.remove_prefix(3);
    }
    return directory + std::string(relative);
}

void UniqueFd::Reset(int fd)
{
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

bool WriteAll(int fd, std::string_view bytes, WhenFull when_full)
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            when_full == WhenFull::Wait) {
            pollfd ready = {fd, POLLOUT, 0};
            if (poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
            continue;
        }
        return false;
    }
    return true;
}
