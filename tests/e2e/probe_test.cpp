// The graphics probe as a terminal meets it: the questions that reach the
// terminal under each TERM, and the picture protocol the answers and the
// environment choose, shown and ended by a key as a user sees it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tests/support/screen.h"

namespace {

using namespace std::chrono_literals;
using support::CannedReply;
using support::EnterAlternateScreen;
using support::PtyOptions;
using support::PtySession;
using support::Visible;

// A terminal that answers every question, kitty's too: whatever it is
// asked shows in what it gets back.
const std::vector<CannedReply> Kitty = {
    {"\x1b_Gi=31,", "\x1b_Gi=31;OK\x1b\\"}, {"\x1b[>0q", "\x1bP>|kitty(0.26.5)\x1b\\"},
    {"\x1b[16t", "\x1b[6;20;10t"},          {"\x1b[14t", "\x1b[4;480;800t"},
    {"\x1b[?25$p", "\x1b[?25;1$y"},         {"\x1b[c", "\x1b[?62;c"},
};
// iTerm2 without sixel in its attributes, and no kitty answer.
const std::vector<CannedReply> Iterm2 = {
    {"\x1b[>0q", "\x1bP>|iTerm2 3.5.0\x1b\\"},
    {"\x1b[16t", "\x1b[6;20;10t"},
    {"\x1b[c", "\x1b[?62;22c"},
};
const std::vector<CannedReply> AttributesOnly = {{"\x1b[c", "\x1b[?62;22c"}};

constexpr std::string_view KittyQuestionStart = "\x1b_Gi=31,";
constexpr std::string_view CursorQuestion = "\x1b[?25$p";
constexpr std::string_view Iterm2ImageStart = "\x1b]1337;File=inline=1;";
constexpr std::string_view PngInBase64 = "iVBORw0KGgo";  // The PNG signature.

PtyOptions Options(std::vector<CannedReply> replies,
                   std::vector<std::pair<std::string, std::string>> env)
{
    PtyOptions options;
    options.replies = std::move(replies);
    // The terminal, never a window; no multiplexer or iTerm2 but as a case says.
    options.env = {{"SINKOS_DISPLAY", "auto"},
                   {"DISPLAY", ""},
                   {"WAYLAND_DISPLAY", ""},
                   {"TMUX", ""},
                   {"STY", ""},
                   {"TERM_PROGRAM", ""},
                   {"LC_TERMINAL", ""}};
    for (auto& variable : env) options.env.push_back(std::move(variable));
    return options;
}

// The run with the reply typed, up to the whole frame on the screen (as
// `drawn` says of the bytes after the enter sequence) and the program
// waiting for its key. The output so far, or nullopt.
std::optional<std::string> RunToPicture(PtySession& session,
                                        const std::function<bool(std::string_view)>& drawn)
{
    if (!session.WaitForText(support::Prompt)) return std::nullopt;
    session.Type("0 360\r");
    const bool shown = session.WaitForOutput([&](std::string_view output) {
        const size_t entered = output.find(EnterAlternateScreen);
        return entered != std::string_view::npos && drawn(output.substr(entered));
    });
    if (!shown || !session.WaitForIdle()) return std::nullopt;
    return session.Output();
}

void EndWithKey(PtySession& session)
{
    session.Type("x");
    const std::optional<support::ExitStatus> exit = session.WaitForExit();
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 0);
}

// The Linux console prints part of an APC string and of DECRQM as text.
TEST(Probe, AsksTheLinuxConsoleNoKittyQuestionAndNoDecrqm)
{
    struct Case {
        const char* term;
        bool full_questions;  // The kitty question and DECRQM go out.
    };
    const Case cases[] = {
        {"xterm-256color", true},  // The same terminal asked everything.
        {"linux", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        PtySession session(Options(Kitty, {{"TERM", c.term}}));
        const std::optional<std::string> output =
            RunToPicture(session, [](std::string_view screen) {
                // Kitty's last chunk, or the symbols' final colour reset.
                return (screen.find("m=0;") != std::string_view::npos &&
                        screen.ends_with("\x1b\\")) ||
                       screen.ends_with("\x1b[0m");
            });
        ASSERT_TRUE(output) << Visible(session.Output().substr(0, 2000));
        const bool kitty_asked = output->find(KittyQuestionStart) != std::string::npos;
        const bool decrqm_asked = output->find(CursorQuestion) != std::string::npos;
        EXPECT_EQ(kitty_asked, c.full_questions);
        EXPECT_EQ(decrqm_asked, c.full_questions);
        if (!c.full_questions) {
            EXPECT_EQ(output->find("\x1b_"), std::string::npos) << "an APC string went out";
        }
        EndWithKey(session);
    }
}

// iTerm2 answers neither kitty's question nor with sixel: its environment
// says what it is, and over ssh, where that stays behind, its version reply.
TEST(Probe, ChoosesIterm2ImagesByEnvironmentOrVersionReply)
{
    struct Case {
        const char* what;
        std::vector<CannedReply> replies;
        std::vector<std::pair<std::string, std::string>> env;
    };
    const Case cases[] = {
        {"TERM_PROGRAM", AttributesOnly, {{"TERM_PROGRAM", "iTerm.app"}}},
        {"LC_TERMINAL", AttributesOnly, {{"LC_TERMINAL", "iTerm2"}}},
        {"the version reply", Iterm2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtySession session(Options(c.replies, c.env));
        const std::optional<std::string> output =
            RunToPicture(session, [](std::string_view screen) {
                return screen.find(Iterm2ImageStart) != std::string_view::npos &&
                       screen.ends_with("\x07");
            });
        ASSERT_TRUE(output) << Visible(session.Output().substr(0, 2000));
        const std::string_view screen =
            std::string_view(*output).substr(output->find(EnterAlternateScreen));
        const size_t image = screen.find(Iterm2ImageStart);
        const size_t payload = screen.find(':', image);
        ASSERT_NE(payload, std::string_view::npos);
        EXPECT_EQ(screen.substr(payload + 1, PngInBase64.size()), PngInBase64);
        EXPECT_EQ(screen.find("\x1bP"), std::string_view::npos) << "a sixel image too";
        EXPECT_EQ(screen.find("\x1b_G"), std::string_view::npos) << "a kitty image too";
        EndWithKey(session);
    }
}

// Output on a terminal that is not the program's own, input from a pipe:
// no key could end the picture, and the one line says so.
TEST(Probe, SaysWhenNoControllingTerminalCanGiveTheKey)
{
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    support::RunOptions options;
    options.input = "0 360\n";
    options.output_fd = slave;  // Run gives it a session of its own, without this terminal.
    options.env = {{"TERM", "xterm-256color"}, {"SINKOS_DISPLAY", "terminal"}};
    const support::RunResult run = support::Run(options);
    close(slave);
    close(master);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "sinkos: cannot open graphics: SINKOS_DISPLAY asks for the terminal, but there is "
              "no controlling terminal to read the picture's key from\n");
}

}  // namespace
