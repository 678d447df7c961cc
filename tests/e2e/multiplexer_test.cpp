// The program in a real tmux pane: the picture shows, a key ends it with 0,
// and the pane's title is what it was (tmux takes an APC string, such as the
// kitty graphics question, for a title and keeps it). Skipped where tmux is
// not installed.

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/process.h"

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
