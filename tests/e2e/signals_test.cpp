// Signals in every phase of a run on a pseudo-terminal: while the reply is
// typed, while graphics opens (the terminal probe, which a silent terminal
// keeps open for its whole waiting time), while the picture waits for a key,
// and while the console waits for one with no picture on the terminal. Whatever comes, the
// terminal's settings afterwards are those before, the alternate screen is left and the cursor
// shown, nothing is printed but what the rules say, and the run ends as the rule for that signal
// says: 255 for the break key while typing, the signal's own death for signals from outside, and
// carrying on after a stop and continue or a resize.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/pty.h"
#include "tests/support/screen.h"

namespace {

using namespace std::chrono_literals;
using support::BrailleCharacters;
using support::EnterAlternateScreen;
using support::ExpectScreenBack;
using support::LastQuestion;
using support::LeaveAlternateScreen;
using support::LeaveSequence;
using support::Prompt;
using support::PtyOptions;
using support::PtySession;
using support::ScreenIsBack;
using support::Visible;

enum class Phase { Typing, Probe, Picture, KeyWait };

const char* Name(Phase phase)
{
    switch (phase) {
        case Phase::Typing:
            return "typing the reply";
        case Phase::Probe:
            return "opening graphics";
        case Phase::Picture:
            return "the picture waiting";
        case Phase::KeyWait:
            return "the key wait with no picture on the terminal";
    }
    return "?";
}

// The key wait's terminal settings: no line editing, no signal keys.
bool InKeyMode(const termios& settings)
{
    return !(settings.c_lflag & (ICANON | ISIG));
}

PtyOptions Options(Phase phase = Phase::Picture)
{
    PtyOptions options;
    // A terminal that answers no question: symbols, after the probe's time;
    // or no display at all, the console alone waiting for the key.
    options.env = {{"SINKOS_DISPLAY", phase == Phase::KeyWait ? "none" : "terminal:symbols"},
                   {"TMUX", ""}};
    return options;
}

// Waits until the program waits for the key that ends the run: the picture
// drawn, or the console's key mode set when there is none.
bool WaitForKeyWait(PtySession& session, Phase phase, size_t from, pid_t program = 0)
{
    const bool ready = phase == Phase::KeyWait
                           ? session.WaitForSettings(InKeyMode)
                           : session.WaitForOutput(support::SymbolFrameDrawn, from);
    return ready && session.WaitForIdle(program);
}

// Runs the program up to `phase`; the output's length there.
size_t Reach(PtySession& session, Phase phase)
{
    EXPECT_TRUE(session.WaitForText(Prompt)) << Visible(session.Output());
    if (phase == Phase::Typing) {
        session.Type("0 36");
        EXPECT_TRUE(session.WaitForText(std::string(Prompt) + "0 36"));
        return session.Output().size();
    }
    session.Type("0 360\r");
    if (phase == Phase::Probe) {
        EXPECT_TRUE(session.WaitForText(LastQuestion)) << Visible(session.Output());
        return session.Output().size();
    }
    EXPECT_TRUE(WaitForKeyWait(session, phase, 0)) << "no key wait: " << Visible(session.Output());
    return session.Output().size();
}

// The rest of a run that carries on: `rest` of the reply typed, the key
// wait reached (again, with the picture drawn again), a key. `program` as
// for WaitForIdle.
void FinishRun(PtySession& session, Phase phase, std::string_view rest, size_t from,
               pid_t program = 0)
{
    session.Type(rest);
    EXPECT_TRUE(WaitForKeyWait(session, phase, from, program))
        << "the key wait did not come (again): " << Visible(session.Output().substr(from));
    session.Type("q");
}

class Signals : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        // SIGQUIT's death would leave a core file in the build folder.
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
    }
};

TEST_F(Signals, InEveryPhaseEndAsTheirRuleSaysAndPutTheTerminalBack)
{
    enum class Event { Kill, BreakKey, Resize, StopUnattended, CloseTerminal };
    struct Expect {
        int status;         // -1: died of `signal`.
        int signal;         // 0: none.
        bool carries_on;    // The run goes on; a key then ends it with 0.
        const char* after;  // Exactly what is printed after the event, when not nullptr.
    };
    struct Case {
        Phase phase;
        Event event;
        int signal;  // For Event::Kill.
        Expect expect;
        const char* why;
    };
    const char* leave = LeaveSequence.data();
    std::vector<Case> cases;
    for (const Phase phase : {Phase::Typing, Phase::Probe, Phase::Picture, Phase::KeyWait}) {
        // The picture's screen is left before the signal takes effect; in
        // the other phases there is nothing to leave.
        const char* left = phase == Phase::Picture ? leave : "";
        // Every signal that kills restores first: the usual four, a few of
        // the rest, and a fault's signal.
        for (const int signal_number :
             {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGSEGV}) {
            cases.push_back({phase,
                             Event::Kill,
                             signal_number,
                             {-1, signal_number, false, left},
                             "a signal from outside: its own death"});
        }
        cases.push_back({phase, Event::Resize, 0, {0, 0, true, nullptr}, "a resize: carries on"});
        // No shell with job control: a stop is dropped by the kernel, and
        // the program must carry on as if continued.
        cases.push_back({phase,
                         Event::StopUnattended,
                         0,
                         {0, 0, true, nullptr},
                         "SIGTSTP in an orphaned process group: carries on"});
        cases.push_back({phase,
                         Event::CloseTerminal,
                         0,
                         {-1, SIGHUP, false, nullptr},
                         "the terminal closed under it: the hang-up's death"});
    }
    cases.push_back({Phase::Typing,
                     Event::BreakKey,
                     0,
                     {255, 0, false, "^C\r\n"},
                     "the break key while typing: ^C and 255"});
    cases.push_back({Phase::Probe,
                     Event::BreakKey,
                     0,
                     {-1, SIGINT, false, ""},
                     "the break key after the reply is a signal from outside"});
    cases.push_back({Phase::Picture,
                     Event::BreakKey,
                     0,
                     {0, 0, false, leave},
                     "the break key at the picture is a key"});
    cases.push_back({Phase::KeyWait,
                     Event::BreakKey,
                     0,
                     {0, 0, false, ""},
                     "the break key at the console's key wait is a key"});

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.phase) << ": " << c.why << " (signal "
                                        << (c.signal ? strsignal(c.signal) : "-") << ")");
        PtySession session(Options(c.phase));
        const size_t mark = Reach(session, c.phase);
        switch (c.event) {
            case Event::Kill:
                session.Signal(c.signal);
                break;
            case Event::BreakKey:
                session.Type("\x03");
                break;
            case Event::Resize:
                session.Resize({30, 100, 0, 0});
                break;
            case Event::StopUnattended:
                session.Signal(SIGTSTP);
                break;
            case Event::CloseTerminal:
                session.HangUp();
                break;
        }
        if (c.expect.carries_on)
            FinishRun(session, c.phase, c.phase == Phase::Typing ? "0\r" : "", mark);

        const std::optional<support::ExitStatus> exit = session.WaitForExit(10s);
        if (!exit) {
            ADD_FAILURE() << "still running; output after the event: "
                          << Visible(session.Output().substr(mark));
            continue;
        }
        EXPECT_EQ(exit->status, c.expect.status);
        EXPECT_EQ(exit->signal, c.expect.signal);
        if (c.event == Event::CloseTerminal) continue;  // No terminal left to look at.

        // The last bytes may reach the terminal after the program has ended.
        const size_t after_length = c.expect.after ? std::strlen(c.expect.after) : 0;
        session.WaitForOutput(
            [after_length](std::string_view output) { return output.size() >= after_length; }, mark,
            2s);
        session.WaitForOutput(ScreenIsBack, 0, 2s);
        const std::string output = session.Output();
        ExpectScreenBack(output);
        if (c.expect.after) {
            EXPECT_EQ(Visible(output.substr(mark)), Visible(c.expect.after));
        }
        if (c.phase == Phase::Probe && !c.expect.carries_on) {
            EXPECT_EQ(output.find(EnterAlternateScreen), std::string::npos)
                << "the signal came after the probe";
        }
        EXPECT_TRUE(support::SameSettings(session.Settings(), session.SettingsAtStart()))
            << "now   " << support::DescribeSettings(session.Settings()) << "\nbefore "
            << support::DescribeSettings(session.SettingsAtStart());
    }
}

// The program's process, a child of the shell at `shell`.
pid_t ChildNamed(pid_t shell, std::string_view name)
{
    DIR* proc = opendir("/proc");
    if (!proc) return -1;
    pid_t found = -1;
    while (const dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string comm = line.substr(open + 1, close - open - 1);
        const pid_t parent = std::atoi(line.c_str() + close + 4);
        if (comm == name && parent == shell) found = std::stoi(pid);
    }
    closedir(proc);
    return found;
}

// Waits until `pid` runs again in the terminal's foreground, where the shell
// puts it back on "fg": not stopped, and its process group the terminal's.
bool WaitForForeground(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos) return false;
        // After the name: state ppid pgrp session tty_nr tpgid.
        std::istringstream fields(line.substr(close + 2));
        char state = 0;
        long parent = 0, group = 0, session = 0, tty = 0, foreground = 0;
        fields >> state >> parent >> group >> session >> tty >> foreground;
        if (state != 'T' && state != 't' && group == foreground) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// A shell with job control on the terminal, as a user has one: stop
// signals take effect only for a process group that a shell looks after.
class UnderAShell : public Signals {
  protected:
    UnderAShell() : session_(ShellOptions()) {}

    static PtyOptions ShellOptions()
    {
        PtyOptions options = Options();
        options.program = "/bin/bash";
        options.arguments = {"--norc", "--noprofile", "-i"};
        options.env.push_back({"PS1", "READY> "});
        options.env.push_back({"PROMPT_COMMAND", ""});
        options.env.push_back({"HISTFILE", "/dev/null"});
        options.env.push_back({"INPUTRC", "/dev/null"});
        return options;
    }

    // Types `command` and waits for the shell to print `pattern` and then
    // its next prompt; the pattern's first group.
    std::string Command(const std::string& command, const std::string& pattern)
    {
        const size_t from = session_.Output().size();
        // The key that ended a picture stays for the shell: Ctrl+U clears it.
        session_.Type("\x15" + command + "\r");
        const std::regex printed(pattern + "[\\s\\S]*READY> ");
        std::smatch match;
        std::string output;
        const bool done = session_.WaitForOutput(
            [&](std::string_view text) {
                output = std::string(text);
                return std::regex_search(output, match, printed);
            },
            from);
        EXPECT_TRUE(done) << command << ": " << Visible(session_.Output().substr(from));
        return done ? match[1].str() : std::string();
    }

    // The terminal's settings as `stty -g` prints them.
    std::string Settings() { return Command("stty -g", "([0-9a-f]+(:[0-9a-f]+){10,})\r\n"); }

    PtySession session_;
};

// The stop key, as the user presses it, where the program leaves it to the
// terminal (typing the reply, and the picture, as a full-screen program
// does); SIGTSTP from outside in the other phases, and in the picture too.
TEST_F(UnderAShell, AStopAndContinueInEveryPhaseCarriesOn)
{
    ASSERT_TRUE(session_.WaitForText("READY> ")) << Visible(session_.Output());
    struct Case {
        Phase phase;
        bool stop_key;
    };
    const Case cases[] = {{Phase::Typing, true},
                          {Phase::Probe, false},
                          {Phase::Picture, false},
                          {Phase::Picture, true},
                          {Phase::KeyWait, false}};
    for (const auto& [phase, stop_key] : cases) {
        SCOPED_TRACE(testing::Message() << Name(phase) << (stop_key ? ", Ctrl+Z" : ", SIGTSTP"));
        const std::string settings_before = Settings();
        ASSERT_FALSE(settings_before.empty());

        size_t mark = session_.Output().size();
        session_.Type(std::string(phase == Phase::KeyWait ? "SINKOS_DISPLAY=none " : "") +
                      SINKOS_BINARY + "\r");
        ASSERT_TRUE(session_.WaitForOutput(
            [](std::string_view output) { return output.find(Prompt) != std::string_view::npos; },
            mark));
        const pid_t program = ChildNamed(session_.Pid(), "sinkos");
        ASSERT_GT(program, 0);
        if (phase == Phase::Typing) {
            // Nothing typed yet, or the shell would get it.
            mark = session_.Output().size();
            session_.Type("\x1a");
        } else {
            session_.Type("0 360\r");
            if (phase == Phase::Probe) {
                ASSERT_TRUE(session_.WaitForOutput(
                    [](std::string_view output) {
                        return output.find(LastQuestion) != std::string_view::npos;
                    },
                    mark));
            } else {
                ASSERT_TRUE(WaitForKeyWait(session_, phase, mark, program));
            }
            mark = session_.Output().size();
            if (stop_key)
                session_.Type("\x1a");
            else
                kill(program, SIGTSTP);
        }
        ASSERT_TRUE(session_.WaitForOutput(
            [](std::string_view output) {
                const size_t stopped = output.find("Stopped");
                return stopped != std::string_view::npos &&
                       output.find("READY> ", stopped) != std::string_view::npos;
            },
            mark))
            << Visible(session_.Output().substr(mark));
        const std::string at_stop = session_.Output();
        ExpectScreenBack(at_stop);
        if (phase == Phase::Picture) {
            EXPECT_EQ(Visible(at_stop.substr(mark, LeaveSequence.size())), Visible(LeaveSequence))
                << "the picture's screen was not left first";
        }
        if (phase == Phase::Probe) {
            EXPECT_EQ(at_stop.find(EnterAlternateScreen, mark), std::string::npos)
                << "the stop came after the probe";
        }

        mark = session_.Output().size();
        session_.Type("fg\r");
        // Keys typed while the shell still has the terminal would be the shell's.
        ASSERT_TRUE(WaitForForeground(program));
        FinishRun(session_, phase, phase == Phase::Typing ? "0 360\r" : "", mark, program);
        const bool pictured = phase != Phase::KeyWait;
        ASSERT_TRUE(session_.WaitForOutput(
            [pictured](std::string_view output) {
                const size_t left = pictured ? output.rfind(LeaveAlternateScreen) : 0;
                return left != std::string_view::npos &&
                       output.find("READY> ", left) != std::string_view::npos;
            },
            mark))
            << Visible(session_.Output().substr(mark));
        EXPECT_EQ(Command("echo rc=$?", "rc=([0-9]+)\r\n"), "0");
        ExpectScreenBack(session_.Output());
        EXPECT_EQ(Settings(), settings_before);
    }
    session_.Type("exit\r");
    EXPECT_TRUE(session_.WaitForExit(10s));
}

}  // namespace
