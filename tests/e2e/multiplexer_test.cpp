// The program in a real tmux pane: the picture shows, a key ends it with 0,
// and the pane's title is what it was (tmux takes an APC string, such as the
// kitty graphics question, for a title and keeps it). A pixel picture asked
// for goes to the terminal outside through tmux's passthrough, as a tmux
// client attached on a pseudo-terminal shows. Skipped where tmux is not
// installed.

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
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
