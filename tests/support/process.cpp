#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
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
#include <string_view>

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

// The test's environment with TERM and SINKOS_DISPLAY dropped, then
// SINKOS_DISPLAY=none and `env` applied, as "NAME=value" strings.
std::vector<std::string> ChildEnvironment(
    const std::vector<std::pair<std::string, std::string>>& env)
{
    auto named = [&env](std::string_view name) {
        for (const auto& [own, value] : env) {
            if (own == name) return true;
        }
        return false;
    };
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (name == "TERM" || name == "SINKOS_DISPLAY" || named(name)) continue;
        variables.emplace_back(text);
    }
    if (!named("SINKOS_DISPLAY")) variables.push_back("SINKOS_DISPLAY=none");
    for (const auto& [name, value] : env) {
        if (!value.empty()) variables.push_back(name + "=" + value);
    }
    return variables;
}

// Writes to the child's standard input; a child that has closed it makes
// this fail with EPIPE rather than end the test with SIGPIPE.
ssize_t WriteToChild(int fd, std::string_view bytes)
{
    sigset_t pipe_signal, old;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EPIPE) {
        const timespec now{0, 0};
        while (sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
        }
        errno = EPIPE;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return n;
}

}  // namespace

RunResult Run(const RunOptions& options)
{
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (options.input_fd == FedInput) Check(pipe2(in, O_CLOEXEC) == 0, "pipe");
    if (options.output_fd == PipedOutput) Check(pipe2(out, O_CLOEXEC) == 0, "pipe");
    if (options.error_fd == PipedOutput) Check(pipe2(err, O_CLOEXEC) == 0, "pipe");

    // Built before fork: only async-signal-safe calls are made after it.
    std::vector<std::string> variables = ChildEnvironment(options.env);
    std::vector<char*> envp = ExecArray(variables);
    std::vector<std::string> arguments{options.program};
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv = ExecArray(arguments);

    const pid_t pid = fork();
    Check(pid >= 0, "fork");
    if (pid == 0) {
        // A session of its own: no controlling terminal, even when the tests
        // run in one, and a process group the deadline can end whole.
        setsid();
        const int streams[3] = {options.input_fd == FedInput ? in[0] : options.input_fd,
                                options.output_fd == PipedOutput ? out[1] : options.output_fd,
                                options.error_fd == PipedOutput ? err[1] : options.error_fd};
        for (int fd = 0; fd < 3; ++fd) {
            if (streams[fd] >= 0)
                dup2(streams[fd], fd);
            else
                close(fd);
        }
        signal(SIGPIPE, SIG_DFL);
        if (chdir(options.directory.c_str()) != 0) _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    for (int fd : {in[0], out[1], err[1]}) {
        if (fd >= 0) close(fd);
    }

    RunResult result;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.limit_ms);
    auto left_ms = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        return left < 0 ? 0 : static_cast<int>(left);
    };
    // The input fed and the output read side by side, to the output's end
    // (or the deadline); then the exit.
    int to_child = in[1];
    size_t written = 0;
    if (to_child >= 0) {
        fcntl(to_child, F_SETFL, O_NONBLOCK);
        if (options.input.empty()) {
            close(to_child);
            to_child = -1;
        }
    }
    while ((out[0] >= 0 || err[0] >= 0 || to_child >= 0) && !result.timed_out) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {to_child, POLLOUT, 0}};
        const int ready = poll(fds, 3, left_ms());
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
        if (fds[2].revents != 0) {
            const ssize_t n =
                WriteToChild(to_child, std::string_view(options.input).substr(written));
            if (n > 0) written += static_cast<size_t>(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size()) {
                close(to_child);
                to_child = -1;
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
    for (int fd : {to_child, out[0], err[0]}) {
        if (fd >= 0) close(fd);
    }
    if (!result.timed_out && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (!result.timed_out && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.peak_rss_kib = usage.ru_maxrss;
    return result;
}

char ProcessState(pid_t pid)
{
    // "PID (COMMAND) STATE ...", COMMAND may hold blanks and parentheses.
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close_paren = stat.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < stat.size() ? stat[close_paren + 2]
                                                                             : '\0';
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
