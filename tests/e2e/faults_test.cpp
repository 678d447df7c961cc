// Faults around the program, injected from outside: a standard output that
// is gone, full or closed, standard input missing, a snapshot that cannot be
// written, and terminals that never answer the graphics probe, answer
// garbage or answer megabytes. Each run ends by itself, in bounded time,
// with the status the rules give, never by a signal, and the terminal comes
// back as it was.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tests/support/screen.h"

namespace {

using namespace std::chrono_literals;
using support::BrailleCharacters;
using support::CannedReply;
using support::EnterAlternateScreen;
using support::ExpectScreenBack;
using support::LastQuestion;
using support::LeaveAlternateScreen;
using support::Prompt;
using support::PtyOptions;
using support::PtySession;
using support::ScreenIsBack;
using support::Visible;

// What a user sees when the snapshot fails at close: one line on standard error.
std::string SnapshotMessage(const std::string& path, const std::string& reason)
{
    return "sinkos: cannot write snapshot " + path + ": " + reason + "\n";
}

class Faults : public testing::Test {
  protected:
    void SetUp() override { directory_ = support::MakeTempDir(); }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    // A file holding `text`, opened for reading, as standard input.
    int InputFile(const std::string& text)
    {
        const std::string path = directory_ + "/input" + std::to_string(inputs_++);
        support::WriteFile(path, text);
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        return fd;
    }

    std::string directory_;
    int inputs_ = 0;
};

TEST_F(Faults, StandardStreamsGoneFullOrClosedChangeNoStatus)
{
    enum class Output { ReaderGone, DevFull, Closed };
    struct Case {
        const char* why;
        Output output;
    };
    const Case outputs[] = {
        // The prompt's write fails with EPIPE: SIGPIPE is ignored, so it is
        // an error return, not a death.
        {"a pipe whose reader has gone", Output::ReaderGone},
        {"a full device", Output::DevFull},
        {"no standard output at all", Output::Closed},
    };
    struct Reply {
        const char* text;
        int status;
    };
    const Reply replies[] = {{"0 360\n", 0}, {"abc\n", 106}, {"0 1e39\n", 205}};
    for (const Case& c : outputs) {
        for (const Reply& reply : replies) {
            SCOPED_TRACE(testing::Message() << c.why << ", reply " << Visible(reply.text));
            support::RunOptions options;
            options.input_fd = InputFile(reply.text);
            int ends[2] = {-1, -1};
            if (c.output == Output::ReaderGone) {
                ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
                close(ends[0]);
                options.output_fd = ends[1];
            } else if (c.output == Output::DevFull) {
                options.output_fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
            } else {
                options.output_fd = support::ClosedStream;
            }
            options.limit_ms = 20000;
            const support::RunResult run = support::Run(options);
            close(options.input_fd);
            if (options.output_fd >= 0) close(options.output_fd);
            EXPECT_FALSE(run.timed_out) << "still running";
            EXPECT_EQ(run.signal, 0);
            EXPECT_EQ(run.status, reply.status);
            EXPECT_EQ(run.err, "") << "nothing but the rules' text";
        }
    }
}

TEST_F(Faults, NoStandardInputIsTheEndOfInput)
{
    struct Case {
        const char* why;
        int input_fd;
    };
    const Case cases[] = {
        {"closed", support::ClosedStream},
        {"/dev/null", open("/dev/null", O_RDONLY | O_CLOEXEC)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        support::RunOptions options;
        options.input_fd = c.input_fd;
        options.limit_ms = 20000;
        const support::RunResult run = support::Run(options);
        if (c.input_fd >= 0) close(c.input_fd);
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 106);
        EXPECT_TRUE(std::regex_match(
            run.out,
            std::regex(std::string(Prompt) + "Runtime error 106 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
            << Visible(run.out);
        EXPECT_EQ(run.err, "");
    }
}

// A socket as standard input (inetd, a test harness, socat): read as a pipe
// is, up to the reply's line end and not a byte further.
TEST_F(Faults, ASocketAsStandardInputIsReadUpToTheReplysLine)
{
    struct Case {
        const char* reply;
        int status;
    };
    const Case cases[] = {{"0 360\n", 0}, {"abc 1\n", 106}, {"0 1e39\n", 205}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Visible(c.reply));
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        const std::string rest = "next reader's line\n";
        const std::string sent = std::string(c.reply) + rest;
        ASSERT_EQ(write(ends[0], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
        shutdown(ends[0], SHUT_WR);
        support::RunOptions options;
        options.input_fd = ends[1];
        options.env = {{"SINKOS_SNAPSHOT", directory_ + "/picture.png"}};
        options.limit_ms = 20000;
        const support::RunResult run = support::Run(options);
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.out.starts_with(Prompt)) << Visible(run.out);
        // What the program did not take is still in the socket.
        std::string left(sent.size(), '\0');
        const ssize_t got = read(ends[1], left.data(), left.size());
        left.resize(got > 0 ? static_cast<size_t>(got) : 0);
        if (c.status == 0) {
            EXPECT_EQ(left, rest);
        } else {
            EXPECT_TRUE(left.ends_with(rest)) << Visible(left);
        }
        close(ends[0]);
        close(ends[1]);
    }
}

// The pipeline as a shell runs it, `head` leaving after three bytes; the
// program's own status comes from PIPESTATUS.
TEST_F(Faults, OutputClosedEarlyByHead)
{
    struct Case {
        const char* reply;
        int status;
    };
    const Case cases[] = {{"0 360\\n", 0}, {"abc\\n", 106}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        support::RunOptions options;
        options.input_fd = InputFile("");
        options.program = "/bin/bash";
        options.arguments = {"-c", std::string("printf '") + c.reply + "' | '" + SINKOS_BINARY +
                                       "' | head -c 3; echo \" ${PIPESTATUS[1]}\""};
        options.limit_ms = 20000;
        const support::RunResult run = support::Run(options);
        close(options.input_fd);
        EXPECT_FALSE(run.timed_out) << "the pipeline hangs";
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "zad " + std::to_string(c.status) + "\n")
            << "141 would be a death by SIGPIPE";
        EXPECT_EQ(run.err, "");
    }
}

// The snapshot is a script's output: when it cannot be written as graphics
// closes, the run fails with status 1 and leaves no cut picture behind.
TEST_F(Faults, ASnapshotThatCannotBeWrittenAtCloseEndsWithStatusOne)
{
    struct Case {
        const char* why;
        std::string path;
        std::string reason;
        std::string shell;  // Run under bash -c with this before exec, if set.
    };
    const Case cases[] = {
        {"a full device", "/dev/full", "No space left on device", ""},
        // A disk that fills up part way through the picture. Without SIGXFSZ
        // ignored the write would kill the program.
        {"past the file size limit", directory_ + "/limited.png", "File too large",
         "ulimit -f 1; exec "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        support::RunOptions options;
        options.input_fd = InputFile("0 360\n");
        options.env = {{"SINKOS_SNAPSHOT", c.path}};
        if (!c.shell.empty()) {
            options.program = "/bin/bash";
            options.arguments = {"-c", c.shell + "'" + SINKOS_BINARY + "'"};
        }
        options.limit_ms = 20000;
        const support::RunResult run = support::Run(options);
        close(options.input_fd);
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, Prompt);
        EXPECT_EQ(run.err, SnapshotMessage(c.path, c.reason));
        if (c.path.starts_with(directory_)) {
            EXPECT_FALSE(std::filesystem::exists(c.path)) << "a cut picture is left behind";
        }
    }

    // Standard error full as well: the message is lost, the status is not.
    support::RunOptions options;
    options.input_fd = InputFile("0 360\n");
    options.error_fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    options.env = {{"SINKOS_SNAPSHOT", "/dev/full"}};
    const support::RunResult run = support::Run(options);
    close(options.input_fd);
    close(options.error_fd);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
}

// A signal that ends the run while the picture waits: the snapshot made when
// graphics opened, still empty, goes too; a file that was there before keeps
// what it held.
TEST_F(Faults, ADeathBySignalLeavesNoEmptySnapshot)
{
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "a file that was there" : "a file the program made");
        const std::string path = directory_ + "/picture.png";
        std::filesystem::remove(path);
        if (existed) support::WriteFile(path, "an older picture");
        PtyOptions options;
        options.env = {{"SINKOS_DISPLAY", "terminal:symbols"}, {"SINKOS_SNAPSHOT", path}};
        PtySession session(options);
        ASSERT_TRUE(session.WaitForText(Prompt)) << Visible(session.Output());
        session.Type("0 360\r");
        ASSERT_TRUE(session.WaitForText(EnterAlternateScreen)) << Visible(session.Output());
        ASSERT_TRUE(session.WaitForIdle());
        ASSERT_TRUE(std::filesystem::exists(path)) << "made when graphics opened";
        session.Signal(SIGTERM);
        const std::optional<support::ExitStatus> exit = session.WaitForExit(10s);
        ASSERT_TRUE(exit) << "still running";
        EXPECT_EQ(exit->signal, SIGTERM);
        if (existed) {
            EXPECT_EQ(support::ReadFile(path), "an older picture");
        } else {
            EXPECT_FALSE(std::filesystem::exists(path)) << "an empty snapshot is left behind";
        }
    }
}

// The same without a terminal (a script's run: input from a pipe held open,
// so the picture waits; no controlling terminal, so the handlers come only
// with the snapshot the program makes).
TEST_F(Faults, ADeathBySignalLeavesNoEmptySnapshotWithoutATerminal)
{
    // Waits until the snapshot is made and the program sleeps in its key wait.
    const std::string script = R"sh(
        mkfifo "$KEYS"
        "$SINKOS" <"$KEYS" >/dev/null &
        pid=$!
        exec 3>"$KEYS"
        printf '0 360\n' >&3
        until [ -e "$SINKOS_SNAPSHOT" ] && [ "$(cut -d' ' -f3 /proc/$pid/stat)" = S ]; do :; done
        kill -TERM $pid
        wait $pid 2>/dev/null
        echo "status $?"
        if [ -e "$SINKOS_SNAPSHOT" ]; then cat "$SINKOS_SNAPSHOT"; else echo gone; fi
    )sh";
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "a file that was there" : "a file the program made");
        const std::string path = directory_ + "/picture.png";
        std::filesystem::remove(path);
        std::filesystem::remove(directory_ + "/keys");
        if (existed) support::WriteFile(path, "an older picture");
        support::RunOptions options;
        options.program = "/bin/sh";
        options.arguments = {"-c", script};
        options.env = {
            {"SINKOS_SNAPSHOT", path}, {"SINKOS", SINKOS_BINARY}, {"KEYS", directory_ + "/keys"}};
        const support::RunResult run = support::Run(options);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, existed ? "status 143\nan older picture" : "status 143\ngone\n");
    }
}

// The picture in the terminal, then the snapshot fails: the message comes
// on the text screen after the picture's screen was left, and the terminal
// is as it was.
TEST_F(Faults, ASnapshotThatFailsAfterATerminalPictureLandsOnTheTextScreen)
{
    PtyOptions options;
    options.env = {{"SINKOS_DISPLAY", "terminal:symbols"}, {"SINKOS_SNAPSHOT", "/dev/full"}};
    PtySession session(options);
    ASSERT_TRUE(session.WaitForText(Prompt)) << Visible(session.Output());
    session.Type("0 360\r");
    ASSERT_TRUE(session.WaitForText(EnterAlternateScreen)) << Visible(session.Output());
    ASSERT_TRUE(session.WaitForIdle());
    session.Type("q");
    const std::optional<support::ExitStatus> exit = session.WaitForExit(10s);
    ASSERT_TRUE(exit) << "still running";
    EXPECT_EQ(exit->status, 1);
    const std::string message =
        "sinkos: cannot write snapshot /dev/full: No space left on device\r\n";
    // The last bytes may reach the terminal after the program has ended.
    EXPECT_TRUE(session.WaitForText(message, 2s));
    const std::string output = session.Output();
    ExpectScreenBack(output);
    ASSERT_GE(output.size(), message.size());
    EXPECT_EQ(output.substr(output.size() - message.size()), message)
        << Visible(output.substr(output.size() > 200 ? output.size() - 200 : 0));
    EXPECT_GT(output.rfind(message), output.rfind(LeaveAlternateScreen));
    EXPECT_TRUE(support::SameSettings(session.Settings(), session.SettingsAtStart()))
        << support::DescribeSettings(session.Settings());
}

// Terminals that fail the graphics probe. Graphics opens all the same, in
// the probe's bounded time, on the best protocol the terminal confirmed
// (braille symbols when it confirmed none). The program reads a bounded
// amount of what the terminal sends; the rest stays in the terminal's queue.
TEST_F(Faults, TerminalsThatFailTheProbe)
{
    const std::string endless_string = "\x1bP>|" + std::string(4 << 20, 'a');
    std::string endless_replies;
    while (endless_replies.size() < (4u << 20)) endless_replies += "\x1b[6;20;10t";
    enum class Shows { Braille, Sixel };
    struct Case {
        const char* why;
        std::vector<CannedReply> replies;
        Shows shows;
        // What the terminal sent was not all replies: the probe read a key,
        // which ends the picture's wait at once.
        bool ends_by_itself;
    };
    const Case cases[] = {
        {"a terminal that never answers", {}, Shows::Braille, false},
        // The key typed at the picture completes the broken reply, as a
        // sequence that is none of the replies, so it is still a key.
        {"a reply that breaks off", {{"\x1b[c", "\x1b[?64;4"}}, Shows::Braille, false},
        {"binary garbage",
         {{"\x1b[c", std::string("\x1b\xff\x00\x1b[[\x9b\x1bP>\x1b_Q\x07", 14)}},
         Shows::Braille,
         true},
        {"sixel confirmed after garbage",
         {{"\x1b[c", "\x1b[?x\x1b_Gbad\x1b\\\x1b[?64;4c"}},
         Shows::Sixel,
         true},
        {"megabytes of one endless reply", {{"\x1b[c", endless_string}}, Shows::Braille, true},
        {"megabytes of replies", {{"\x1b[c", endless_replies}}, Shows::Braille, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        PtyOptions options;
        options.env = {{"SINKOS_DISPLAY", "terminal"},
                       {"TMUX", ""},
                       {"TERM_PROGRAM", ""},
                       {"LC_TERMINAL", ""}};
        options.replies = c.replies;
        PtySession session(std::move(options));
        ASSERT_TRUE(session.WaitForText(Prompt)) << Visible(session.Output());
        session.Type("0 360\r");
        ASSERT_TRUE(session.WaitForText(LastQuestion)) << Visible(session.Output());
        // Bounded: the probe gives a terminal a fixed short time, once.
        ASSERT_TRUE(session.WaitForText(EnterAlternateScreen, 5s)) << "graphics never opened";
        if (!c.ends_by_itself) {
            ASSERT_TRUE(session.WaitForIdle());
            session.Type("q");
        }
        const std::optional<support::ExitStatus> exit = session.WaitForExit(10s);
        ASSERT_TRUE(exit) << "still running";
        EXPECT_EQ(exit->signal, 0);
        EXPECT_EQ(exit->status, 0);
        // The last bytes may reach the terminal after the program has ended.
        session.WaitForOutput(ScreenIsBack, 0, 2s);
        const std::string output = session.Output();
        const size_t picture = output.find(EnterAlternateScreen);
        const std::string_view shown = std::string_view(output).substr(picture);
        if (c.shows == Shows::Braille) {
            EXPECT_GT(BrailleCharacters(shown), 100) << Visible(shown.substr(0, 300));
        } else {
            EXPECT_TRUE(std::regex_search(std::string(shown), std::regex("\x1bP[0-9;]*q")))
                << "no sixel image";
        }
        ExpectScreenBack(shown);
        EXPECT_TRUE(support::SameSettings(session.Settings(), session.SettingsAtStart()))
            << support::DescribeSettings(session.Settings());
    }
}

}  // namespace
