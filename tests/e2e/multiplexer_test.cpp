// The program in a real tmux pane: the picture shows, a key ends it with 0,
// and the pane's title is what it was (tmux takes an APC string, such as the
// kitty graphics question, for a title and keeps it). A pixel picture asked
// for goes to the terminal outside through tmux's passthrough, as a tmux
// client attached on a pseudo-terminal shows; in GNU screen through
// screen's, with the pseudo-terminal as the terminal outside. Skipped where
// tmux or screen is not installed.

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/pty.h"

namespace {

using namespace std::chrono_literals;

// Runs a shell command; its standard output.
std::string Output(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    pclose(pipe);
    return out;
}

class Tmux : public testing::Test {
  protected:
    void SetUp() override
    {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
        directory_ = support::MakeTempDir();
        socket_ = directory_ + "/socket";
    }
    void TearDown() override
    {
        if (socket_.empty()) return;
        [[maybe_unused]] const int ignored =
            std::system((TmuxCommand() + " kill-server 2>/dev/null").c_str());
        std::filesystem::remove_all(directory_);
    }

    std::string TmuxCommand() const { return "tmux -f /dev/null -S '" + socket_ + "'"; }
    std::string Run(const std::string& arguments) const
    {
        return Output(TmuxCommand() + " " + arguments + " 2>&1");
    }
    std::string Pane() const { return Run("capture-pane -p -t sinkos"); }
    std::string Title() const { return Run("display-message -p -t sinkos '#{pane_title}'"); }

    // Waits until the pane shows `text`, or with `text` empty any braille
    // dot (U+2800 to U+28FF).
    bool WaitForPane(const std::string& text) const
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string pane = Pane();
            if (!text.empty() && pane.find(text) != std::string::npos) return true;
            for (const char* lead : {"\xe2\xa0", "\xe2\xa1", "\xe2\xa2", "\xe2\xa3"}) {
                if (text.empty() && pane.find(lead) != std::string::npos) return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Starts the program in a new detached session with `environment`
    // (assignments for env) and waits for its prompt.
    void StartProgram(const std::string& environment)
    {
        const std::string program = std::string("cd '") + SINKOS_BUILD_DIR +
                                    "' && env -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=C.UTF-8 " +
                                    environment + " '" + SINKOS_BINARY +
                                    "'; echo finished-$?; sleep 60";
        ASSERT_EQ(Run("new-session -d -s sinkos -x 80 -y 24 \"" + program + "\""), "");
        ASSERT_TRUE(WaitForPane("zadej rozsahy x :")) << Pane();
    }

    std::string directory_, socket_;
};

TEST_F(Tmux, ShowsThePictureAndLeavesThePaneTitleAlone)
{
    const std::string program = std::string("cd '") + SINKOS_BUILD_DIR +
                                "' && env -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=C.UTF-8 "
                                "SINKOS_DISPLAY=auto '" +
                                SINKOS_BINARY + "'; echo finished-$?; sleep 60";
    ASSERT_EQ(Run("new-session -d -s sinkos -x 80 -y 24 \"" + program + "\""), "");
    ASSERT_TRUE(WaitForPane("zadej rozsahy x :")) << Pane();
    const std::string title = Title();
    Run("send-keys -t sinkos '0 360' Enter");
    ASSERT_TRUE(WaitForPane("")) << "no braille picture: " << Pane();
    Run("send-keys -t sinkos x");
    EXPECT_TRUE(WaitForPane("finished-0")) << Pane();
    EXPECT_EQ(Title(), title);
    EXPECT_EQ(Title().find("Gi="), std::string::npos);
}

}  // namespace

namespace {

// An explicitly asked-for pixel picture: tmux hands it, unwrapped, to the
// terminal outside when allow-passthrough is on and drops it otherwise;
// never does the pane's title change.
TEST_F(Tmux, HandsAPixelPictureOutsideThroughItsPassthrough)
{
    struct Case {
        const char* display;
        const char* passthrough;  // The pane option.
        std::string outside;      // What the terminal outside gets; "" for nothing.
    };
    const Case cases[] = {
        {"terminal:kitty", "on", "\x1b_Ga=T,f=100"},
        {"terminal:kitty", "off", ""},
        {"terminal:sixel", "on", "\x1bP0;1;0q"},
        {"terminal:iterm2", "on", "\x1b]1337;File="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.display << ", allow-passthrough " << c.passthrough);
        StartProgram(std::string("SINKOS_DISPLAY=") + c.display);
        Run(std::string("set-option -g allow-passthrough ") +
            c.passthrough);  // As the README says.
        const std::string title = Title();
        support::PtyOptions options;
        options.program = "/usr/bin/tmux";
        options.arguments = {"-f", "/dev/null", "-S", socket_, "attach", "-t", "sinkos"};
        options.env = {{"TMUX", ""}};
        support::PtySession client(options);
        ASSERT_TRUE(client.WaitForText("zadej rozsahy x :")) << support::Visible(client.Output());
        Run("send-keys -t sinkos '0 360' Enter");
        if (!c.outside.empty()) {
            EXPECT_TRUE(client.WaitForText(c.outside)) << support::Visible(client.Output());
        }
        Run("send-keys -t sinkos x");
        EXPECT_TRUE(WaitForPane("finished-0")) << Pane();
        EXPECT_EQ(Title(), title);
        if (c.outside.empty()) {
            EXPECT_EQ(client.Output().find("\x1b_G"), std::string::npos);
        }
        Run("kill-server");
        client.WaitForExit(5s);
    }
}

}  // namespace

namespace {

// `output` without its DCS, APC and OSC strings and CSI sequences: the text
// a terminal would show.
std::string TextOutsideSequences(std::string_view output)
{
    std::string text;
    for (size_t at = 0; at < output.size();) {
        if (output[at] != '\x1b' || at + 1 >= output.size()) {
            text += output[at++];
            continue;
        }
        const char kind = output[at + 1];
        if (kind == 'P' || kind == '_' || kind == ']') {
            const size_t st = output.find("\x1b\\", at + 2);
            const size_t bell = kind == ']' ? output.find('\x07', at + 2) : std::string_view::npos;
            const size_t end = std::min(st == std::string_view::npos ? output.size() : st + 2,
                                        bell == std::string_view::npos ? output.size() : bell + 1);
            at = end;
        } else if (kind == '[') {
            at += 2;
            while (at < output.size() && !(output[at] >= 0x40 && output[at] <= 0x7e)) ++at;
            ++at;
        } else {
            at += 2;
        }
    }
    return text;
}

// The longest run of base64 characters in `text`.
size_t LongestBase64Run(std::string_view text)
{
    size_t longest = 0, run = 0;
    for (const char c : text) {
        const bool base64 = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
        run = base64 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// GNU screen shows an APC string it gets as its hardstatus and the outside
// terminal's title, and picture data as text: an asked-for pixel picture
// goes out through screen's passthrough instead, and screen hands the
// terminal outside the picture's own sequences. Nothing else of it shows,
// no title changes, and a key ends it with 0.
TEST(Screen, HandsAPixelPictureOutsideThroughItsPassthrough)
{
    if (std::system("command -v screen >/dev/null 2>&1") != 0) GTEST_SKIP() << "no screen";
    struct Case {
        const char* display;
        std::string outside;  // The picture's start, as the terminal outside gets it.
        std::string end;      // Its end.
    };
    const Case cases[] = {
        {"terminal:kitty", "\x1b_Ga=T,f=100,q=2,C=1,m=1;", "\x1b_Gq=2,m=0;"},
        {"terminal:sixel", "\x1bP0;1;0q", "\x1b\\"},
        {"terminal:iterm2", "\x1b]1337;File=inline=1;", "\x07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        const std::string home = support::MakeTempDir();
        support::PtyOptions options;
        options.program = "/usr/bin/screen";
        options.arguments = {"-q", "sh", "-c",
                             "env -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=C.UTF-8 SINKOS_DISPLAY=" +
                                 std::string(c.display) + " '" + SINKOS_BINARY +
                                 "'; echo finished-$?; sleep 60"};
        options.env = {{"STY", ""}, {"TMUX", ""}, {"SCREENRC", "/dev/null"}, {"HOME", home}};
        support::PtySession session(options);
        ASSERT_TRUE(session.WaitForText("zadej rozsahy x :")) << support::Visible(session.Output());
        const size_t reply = session.Output().size();
        session.Type("0 360\r");
        EXPECT_TRUE(session.WaitForOutput(
            [&](std::string_view output) {
                const size_t start = output.find(c.outside);
                return start != std::string_view::npos &&
                       output.find(c.end, start) != std::string_view::npos;
            },
            reply))
            << support::Visible(session.Output().substr(reply, 3000));
        session.Type("x");
        EXPECT_TRUE(session.WaitForText("finished-0")) << support::Visible(session.Output());
        const std::string output = session.Output().substr(reply);
        const std::string text = TextOutsideSequences(output);
        EXPECT_LT(LongestBase64Run(text), 40u)
            << "picture data as text: " << support::Visible(text);
        for (const char* title : {"\x1b]0;", "\x1b]1;", "\x1b]2;"}) {
            const size_t at = output.find(title);
            EXPECT_EQ(at, std::string::npos)
                << "a title: " << support::Visible(output.substr(at, 40));
        }
        if (!c.outside.starts_with("\x1b_G")) {
            EXPECT_EQ(output.find("\x1b_G"), std::string::npos) << "a kitty command too";
        }
        session.SignalGroup(SIGHUP);
        session.WaitForExit(5s);
        std::filesystem::remove_all(home);
    }
}

// tmux inside GNU screen, or screen inside tmux: no passthrough reaches the
// terminal outside both, so an asked-for pixel picture does not open, and
// one line says why.
TEST(Screen, InsideTmuxTooOpensNoPixelPicture)
{
    support::PtyOptions options;
    options.env = {{"SINKOS_DISPLAY", "terminal:kitty"},
                   {"TMUX", "/tmp/tmux-0/default,1,0"},
                   {"STY", "1.pts-0.host"},
                   {"TERM", "tmux-256color"}};
    support::PtySession session(options);
    ASSERT_TRUE(session.WaitForText("zadej rozsahy x :")) << support::Visible(session.Output());
    session.Type("0 360\r");
    const std::optional<support::ExitStatus> exit = session.WaitForExit();
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 1);
    const std::string output = session.Output();
    EXPECT_NE(output.find("sinkos: cannot open graphics: SINKOS_DISPLAY asks for the terminal, "
                          "but inside both tmux and GNU screen"),
              std::string::npos)
        << support::Visible(output);
    EXPECT_EQ(output.find("\x1b_G"), std::string::npos) << "a kitty command went out";
}

}  // namespace
