// Running the built program on a pseudo-terminal of its own, as a user does:
// typed keys, the screen it writes, signals, window sizes, hang-ups and the
// terminal settings before and after.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace support {

using namespace std::chrono_literals;

struct WindowSize {
    int rows = 24;
    int columns = 80;
    int pixel_width = 0;  // 0: the terminal does not tell its pixel size.
    int pixel_height = 0;
};

// A reply to a terminal query: whenever `when` appears in the output (each
// time anew), `send` is typed back.
struct CannedReply {
    std::string when;
    std::string send;
    // `when` is an ECMAScript regular expression, for a terminal that answers
    // a whole family of sequences (each match once).
    bool pattern = false;
};

enum class InputFrom {
    Terminal,  // Standard input is the pseudo-terminal.
    Pipe,      // A pipe the test writes with WriteInput and ends with CloseInput.
    File,      // The file at `input_file`, opened for reading.
    Closed,    // No standard input at all.
};

struct PtyOptions {
    WindowSize size;
    // Applied to the environment after TERM=xterm-256color, LC_ALL=C.UTF-8
    // and SINKOS_DISPLAY=none; an empty value unsets the variable.
    std::vector<std::pair<std::string, std::string>> env;
    std::string directory = SINKOS_BUILD_DIR;
    std::string program = SINKOS_BINARY;
    std::vector<std::string> arguments;  // argv[1] on.
    InputFrom input = InputFrom::Terminal;
    std::string input_file;
    // Changes the terminal's settings before the program starts (stty).
    std::function<void(termios&)> configure;
    std::vector<CannedReply> replies;
    // Runs the program as a shell runs a job: in a process group of its own,
    // the terminal's foreground group, under a session leader that waits for
    // it. Without this the program's group is orphaned and the kernel never
    // lets it stop (SIGTSTP is discarded).
    bool job_control = false;
};

struct ExitStatus {
    int status = -1;  // Exit status, or -1 when a signal ended the process.
    int signal = 0;   // The signal that ended it, or 0.
};

// The program on a fresh pseudo-terminal that is its controlling terminal.
// The master side is drained all the time, so the program never blocks on
// output; the destructor kills the program's process group if it still runs.
class PtySession {
  public:
    explicit PtySession(PtyOptions options = {});
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    pid_t Pid() const { return program_; }  // The program (not its session leader).

    void Type(std::string_view keys);  // Bytes as typed on the keyboard.
    std::string Output() const;        // Everything written to the terminal so far.
    // Waits until `done` holds for the output from byte `from` on (as much
    // of it as there is); false on timeout. `done` runs with the output
    // locked, each time more has come.
    bool WaitForOutput(const std::function<bool(std::string_view)>& done, size_t from = 0,
                       std::chrono::milliseconds timeout = 10s) const;
    // Waits until the output holds `text` (or matches `pattern`); false on
    // timeout.
    bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = 10s);
    bool WaitForMatch(const std::regex& pattern, std::chrono::milliseconds timeout = 10s);
    // Waits until nothing new has been written for `quiet`; false if output
    // keeps coming for all of `timeout`.
    bool WaitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout = 10s);
    // Waits until the program sleeps in a wait for input (read, poll or
    // select) and the terminal holds nothing it has not handed over: with
    // the bytes a test waited for in the output first (the frame's last
    // ones), the program then waits for a key or the next typed byte. The
    // kernel may still be moving its last bytes to the terminal's side, so
    // this alone does not say they are all here. `pid` is the program's
    // process when a shell started it; 0 for Pid().
    bool WaitForIdle(pid_t pid = 0, std::chrono::milliseconds timeout = 10s);

    void Signal(int signal_number);       // To the program.
    bool Stopped() const;                 // The program is stopped (job control).
    void SignalGroup(int signal_number);  // To its process group (what the terminal does).
    void Resize(const WindowSize&);       // TIOCSWINSZ, then SIGWINCH to the group.

    termios Settings() const;  // The terminal's settings now.
    // Waits until the terminal's settings satisfy `done`; false on timeout.
    bool WaitForSettings(const std::function<bool(const termios&)>& done,
                         std::chrono::milliseconds timeout = 10s) const;
    // Takes the typed bytes still waiting for whoever reads the terminal next
    // (the shell, after the program).
    std::string TakeWaitingInput();
    const termios& SettingsAtStart() const { return start_settings_; }

    // Closes the master (and the slave kept for Settings): the terminal is
    // gone, and the program's session gets SIGHUP.
    void HangUp();

    // For InputFrom::Pipe.
    void WriteInput(std::string_view bytes);
    void CloseInput();

    // nullopt while the program still runs after `timeout`.
    std::optional<ExitStatus> WaitForExit(std::chrono::milliseconds timeout = 10s);

    // The program's peak resident set
    // (ru_maxrss from wait4, KiB) once WaitForExit has seen it end; it
    // counts what the child had when forked from the test, so it is an
    // upper bound.
    long PeakRssKib() const { return peak_rss_kib_; }

  private:
    void ReadLoop();

    int master_ = -1;
    int slave_ = -1;
    int input_pipe_ = -1;
    int stop_pipe_[2] = {-1, -1};
    pid_t pid_ = -1;      // The child: the program, or its session leader.
    pid_t program_ = -1;  // The program itself.
    std::optional<ExitStatus> exit_;
    long peak_rss_kib_ = 0;
    termios start_settings_{};
    std::vector<CannedReply> replies_;
    std::vector<std::optional<std::regex>> reply_patterns_;  // For the pattern replies.
    std::vector<size_t> reply_search_from_;

    bool reading_ = false;  // The reader took bytes it has not yet added to the output.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string output_;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point last_output_;
    std::thread reader_;
};

// Equal for everything a program may change and must put back: modes,
// control characters and speeds.
bool SameSettings(const termios& a, const termios& b);
// The settings in short, for a failure message.
std::string DescribeSettings(const termios&);
// Control bytes made visible, for failure messages: "\x1b[H" -> "\e[H".
std::string Visible(std::string_view bytes);

}  // namespace support
