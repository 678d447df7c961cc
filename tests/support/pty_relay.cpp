// Runs the built program on a pseudo-terminal of its own and relays the
// terminal's two directions over pipes, so that a terminal emulator with no
// pseudo-terminal of its own (xterm.js in a browser page) can be the
// program's terminal: bytes on standard input are typed on the terminal,
// and what the program writes there comes out on standard output.
//
//   pty_relay ROWS COLUMNS [NAME=VALUE ...] [-- PROGRAM [ARGUMENT ...]]
//
// The window is ROWS x COLUMNS (the kernel is told no pixel size). Each
// NAME=VALUE is set in the program's environment (an empty VALUE unsets
// it), after TERM=xterm-256color, LC_ALL=C.UTF-8 and SINKOS_DISPLAY=none.
// Without PROGRAM it runs the build's sinkos, from the build directory.
// The end of standard input is not a hang-up: the terminal stays.
//
// When the program has ended and its last bytes are out, one line goes to
// standard error, a JSON object:
//   {"status":S,"signal":N,"settings_as_before":B,"waiting":"..."}
// the exit status (-1 after a signal), the signal, whether the terminal's
// settings are what they were before the program started, and the typed
// bytes nobody has read (what the shell would read next). The relay's own
// status is 0 then, and 2 when it could not run the program.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/pty.h"

namespace {

using namespace std::chrono_literals;

void WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

std::string JsonString(std::string_view bytes)
{
    std::string text = "\"";
    for (const unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            text += '\\';
            text += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            text += escaped;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text + "\"";
}

int Usage()
{
    std::fputs("usage: pty_relay ROWS COLUMNS [NAME=VALUE ...] [-- PROGRAM [ARGUMENT ...]]\n",
               stderr);
    return 2;
}

// The output from `from` on, waiting up to `wait` for some; "" if none came.
std::string NewOutput(const support::PtySession& session, size_t from,
                      std::chrono::milliseconds wait)
{
    std::string fresh;
    session.WaitForOutput(
        [&fresh](std::string_view output) {
            fresh.assign(output);
            return !fresh.empty();
        },
        from, wait);
    return fresh;
}

int Relay(int argc, char** argv)
{
    if (argc < 3) return Usage();
    support::PtyOptions options;
    options.size.rows = std::stoi(argv[1]);
    options.size.columns = std::stoi(argv[2]);
    int at = 3;
    for (; at < argc && std::string_view(argv[at]) != "--"; ++at) {
        const std::string assignment = argv[at];
        const size_t equals = assignment.find('=');
        if (equals == std::string::npos || equals == 0) return Usage();
        options.env.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
    }
    if (at < argc) {
        if (++at >= argc) return Usage();
        options.program = argv[at++];
        options.directory = ".";
        for (; at < argc; ++at) options.arguments.emplace_back(argv[at]);
    }

    support::PtySession session(std::move(options));
    bool input_open = true;
    size_t relayed = 0;
    std::optional<support::ExitStatus> exit;
    while (!exit) {
        if (input_open) {
            pollfd wait{STDIN_FILENO, POLLIN, 0};
            if (poll(&wait, 1, 0) > 0) {
                char buffer[4096];
                const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
                if (got > 0)
                    session.Type(std::string_view(buffer, static_cast<size_t>(got)));
                else if (got == 0 || errno != EINTR)
                    input_open = false;
            }
        }
        const std::string fresh = NewOutput(session, relayed, 5ms);
        WriteAll(STDOUT_FILENO, fresh);
        relayed += fresh.size();
        exit = session.WaitForExit(0ms);
    }
    // WaitForExit has read the last bytes.
    const std::string rest = NewOutput(session, relayed, 0ms);
    WriteAll(STDOUT_FILENO, rest);

    const bool same = support::SameSettings(session.Settings(), session.SettingsAtStart());
    const std::string report = "{\"status\":" + std::to_string(exit->status) +
                               ",\"signal\":" + std::to_string(exit->signal) +
                               ",\"settings_as_before\":" + (same ? "true" : "false") +
                               ",\"waiting\":" + JsonString(session.TakeWaitingInput()) + "}\n";
    WriteAll(STDERR_FILENO, report);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return Relay(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pty_relay: %s\n", error.what());
        return 2;
    }
}
