#include "tests/support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

#include "tests/support/process.h"

extern char** environ;

namespace support {

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

void WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EAGAIN) {
            pollfd wait{fd, POLLOUT, 0};
            poll(&wait, 1, 100);
            continue;
        }
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

winsize ToWinsize(const WindowSize& size)
{
    winsize w{};
    w.ws_row = static_cast<unsigned short>(size.rows);
    w.ws_col = static_cast<unsigned short>(size.columns);
    w.ws_xpixel = static_cast<unsigned short>(size.pixel_width);
    w.ws_ypixel = static_cast<unsigned short>(size.pixel_height);
    return w;
}

// The child's environment, built before fork: between fork and exec only
// async-signal-safe calls are allowed, and setenv is not one.
std::vector<std::string> ChildEnvironment(const PtyOptions& options)
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const size_t equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    variables["TERM"] = "xterm-256color";
    // A UTF-8 terminal, whatever the test's own locale.
    variables["LC_ALL"] = "C.UTF-8";
    variables["SINKOS_DISPLAY"] = "none";
    for (const auto& [name, value] : options.env) {
        if (value.empty())
            variables.erase(name);
        else
            variables[name] = value;
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
    return result;
}

}  // namespace

PtySession::PtySession(PtyOptions options) : replies_(std::move(options.replies))
{
    reply_search_from_.assign(replies_.size(), 0);
    for (const CannedReply& reply : replies_) {
        reply_patterns_.push_back(reply.pattern ? std::optional<std::regex>(reply.when)
                                                : std::nullopt);
    }
    winsize size = ToWinsize(options.size);
    Check(openpty(&master_, &slave_, nullptr, nullptr, &size) == 0, "openpty");
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    // Replies the program does not read yet wait in the reader's queue: a
    // blocked write would stop it draining the program's output.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    if (options.configure) {
        termios settings;
        Check(tcgetattr(slave_, &settings) == 0, "tcgetattr");
        options.configure(settings);
        Check(tcsetattr(slave_, TCSANOW, &settings) == 0, "tcsetattr");
    }
    Check(tcgetattr(slave_, &start_settings_) == 0, "tcgetattr");

    int input_fd = -1;
    int pipe_ends[2] = {-1, -1};
    if (options.input == InputFrom::Pipe) {
        Check(pipe2(pipe_ends, O_CLOEXEC) == 0, "pipe");
        input_fd = pipe_ends[0];
        input_pipe_ = pipe_ends[1];
    } else if (options.input == InputFrom::File) {
        input_fd = open(options.input_file.c_str(), O_RDONLY | O_CLOEXEC);
        Check(input_fd >= 0, "open input file");
    }
    Check(pipe2(stop_pipe_, O_CLOEXEC) == 0, "pipe");

    std::vector<std::string> environment = ChildEnvironment(options);
    std::vector<char*> envp = ExecArray(environment);
    std::vector<std::string> arguments{options.program};
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv = ExecArray(arguments);

    int report[2] = {-1, -1};
    if (options.job_control) Check(pipe2(report, O_CLOEXEC) == 0, "pipe");

    last_output_ = std::chrono::steady_clock::now();
    pid_ = fork();
    Check(pid_ >= 0, "fork");
    if (pid_ == 0) {
        // A new session whose controlling terminal is the slave.
        setsid();
        if (ioctl(slave_, TIOCSCTTY, 0) != 0) _exit(126);
        if (options.job_control) {
            // The session leader: a minimal shell that runs one job.
            signal(SIGHUP, SIG_IGN);
            const pid_t job = fork();
            if (job < 0) _exit(126);
            if (job > 0) {
                setpgid(job, job);
                [[maybe_unused]] const ssize_t sent = write(report[1], &job, sizeof job);
                int status = 0;
                while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
                }
                if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
                // Ends the same way the job did.
                const int how = WTERMSIG(status);
                signal(how, SIG_DFL);
                sigset_t unblock;
                sigemptyset(&unblock);
                sigaddset(&unblock, how);
                sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
                kill(getpid(), how);
                _exit(128 + how);
            }
            setpgid(0, 0);
            // Taking the foreground from the background needs SIGTTOU ignored.
            signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(slave_, getpid());
        }
        if (options.input == InputFrom::Terminal)
            dup2(slave_, 0);
        else if (options.input == InputFrom::Closed)
            close(0);
        else
            dup2(input_fd, 0);
        dup2(slave_, 1);
        dup2(slave_, 2);
        // The test runner's dispositions and mask are not the program's.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTOU,
                                  SIGTTIN, SIGCHLD, SIGWINCH, SIGCONT}) {
            signal(signal_number, SIG_DFL);
        }
        if (chdir(options.directory.c_str()) != 0) _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    program_ = pid_;
    if (options.job_control) {
        close(report[1]);
        pid_t job = -1;
        while (read(report[0], &job, sizeof job) < 0 && errno == EINTR) {
        }
        close(report[0]);
        if (job > 0) program_ = job;
    }
    if (pipe_ends[0] >= 0) close(pipe_ends[0]);
    if (options.input == InputFrom::File) close(input_fd);
    reader_ = std::thread([this] { ReadLoop(); });
}

PtySession::~PtySession()
{
    if (!exit_ && pid_ > 0) {
        kill(-program_, SIGKILL);
        kill(-pid_, SIGKILL);
        kill(program_, SIGKILL);
        kill(pid_, SIGKILL);
        int status;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    const char byte = 0;
    WriteAll(stop_pipe_[1], std::string_view(&byte, 1));
    if (reader_.joinable()) reader_.join();
    for (int fd : {master_, slave_, input_pipe_, stop_pipe_[0], stop_pipe_[1]}) {
        if (fd >= 0) close(fd);
    }
}

void PtySession::ReadLoop()
{
    char buffer[65536];
    std::string unsent;  // Replies the terminal's input queue has no room for yet.
    for (;;) {
        int master;
        {
            std::lock_guard lock(mutex_);
            master = master_;
        }
        if (master < 0) unsent.clear();
        const short events = static_cast<short>(POLLIN | (unsent.empty() ? 0 : POLLOUT));
        pollfd fds[2] = {{stop_pipe_[0], POLLIN, 0}, {master, events, 0}};
        const int ready = poll(fds, master >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds[0].revents != 0) return;
        if (fds[1].revents & POLLOUT) {
            const ssize_t sent = write(master, unsent.data(), unsent.size());
            if (sent > 0) unsent.erase(0, static_cast<size_t>(sent));
        }
        if (!(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        {
            std::lock_guard lock(mutex_);
            reading_ = true;
        }
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) {
            {
                std::lock_guard lock(mutex_);
                reading_ = false;
            }
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // Only after a hang-up: the slave stays open here otherwise.
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this, master] { return stopping_ || master_ != master; });
            if (stopping_) return;
            continue;
        }
        std::string answers;
        {
            std::lock_guard lock(mutex_);
            output_.append(buffer, static_cast<size_t>(got));
            reading_ = false;
            last_output_ = std::chrono::steady_clock::now();
            for (size_t i = 0; i < replies_.size(); ++i) {
                for (;;) {
                    size_t at = std::string::npos, length = 0;
                    if (reply_patterns_[i]) {
                        std::smatch match;
                        const auto from =
                            output_.cbegin() + static_cast<std::ptrdiff_t>(reply_search_from_[i]);
                        if (std::regex_search(from, output_.cend(), match, *reply_patterns_[i])) {
                            at = reply_search_from_[i] + static_cast<size_t>(match.position(0));
                            length = static_cast<size_t>(std::max<std::ptrdiff_t>(
                                match.length(0), 1));  // An empty match moves on all the same.
                        }
                    } else {
                        at = output_.find(replies_[i].when, reply_search_from_[i]);
                        length = replies_[i].when.size();
                    }
                    if (at == std::string::npos) break;
                    answers += replies_[i].send;
                    reply_search_from_[i] = at + length;
                }
            }
        }
        changed_.notify_all();
        unsent += answers;
    }
}

void PtySession::Type(std::string_view keys)
{
    int master;
    {
        std::lock_guard lock(mutex_);
        master = master_;
    }
    // Not under the lock: a full input queue must not stop the reader.
    if (master >= 0) WriteAll(master, keys);
}

std::string PtySession::Output() const
{
    std::lock_guard lock(mutex_);
    return output_;
}

bool PtySession::WaitForOutput(const std::function<bool(std::string_view)>& done, size_t from,
                               std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        return done(std::string_view(output_).substr(std::min(from, output_.size())));
    });
}

bool PtySession::WaitForText(std::string_view text, std::chrono::milliseconds timeout)
{
    return WaitForOutput(
        [text](std::string_view output) { return output.find(text) != std::string_view::npos; }, 0,
        timeout);
}

bool PtySession::WaitForMatch(const std::regex& pattern, std::chrono::milliseconds timeout)
{
    return WaitForOutput(
        [&pattern](std::string_view output) {
            return std::regex_search(output.begin(), output.end(), pattern);
        },
        0, timeout);
}

bool PtySession::WaitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_output_ >= quiet) return true;
        if (now >= deadline) return false;
        changed_.wait_until(lock, std::min(deadline, last_output_ + quiet));
    }
}

namespace {

// The system calls that wait for input. Which exist differs by machine: the
// older poll and select are missing on the newer ones (aarch64), select is
// _newselect on some 32-bit ones, and 32-bit ones with a 64-bit time_t wait
// in the _time64 forms.
constexpr long WaitingCalls[] = {
    SYS_read,
    SYS_ppoll,
    SYS_pselect6,
#ifdef SYS_poll
    SYS_poll,
#endif
#ifdef SYS_select
    SYS_select,
#endif
#ifdef SYS__newselect
    SYS__newselect,
#endif
#ifdef SYS_ppoll_time64
    SYS_ppoll_time64,
#endif
#ifdef SYS_pselect6_time64
    SYS_pselect6_time64,
#endif
};

// `pid` sleeps in a system call that waits for input.
bool SleepsWaitingForInput(pid_t pid)
{
    std::istringstream call(ReadFile("/proc/" + std::to_string(pid) + "/syscall"));
    long number = -1;
    if (!(call >> number)) return false;  // "running"
    for (const long waiting : WaitingCalls) {
        if (number == waiting) return true;
    }
    return false;
}

}  // namespace

bool PtySession::WaitForIdle(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Asleep first: from then on it writes nothing, so once the terminal
        // holds no unread byte and the reader is between reads, all is here.
        if (SleepsWaitingForInput(pid > 0 ? pid : program_)) {
            std::lock_guard lock(mutex_);
            int pending = 0;
            if (master_ >= 0 && ioctl(master_, FIONREAD, &pending) == 0 && pending == 0 &&
                !reading_)
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
}

void PtySession::Signal(int signal_number)
{
    kill(program_, signal_number);
}

void PtySession::SignalGroup(int signal_number)
{
    kill(-program_, signal_number);
}

bool PtySession::Stopped() const
{
    return ProcessState(program_) == 'T';
}

void PtySession::Resize(const WindowSize& size)
{
    const winsize w = ToWinsize(size);
    Check(ioctl(slave_, TIOCSWINSZ, &w) == 0, "TIOCSWINSZ");
    // The kernel signals the foreground group itself when the size changes;
    // a second SIGWINCH is harmless and covers a size set to the same value.
    SignalGroup(SIGWINCH);
}

termios PtySession::Settings() const
{
    termios settings{};
    Check(tcgetattr(slave_, &settings) == 0, "tcgetattr");
    return settings;
}

bool PtySession::WaitForSettings(const std::function<bool(const termios&)>& done,
                                 std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done(Settings())) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
}

std::string PtySession::TakeWaitingInput()
{
    const int flags = fcntl(slave_, F_GETFL);
    fcntl(slave_, F_SETFL, flags | O_NONBLOCK);
    std::string waiting;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(slave_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        waiting.append(buffer, static_cast<size_t>(got));
    }
    fcntl(slave_, F_SETFL, flags);
    return waiting;
}

void PtySession::HangUp()
{
    int master;
    {
        std::lock_guard lock(mutex_);
        master = master_;
        master_ = -1;
    }
    changed_.notify_all();
    // The reader's poll holds the master open until it returns, and a master
    // still open hangs nothing up: the reader stops first.
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    const char byte = 0;
    WriteAll(stop_pipe_[1], std::string_view(&byte, 1));
    if (reader_.joinable()) reader_.join();
    // The slave kept open here would keep the terminal alive: close it too.
    if (slave_ >= 0) {
        close(slave_);
        slave_ = -1;
    }
    if (master >= 0) close(master);
}

void PtySession::WriteInput(std::string_view bytes)
{
    if (input_pipe_ >= 0) WriteAll(input_pipe_, bytes);
}

void PtySession::CloseInput()
{
    if (input_pipe_ >= 0) close(input_pipe_);
    input_pipe_ = -1;
}

std::optional<ExitStatus> PtySession::WaitForExit(std::chrono::milliseconds timeout)
{
    if (exit_) return exit_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        rusage usage{};
        const pid_t done = wait4(pid_, &status, WNOHANG, &usage);
        if (done == pid_) {
            peak_rss_kib_ = usage.ru_maxrss;
            ExitStatus result;
            if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
            exit_ = result;
            // Whatever the program wrote last is read before the caller looks.
            WaitForQuiet(50ms, 2s);
            return exit_;
        }
        if (done < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

bool SameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

std::string DescribeSettings(const termios& settings)
{
    std::ostringstream text;
    text << std::hex << "iflag " << settings.c_iflag << " oflag " << settings.c_oflag << " cflag "
         << settings.c_cflag << " lflag " << settings.c_lflag << " cc";
    for (cc_t c : settings.c_cc) text << ' ' << static_cast<int>(c);
    return text.str();
}

std::string Visible(std::string_view bytes)
{
    std::string text;
    for (unsigned char c : bytes) {
        if (c == '\x1b') {
            text += "\\e";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c < 32 || c == 127) {
            static const char hex[] = "0123456789abcdef";
            text += "\\x";
            text += hex[c >> 4];
            text += hex[c & 15];
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

}  // namespace support
