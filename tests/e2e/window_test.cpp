// The picture in a desktop window: the built program under a private Xvfb,
// its window found with xdotool, read back pixel by pixel and compared with
// the snapshot, and every way the wait ends: a key in the window or in the
// terminal, the close button, the window destroyed, the server gone.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/png.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tests/support/xvfb.h"

namespace {

using namespace std::chrono_literals;
using Environment = std::vector<std::pair<std::string, std::string>>;

constexpr auto Patience = 15s;
const char* const Reply = "0 360\n";

// The program with standard output in a file, so it has no terminal, and
// standard input a pipe that stays open, so that no end of input ends the wait.
class Detached {
  public:
    Detached(const Environment& env, const std::string& directory,
             const std::string& program = SINKOS_BINARY,
             const std::string& working_directory = SINKOS_BUILD_DIR)
        : out_(directory + "/out"), err_(directory + "/err")
    {
        int input[2];
        if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(input[0], 0);
            const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(err, 2);
            unsetenv("TERM");
            for (const auto& [name, value] : env) {
                if (value.empty())
                    unsetenv(name.c_str());
                else
                    setenv(name.c_str(), value.c_str(), 1);
            }
            if (chdir(working_directory.c_str()) != 0) _exit(127);
            signal(SIGPIPE, SIG_DFL);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(input[0]);
        input_ = input[1];
    }
    ~Detached()
    {
        if (!exit_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0) close(input_);
    }
    Detached(const Detached&) = delete;
    Detached& operator=(const Detached&) = delete;

    void Type(std::string_view bytes)
    {
        ASSERT_EQ(write(input_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void EndInput()
    {
        close(input_);
        input_ = -1;
    }
    // nullopt while the program still runs after `timeout`.
    std::optional<support::ExitStatus> WaitForExit(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!exit_) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exit_ = support::ExitStatus{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                                            WIFSIGNALED(status) ? WTERMSIG(status) : 0};
            } else if (std::chrono::steady_clock::now() >= deadline) {
                break;
            } else {
                std::this_thread::sleep_for(10ms);
            }
        }
        return exit_;
    }
    std::string Out() const { return support::ReadFile(out_); }
    std::string Err() const { return support::ReadFile(err_); }

  private:
    std::string out_, err_;
    pid_t pid_ = -1;
    int input_ = -1;
    std::optional<support::ExitStatus> exit_;
};

Rgb PixelAt(const support::WindowPicture& picture, int x, int y)
{
    const size_t at = (static_cast<size_t>(y) * picture.width + x) * 3;
    return {picture.rgb.at(at), picture.rgb.at(at + 1), picture.rgb.at(at + 2)};
}

std::string Describe(const std::optional<support::ExitStatus>& exit)
{
    if (!exit) return "still running";
    return "status " + std::to_string(exit->status) + ", signal " + std::to_string(exit->signal);
}

class Window : public testing::Test {
  protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool"}) {
            if (!support::HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
        }
        if (!std::filesystem::exists(std::string(SINKOS_BUILD_DIR) + "/sinkos-window.so"))
            GTEST_SKIP() << "built without SDL2: no window module";
        directory_ = support::MakeTempDir();
        // libdbus, which SDL starts, leaves an allocation behind that
        // LeakSanitizer reports in the sanitizer build.
        support::WriteFile(directory_ + "/lsan.supp", "leak:libdbus-1.so\n");
    }
    void TearDown() override
    {
        if (!directory_.empty()) std::filesystem::remove_all(directory_);
    }

    std::unique_ptr<support::Xvfb> StartServer(int width = 1920, int height = 1080)
    {
        std::string error;
        std::unique_ptr<support::Xvfb> server = support::Xvfb::Start(width, height, &error);
        EXPECT_TRUE(server) << error;
        return server;
    }

    // What every run of the program here gets: the server, no Wayland, and
    // LeakSanitizer told about libdbus.
    Environment RunEnvironment(const support::Xvfb& server, Environment more) const
    {
        Environment env = {
            {"DISPLAY", server.Name()},
            {"WAYLAND_DISPLAY", ""},
            {"LSAN_OPTIONS", "suppressions=" + directory_ + "/lsan.supp:print_suppressions=0"}};
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }

    // The program on a pseudo-terminal, showing its picture in a window on `server`.
    support::PtyOptions OnTerminal(const support::Xvfb& server) const
    {
        support::PtyOptions options;
        options.env = RunEnvironment(server, {{"SINKOS_DISPLAY", "window"}});
        return options;
    }

    // Types the reply at the prompt; the window that opens, 0 when none comes.
    static unsigned long TypeReplyForWindow(support::PtySession& session,
                                            const support::Xvfb& server)
    {
        if (!session.WaitForText("zadej rozsahy x :")) return 0;
        session.Type("0 360\r");
        return FindWindow(server);
    }

    // The run ended by itself with status 0 and the terminal is as it was.
    static void ExpectEndedWithTerminalBack(support::PtySession& session)
    {
        const std::optional<support::ExitStatus> exit = session.WaitForExit(Patience);
        EXPECT_TRUE(exit && exit->status == 0 && exit->signal == 0) << Describe(exit);
        EXPECT_TRUE(support::SameSettings(session.Settings(), session.SettingsAtStart()))
            << support::DescribeSettings(session.Settings());
    }

    // The program's window, once it is there; 0 when none comes.
    // xdotool's search fails outright when a window it looks at goes away
    // meanwhile (the previous run's, say): ask again until the time is up.
    static unsigned long FindWindow(const support::Xvfb& server)
    {
        const auto deadline = std::chrono::steady_clock::now() + Patience;
        do {
            const std::optional<std::string> found = support::RunXClient(
                server.Name(), {"xdotool", "search", "--sync", "--name", "^sinkos$"}, Patience);
            const unsigned long window = found ? std::strtoul(found->c_str(), nullptr, 10) : 0;
            if (window != 0) return window;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return 0;
    }

    static void Xdotool(const support::Xvfb& server, std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "xdotool");
        EXPECT_TRUE(support::RunXClient(server.Name(), arguments, Patience))
            << "xdotool " << arguments[1] << " failed";
    }

    // A key press in the window that ends the wait: only the press is sent, as
    // the window is gone before a release could reach it.
    static void PressKey(const support::Xvfb& server, unsigned long window, const char* key)
    {
        Xdotool(server, {"keydown", "--window", std::to_string(window), key});
    }

    // The window's contents once the picture is in it: the window first shows
    // the background alone, then the whole picture at once.
    static std::optional<support::WindowPicture> CapturePicture(const support::Xvfb& server,
                                                                unsigned long window)
    {
        const auto deadline = std::chrono::steady_clock::now() + Patience;
        std::string error;
        while (std::chrono::steady_clock::now() < deadline) {
            std::optional<support::WindowPicture> picture =
                support::CaptureWindow(server.Name(), window, &error);
            if (!picture) break;
            for (size_t i = 3; i < picture->rgb.size(); ++i) {
                if (picture->rgb[i] != picture->rgb[i % 3]) return picture;
            }
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "no picture in the window " << error;
        return std::nullopt;
    }

    // Waits until the window shows `expected`; false when it does not in time.
    static bool WaitForPicture(const support::Xvfb& server, unsigned long window,
                               const support::WindowPicture& expected)
    {
        const auto deadline = std::chrono::steady_clock::now() + Patience;
        std::string error;
        do {
            const std::optional<support::WindowPicture> picture =
                support::CaptureWindow(server.Name(), window, &error);
            if (picture && picture->rgb == expected.rgb) return true;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    std::string directory_;
};

// Each pixel of the window is the snapshot's pixel under it, at a whole
// scale: the largest that fits the screen.
TEST_F(Window, ShowsTheFramebufferAtTheLargestWholeScaleThatFits)
{
    struct Case {
        const char* adapter;
        int screen_width, screen_height;
        int scale;
        const char* why;
    };
    const Case cases[] = {
        {"EGAVGA", 1920, 1080, 2, "640x480: the height allows 2.25"},
        {"EGAVGA", 1280, 960, 2, "fits exactly at 2"},
        {"EGAVGA", 1279, 960, 1, "one column short of 2"},
        {"CGA", 1920, 1080, 3, "640x200: the width allows 3, the height 5"},
        {"HERC", 1920, 1080, 2, "720x348: the width allows 2.67"},
        {"IBM8514", 1920, 1080, 1, "1024x768, 256 colours"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.adapter << " on " << c.screen_width << "x"
                                        << c.screen_height << ": " << c.why);
        std::unique_ptr<support::Xvfb> server = StartServer(c.screen_width, c.screen_height);
        ASSERT_TRUE(server);
        const std::string snapshot = directory_ + "/" + c.adapter + ".png";
        Detached program(RunEnvironment(*server, {{"SINKOS_DISPLAY", "window"},
                                                  {"SINKOS_ADAPTER", c.adapter},
                                                  {"SINKOS_SNAPSHOT", snapshot}}),
                         directory_);
        program.Type(Reply);
        const unsigned long window = FindWindow(*server);
        ASSERT_NE(window, 0u) << program.Err();
        const std::optional<support::WindowPicture> shown = CapturePicture(*server, window);
        ASSERT_TRUE(shown);
        PressKey(*server, window, "a");
        const std::optional<support::ExitStatus> exit = program.WaitForExit(Patience);
        ASSERT_TRUE(exit && exit->status == 0) << Describe(exit) << program.Err();

        std::string error;
        const std::optional<support::DecodedPng> png =
            support::DecodePng(support::ReadFile(snapshot), &error);
        ASSERT_TRUE(png) << error;
        ASSERT_EQ(shown->width, png->width * c.scale);
        ASSERT_EQ(shown->height, png->height * c.scale);
        int wrong = 0;
        for (int y = 0; y < shown->height; ++y) {
            for (int x = 0; x < shown->width; ++x) {
                const Rgb want = png->At(x / c.scale, y / c.scale);
                if (PixelAt(*shown, x, y) != want && ++wrong <= 3)
                    ADD_FAILURE() << "window pixel (" << x << "," << y << ")";
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Resized, the window redraws the picture at the largest whole scale that
// fits its new size, or reduced when it is smaller than the picture,
// centred on the background colour.
TEST_F(Window, RedrawsAtTheScaleThatFitsWhenResized)
{
    std::unique_ptr<support::Xvfb> server = StartServer(2000, 1500);
    ASSERT_TRUE(server);
    Detached program(RunEnvironment(*server, {{"SINKOS_DISPLAY", "window"}}), directory_);
    program.Type(Reply);
    const unsigned long window = FindWindow(*server);
    ASSERT_NE(window, 0u) << program.Err();
    const std::optional<support::WindowPicture> first = CapturePicture(*server, window);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->width, 1920);  // EGAVGA at 3, as the first test checks.
    ASSERT_EQ(first->height, 1440);
    // The whole window stays on the screen, where the server keeps its pixels.
    Xdotool(*server, {"windowmove", std::to_string(window), "0", "0"});
    struct Case {
        int width, height;  // The window's new size.
        int scale, left, top;
        const char* why;
    };
    const Case cases[] = {
        {1600, 1000, 2, 160, 20, "smaller, more than 2 times"},
        {1280, 960, 2, 0, 0, "2 times exactly"},
        {1279, 960, 1, 319, 240, "one column short of 2 times"},
        {2000, 1500, 3, 40, 30, "larger than 3 times"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ": " << c.why);
        Xdotool(*server, {"windowsize", std::to_string(window), std::to_string(c.width),
                          std::to_string(c.height)});
        // What the window must show, from the first picture's pixels.
        const auto expected = [&](int x, int y) -> Rgb {
            const int px = x - c.left, py = y - c.top;
            if (px < 0 || py < 0 || px >= 640 * c.scale || py >= 480 * c.scale) return {0, 0, 0};
            return PixelAt(*first, px / c.scale * 3, py / c.scale * 3);
        };
        int wrong = -1;
        std::optional<support::WindowPicture> shown;
        const auto deadline = std::chrono::steady_clock::now() + Patience;
        while (wrong != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            std::string error;
            shown = support::CaptureWindow(server->Name(), window, &error);
            ASSERT_TRUE(shown) << error;
            if (shown->width != c.width || shown->height != c.height) continue;
            wrong = 0;
            for (int y = 0; y < shown->height; ++y) {
                for (int x = 0; x < shown->width; ++x)
                    wrong += PixelAt(*shown, x, y) != expected(x, y);
            }
        }
        EXPECT_EQ(wrong, 0) << "window " << shown->width << "x" << shown->height;
    }

    // Smaller than the picture: reduced to 400 x 300 (the height fills the
    // window), centred, the one-pixel axes unbroken and the red dots kept.
    Xdotool(*server, {"windowsize", std::to_string(window), "500", "300"});
    const Rgb black{0, 0, 0}, red{0xAA, 0, 0};
    // What is wrong with the picture shown; "" when nothing.
    const auto wrong_in = [&](const support::WindowPicture& shown) -> std::string {
        if (shown.width != 500 || shown.height != 300) return "not resized yet";
        int red_pixels = 0;
        for (int y = 0; y < 300; ++y) {
            for (int x = 0; x < 500; ++x) {
                const Rgb pixel = PixelAt(shown, x, y);
                if ((x < 50 || x >= 450) && pixel != black) return "not centred";
                red_pixels += pixel == red;
            }
        }
        // The x axis from column 40 and row 329 of 640 x 480; the y axis at
        // column 50 from the top to row 339. Window pixel i shows the
        // picture's pixels from floor(i * 1.6) on. (Red where a cosine dot
        // falls on an axis.)
        for (int x = 25; x < 400; ++x) {
            if (PixelAt(shown, 50 + x, 206) == black)
                return "x axis broken at " + std::to_string(x);
        }
        for (int y = 0; y <= 212; ++y) {
            if (PixelAt(shown, 50 + 31, y) == black) return "y axis broken at " + std::to_string(y);
        }
        return red_pixels > 100 ? "" : "red dots lost";
    };
    std::string wrong = "nothing captured";
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    while (!wrong.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        std::string error;
        const std::optional<support::WindowPicture> shown =
            support::CaptureWindow(server->Name(), window, &error);
        ASSERT_TRUE(shown) << error;
        wrong = wrong_in(*shown);
    }
    EXPECT_EQ(wrong, "") << "in a 500 x 300 window";
    PressKey(*server, window, "a");
    const std::optional<support::ExitStatus> exit = program.WaitForExit(Patience);
    EXPECT_TRUE(exit && exit->status == 0) << Describe(exit);
}

// A key ends the wait, but a modifier pressed alone (Alt to switch windows,
// Shift before a capital) puts no key in a keyboard buffer and does not.
TEST_F(Window, AKeyInTheWindowEndsTheWaitAModifierAloneDoesNot)
{
    struct Case {
        const char* first;  // Sent first; the wait must go on after it.
        const char* key;    // Then this one ends it.
    };
    const Case cases[] = {
        {nullptr, "a"}, {nullptr, "Escape"}, {"shift", "A"}, {"ctrl", "space"}, {"alt", "Return"},
    };
    std::unique_ptr<support::Xvfb> server = StartServer();
    ASSERT_TRUE(server);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.first ? c.first : "-") << " then " << c.key);
        Detached program(RunEnvironment(*server, {{"SINKOS_DISPLAY", "window"}}), directory_);
        program.Type(Reply);
        const std::string window = std::to_string(FindWindow(*server));
        ASSERT_NE(window, "0") << program.Err();
        if (c.first) {
            Xdotool(*server, {"key", "--window", window, c.first});
            const std::optional<support::ExitStatus> early = program.WaitForExit(500ms);
            ASSERT_FALSE(early) << c.first << " alone ended the wait: " << Describe(early);
        }
        PressKey(*server, std::stoul(window), c.key);
        const std::optional<support::ExitStatus> exit = program.WaitForExit(Patience);
        EXPECT_TRUE(exit && exit->status == 0 && exit->signal == 0) << Describe(exit);
        EXPECT_EQ(program.Err(), "");
        // The program is gone before the next case looks for a window.
        ASSERT_TRUE(exit);
    }
}

// However the window goes, the run ends as after a key: status 0, nothing on
// standard error (in particular no Xlib message and no exit from Xlib).
TEST_F(Window, ClosingTheWindowEndsTheWait)
{
    struct Case {
        const char* how;
        std::function<void(const support::Xvfb&, unsigned long)> close;
    };
    const Case cases[] = {
        {"its close button (WM_DELETE_WINDOW)",
         [](const support::Xvfb& server, unsigned long window) {
             std::string error;
             EXPECT_TRUE(support::RequestClose(server.Name(), window, &error)) << error;
         }},
        {"destroyed by another client",
         [](const support::Xvfb& server, unsigned long window) {
             Xdotool(server, {"windowclose", std::to_string(window)});
         }},
        {"its connection killed (xkill)",
         [](const support::Xvfb& server, unsigned long window) {
             Xdotool(server, {"windowkill", std::to_string(window)});
         }},
    };
    std::unique_ptr<support::Xvfb> server = StartServer();
    ASSERT_TRUE(server);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Detached program(RunEnvironment(*server, {{"SINKOS_DISPLAY", "window"}}), directory_);
        program.Type(Reply);
        const unsigned long window = FindWindow(*server);
        ASSERT_NE(window, 0u) << program.Err();
        ASSERT_TRUE(CapturePicture(*server, window));
        c.close(*server, window);
        const std::optional<support::ExitStatus> exit = program.WaitForExit(Patience);
        EXPECT_TRUE(exit && exit->status == 0 && exit->signal == 0) << Describe(exit);
        EXPECT_EQ(program.Err(), "");
        ASSERT_TRUE(exit);
    }
}

// With no terminal on standard output, auto picks the window when a display
// server answers.
TEST_F(Window, AutoWithoutATerminalPicksTheWindow)
{
    std::unique_ptr<support::Xvfb> server = StartServer();
    ASSERT_TRUE(server);
    Detached program(RunEnvironment(*server, {{"SINKOS_DISPLAY", "auto"}}), directory_);
    program.Type(Reply);
    const unsigned long window = FindWindow(*server);
    ASSERT_NE(window, 0u) << program.Err();
    PressKey(*server, window, "q");
    const std::optional<support::ExitStatus> exit = program.WaitForExit(Patience);
    EXPECT_TRUE(exit && exit->status == 0) << Describe(exit);
    EXPECT_EQ(program.Out(), "zadej rozsahy x :");
}

// Without a display server a window cannot open: graphics fails with status 1,
// unless auto may fall back to the snapshot alone.
TEST_F(Window, WithoutADisplayServer)
{
    // DISPLAY names a server, but nothing listens there. Far above the numbers
    // the tests' own servers take (Xvfb -displayfd takes the lowest free one),
    // so that no parallel test starts one there meanwhile.
    std::string gone_name;
    for (int number = 900; number < 1000 && gone_name.empty(); ++number) {
        const std::string n = std::to_string(number);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + n) &&
            !std::filesystem::exists("/tmp/.X" + n + "-lock"))
            gone_name = ":" + n;
    }
    ASSERT_FALSE(gone_name.empty());
    struct Case {
        const char* display;  // DISPLAY, "" for unset.
        const char* wayland;  // WAYLAND_DISPLAY, "" for unset.
        const char* choice;   // SINKOS_DISPLAY.
        bool snapshot;
        int status;
        const char* says;  // What the one line on standard error says, for status 1.
    };
    const Case cases[] = {
        {"", "", "window", false, 1, "asks for a window, but no desktop is set"},
        {"", "", "auto", false, 1,
         "no display can show the picture: standard output is not a terminal and no desktop is "
         "set"},
        {"", "", "window", true, 1, "asks for a window"},  // The window was asked for by name.
        {"", "", "auto", true, 0, ""},  // Headless: the picture goes to the snapshot only.
        {gone_name.c_str(), "", "window", false, 1, "no desktop answers"},
        {gone_name.c_str(), "", "auto", false, 1, "no desktop answers"},
        {gone_name.c_str(), "", "auto", true, 0, ""},
        // libwayland prints its own complaint about XDG_RUNTIME_DIR (unset
        // here): it must not reach the terminal.
        {"", "wayland-0", "window", false, 1, "no desktop answers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "DISPLAY=" << c.display << " WAYLAND_DISPLAY=" << c.wayland
                     << " SINKOS_DISPLAY=" << c.choice << (c.snapshot ? " with a snapshot" : ""));
        const std::string snapshot = directory_ + "/headless.png";
        std::filesystem::remove(snapshot);
        support::RunOptions options;
        options.input = "0 360\n\n";
        options.env = {
            {"DISPLAY", c.display},
            {"WAYLAND_DISPLAY", c.wayland},
            {"XDG_RUNTIME_DIR", ""},
            {"SINKOS_DISPLAY", c.choice},
            {"SINKOS_SNAPSHOT", c.snapshot ? snapshot : ""},
            {"LSAN_OPTIONS", "suppressions=" + directory_ + "/lsan.supp:print_suppressions=0"}};
        const support::RunResult run = support::Run(options);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 0) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_TRUE(run.err.starts_with("sinkos: ") &&
                        run.err.find(c.says) != std::string::npos &&
                        run.err.find('\n') == run.err.size() - 1)
                << run.err;
        }
        EXPECT_EQ(std::filesystem::exists(snapshot), c.status == 0);
    }
}

// Input that is not a terminal gives no keys: its end after the reply leaves
// the window up until a key is pressed in it.
TEST_F(Window, TheEndOfPipedInputLeavesTheWindowUp)
{
    std::unique_ptr<support::Xvfb> server = StartServer();
    ASSERT_TRUE(server);
    Detached program(RunEnvironment(*server, {{"SINKOS_DISPLAY", "window"}}), directory_);
    program.Type(Reply);
    program.EndInput();
    const unsigned long window = FindWindow(*server);
    ASSERT_NE(window, 0u) << program.Err();
    EXPECT_FALSE(program.WaitForExit(500ms)) << "the window closed without a key";
    PressKey(*server, window, "q");
    const std::optional<support::ExitStatus> exit = program.WaitForExit(Patience);
    EXPECT_TRUE(exit && exit->status == 0) << Describe(exit);
}

// From a terminal: a key typed there ends the wait as one in the window does,
// and the terminal comes back as it was.
TEST_F(Window, AKeyInTheTerminalEndsTheWait)
{
    std::unique_ptr<support::Xvfb> server = StartServer();
    ASSERT_TRUE(server);
    support::PtySession session(OnTerminal(*server));
    ASSERT_NE(TypeReplyForWindow(session, *server), 0u) << support::Visible(session.Output());
    session.Type("x");
    ExpectEndedWithTerminalBack(session);
}

// Ctrl+Z typed at the terminal stops the program as in the terminal display,
// with the shell's settings back; after fg the window, whose pixels were lost
// meanwhile, shows the picture again and a key still ends the run.
TEST_F(Window, CtrlZAtTheTerminalSuspendsAndFgShowsTheWindowAgain)
{
    std::unique_ptr<support::Xvfb> server = StartServer();
    ASSERT_TRUE(server);
    support::PtyOptions options = OnTerminal(*server);
    options.job_control = true;
    support::PtySession session(options);
    const unsigned long window = TypeReplyForWindow(session, *server);
    ASSERT_NE(window, 0u) << support::Visible(session.Output());
    const std::optional<support::WindowPicture> before = CapturePicture(*server, window);
    ASSERT_TRUE(before);
    session.Type("\x1a");
    ASSERT_TRUE(session.WaitForSettings([&](const termios& now) {
        return session.Stopped() && support::SameSettings(now, session.SettingsAtStart());
    })) << "not stopped with the shell's settings: "
        << Describe(session.WaitForExit(0ms));
    // While stopped the window loses its pixels: moved off the screen and
    // back, it has nothing to show until the program draws it again (the
    // server keeps no copy).
    const std::optional<std::string> geometry = support::RunXClient(
        server->Name(), {"xdotool", "getwindowgeometry", "--shell", std::to_string(window)},
        Patience);
    ASSERT_TRUE(geometry);
    std::smatch place;
    ASSERT_TRUE(std::regex_search(*geometry, place, std::regex("X=(-?[0-9]+)\nY=(-?[0-9]+)")))
        << *geometry;
    Xdotool(*server, {"windowmove", std::to_string(window), "4000", "4000"});
    Xdotool(*server, {"windowmove", std::to_string(window), place[1], place[2]});
    std::string error;
    const std::optional<support::WindowPicture> lost =
        support::CaptureWindow(server->Name(), window, &error);
    ASSERT_TRUE(lost) << error;
    ASSERT_FALSE(lost->rgb == before->rgb) << "the window kept its pixels: nothing to draw again";
    session.SignalGroup(SIGCONT);
    ASSERT_TRUE(session.WaitForSettings([](const termios& now) { return !(now.c_lflag & ICANON); }))
        << "the key wait did not take the terminal back";
    EXPECT_TRUE(WaitForPicture(*server, window, *before))
        << "the window does not show the picture again";
    session.Type("x");
    ExpectEndedWithTerminalBack(session);
}

// The display server dies while the program waits: the run ends at once, with
// status 0 as when the window is closed, and the terminal is put back.
TEST_F(Window, AServerGoneMidWaitEndsTheRun)
{
    std::unique_ptr<support::Xvfb> server = StartServer();
    ASSERT_TRUE(server);
    support::PtySession session(OnTerminal(*server));
    const unsigned long window = TypeReplyForWindow(session, *server);
    ASSERT_NE(window, 0u) << support::Visible(session.Output());
    ASSERT_TRUE(CapturePicture(*server, window));
    server->Kill();
    ExpectEndedWithTerminalBack(session);
}

}  // namespace
