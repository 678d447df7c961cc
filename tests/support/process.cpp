#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace support {

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// CI may start the tests with standard input closed. A pipe or pty made
// then would take fd 0, and a child's dup2 onto its own number would keep
// O_CLOEXEC and lose it at exec. Holding /dev/null on closed standard
// streams from the start keeps every runner and harness in a test binary clear of that.
[[maybe_unused]] const bool StandardStreamsHeld = [] {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
    return true;
}();

}  // namespace

RunResult Run(const RunOptions& options)
{
    int in[2], out[2], err[2];
    Check(pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0,
          "pipe");
    const pid_t pid = fork();
    Check(pid >= 0, "fork");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        unsetenv("TERM");
        setenv("SINKOS_DISPLAY", "none", 1);
        for (const auto& [name, value] : options.env) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        if (chdir(options.directory.c_str()) != 0) _exit(127);
        signal(SIGPIPE, SIG_DFL);
        execl(options.program.c_str(), options.program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    RunResult result;
    size_t written = 0;
    int to_child = in[1];
    fcntl(to_child, F_SETFL, O_NONBLOCK);
    if (options.input.empty()) {
        close(to_child);
        to_child = -1;
    }
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {to_child, POLLOUT, 0}};
        fds[0].fd = out_open ? out[0] : -1;
        fds[1].fd = err_open ? err[0] : -1;
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            } else {
                (i == 0 ? out_open : err_open) = false;
            }
        }
        if (to_child >= 0 && fds[2].revents != 0) {
            const ssize_t n =
                write(to_child, options.input.data() + written, options.input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if (n < 0 || written == options.input.size()) {
                close(to_child);
                to_child = -1;
            }
        }
    }
    if (to_child >= 0) close(to_child);
    close(out[0]);
    close(err[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

StreamResult RunWithStreams(const StreamOptions& options)
{
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (options.output_fd == -1) Check(pipe2(out, O_CLOEXEC) == 0, "pipe");
    if (options.error_fd == -1) Check(pipe2(err, O_CLOEXEC) == 0, "pipe");

    // Built before fork: only async-signal-safe calls are made after it.
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        if (name == "TERM" || name == "SINKOS_DISPLAY") continue;
        bool replaced = false;
        for (const auto& [own, value] : options.env) replaced = replaced || own == name;
        if (!replaced) variables.push_back(text);
    }
    variables.push_back("SINKOS_DISPLAY=none");
    for (const auto& [name, value] : options.env) {
        if (!value.empty()) variables.push_back(name + "=" + value);
    }
    std::vector<char*> envp = ExecArray(variables);
    std::vector<std::string> arguments{options.program};
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv = ExecArray(arguments);

    const pid_t pid = fork();
    Check(pid >= 0, "fork");
    if (pid == 0) {
        setpgid(0, 0);
        const int output = options.output_fd == -1 ? out[1] : options.output_fd;
        const int error = options.error_fd == -1 ? err[1] : options.error_fd;
        if (options.input_fd >= 0)
            dup2(options.input_fd, 0);
        else
            close(0);
        if (output >= 0)
            dup2(output, 1);
        else
            close(1);
        if (error >= 0)
            dup2(error, 2);
        else
            close(2);
        signal(SIGPIPE, SIG_DFL);
        if (chdir(options.directory.c_str()) != 0) _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    setpgid(pid, pid);
    if (out[1] >= 0) close(out[1]);
    if (err[1] >= 0) close(err[1]);

    StreamResult result;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.limit_ms);
    auto left_ms = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        return left < 0 ? 0 : static_cast<int>(left);
    };
    // Output first, to its end (or the deadline); then the exit.
    while ((out[0] >= 0 || err[0] >= 0) && !result.timed_out) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        const int ready = poll(fds, 2, left_ms());
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            result.timed_out = true;
            break;
        }
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                (i == 0 ? out[0] : err[0]) = -1;
            }
        }
    }
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) break;
        if (result.timed_out || left_ms() == 0) {
            result.timed_out = true;
            kill(-pid, SIGKILL);
            while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
            }
            break;
        }
        usleep(2000);
    }
    for (int fd : {out[0], err[0]}) {
        if (fd >= 0) close(fd);
    }
    if (!result.timed_out && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (!result.timed_out && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.peak_rss_kib = usage.ru_maxrss;
    return result;
}

std::vector<char*> ExecArray(std::vector<std::string>& strings)
{
    std::vector<char*> array;
    for (std::string& text : strings) array.push_back(text.data());
    array.push_back(nullptr);
    return array;
}

std::string MakeTempDir()
{
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/sinkos-test-XXXXXX";
    Check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    return pattern;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

void WriteFile(const std::string& path, const std::string& contents)
{
    std::ofstream file(path, std::ios::binary);
    file << contents;
    Check(static_cast<bool>(file), "write");
}

}  // namespace support
