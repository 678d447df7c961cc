// The picture on the terminal the program runs in: pixels through the
// terminal's own image protocol (sixel, kitty, iTerm2) where it has one,
// text symbols everywhere else (braille, half blocks or ASCII, as the
// terminal's character set allows), in the picture's own colours where the
// terminal has 24-bit colour, else in the 16 ANSI colours.
//
// Sent to the terminal (standard output):
//   the questions of replies.h             once, when graphics first opens
//   ESC [ ? 1049 h    ESC [ ? 1049 l       enter / leave the alternate screen;
//                                          the cursor is saved and put back with it
//   ESC [ ? 25 l      ESC [ ? 25 h         hide / show the cursor (shown on the way
//                                          out unless the terminal said it was hidden)
//   ESC [ H ESC [ 2 J                      cursor top left, screen cleared; also
//                                          after leaving, for terminals (and
//                                          multiplexers) without an alternate screen
//   ESC [ 0 m                              colours back to the terminal's own
//   ESC _ G a=d,d=A,q=2 ST                 kitty: delete every image, reply nothing
//   DCS q ... ST, ESC _ G ... ST,          the picture itself, in the protocol's
//   ESC ] 1337 ; File= ... BEL             own file (protocol.h lists them)
// (ST is ESC backslash.) Received: the replies and reports of replies.h,
// and keys. While the picture waits, every report is read and dropped (a
// late answer, kitty's acknowledgements, a colour report), so none ends the
// picture or reaches the shell. A key ends the wait at once and is left for
// the shell: unread where it can be told from a report unread (fewer than
// five bytes waiting outside a report: no report is shorter), else read a
// byte at a time with the reports and given back to the terminal's input
// (TIOCSTI), in order, without echo. Where the kernel refuses that (Linux
// 6.2 on, dev.tty.legacy_tiocsti = 0) such a key (a function key, a paste,
// keys typed ahead of the replies) is lost, and still ends the picture.
//
// Inside tmux or GNU screen no APC string goes out as it is: both take it
// for a title. A pixel picture asked for there, which the multiplexer does
// not draw itself, goes out through its passthrough (passthrough.cpp):
//   ESC P tmux ; ... ESC \                 tmux: every ESC inside doubled; shown
//                                          only with allow-passthrough on
//   ESC P ... ESC \                        GNU screen: in pieces of at most 512 bytes
// The Linux console is asked neither the kitty question nor DECRQM nor
// XTSMGRAPHICS, which it would partly print. A sixel picture stays within the
// largest image the terminal says it shows.
//
// Environment read here: TERM, TMUX, STY, TERM_PROGRAM, LC_TERMINAL, COLORTERM, and the
// locale's (LC_ALL, LC_CTYPE, LANG) for the character set.

#include "platform/terminal/terminal_display.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <string>
#include <string_view>
#include <utility>

#include "platform/runtime/tty.h"
#include "platform/terminal/picture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view EnterSequence = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
constexpr std::string_view ResetColours = "\x1b[0m";
constexpr std::string_view ShowCursor = "\x1b[?25h";
constexpr std::string_view LeaveAlternateScreen = "\x1b[?1049l";
constexpr std::string_view ClearSequence = "\x1b[H\x1b[2J";

GridSize QueryGrid()
{
    GridSize grid;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        grid.rows = size.ws_row;
        grid.columns = size.ws_col;
        grid.pixel_width = size.ws_xpixel;
        grid.pixel_height = size.ws_ypixel;
    }
    return grid;
}

// The terminal itself: pictures and questions to standard output, replies
// and keys from `key_fd`, a signal's wake-up beside them.
class FdLink final : public TerminalLink {
  public:
    explicit FdLink(int key_fd) : key_fd_(key_fd) {}

    void Write(std::string_view bytes) override { WriteAll(STDOUT_FILENO, bytes, WhenFull::Wait); }

    Ready Wait(int timeout_ms) override
    {
        pollfd fds[2] = {{key_fd_, POLLIN, 0}, {tty::WakeFd(), POLLIN, 0}};
        const int ready = poll(fds, 2, timeout_ms);
        if (ready < 0 && errno == EINTR) return Ready::Woken;
        if (ready <= 0) return Ready::Timeout;
        if (fds[1].revents & POLLIN) {
            tty::DrainWakeFd();
            if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return Ready::Woken;
        }
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return Ready::Gone;
        return Ready::Input;
    }

    size_t Waiting() override
    {
        int waiting = 0;
        if (ioctl(key_fd_, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
        return static_cast<size_t>(waiting);
    }

    size_t Read(char* buffer, size_t size) override
    {
        for (;;) {
            const ssize_t got = read(key_fd_, buffer, size);
            if (got < 0 && errno == EINTR) continue;
            return got > 0 ? static_cast<size_t>(got) : 0;  // EIO: the terminal hung up.
        }
    }

    // Newer kernels refuse this without privilege (dev.tty.legacy_tiocsti =
    // 0): the keys are lost, and still end the picture at once.
    void GiveBack(std::string_view keys) override
    {
        for (const char key : keys) {
            if (ioctl(key_fd_, TIOCSTI, &key) != 0) return;
        }
    }

  private:
    int key_fd_;
};

TerminalEnvironment ReadTerminalEnvironment()
{
    return {Environment("TERM"),         Environment("TMUX"),        Environment("STY"),
            Environment("TERM_PROGRAM"), Environment("LC_TERMINAL"), Environment("COLORTERM")};
}

bool NamesUtf8(std::string_view name)
{
    std::string folded;
    for (const char c : name) {
        if (c != '-') folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded.find("utf8") != std::string::npos;
}

// The character set of the locale the environment names. The program's
// own locale stays "C" (the number reader relies on it): the environment's
// is set only to ask for its codeset.
bool LocaleIsUtf8()
{
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string previous = current ? current : "C";
    if (std::setlocale(LC_CTYPE, "")) {
        const bool utf8 = NamesUtf8(nl_langinfo(CODESET));
        std::setlocale(LC_CTYPE, previous.c_str());
        return utf8;
    }
    // The locale is not installed here (as over ssh from another machine):
    // its name still tells the terminal's character set.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const std::string_view name = Environment(variable);
        if (!name.empty()) return NamesUtf8(name);
    }
    return false;
}

// Braille needs UTF-8 and a font with it; the Linux console's fonts have
// the half blocks only.
SymbolSet ChooseSymbols()
{
    if (!LocaleIsUtf8()) return SymbolSet::Ascii;
    if (Environment("TERM") == "linux") return SymbolSet::HalfBlocks;
    return SymbolSet::Braille;
}

// Sends the questions and reads the replies, with the terminal in
// non-canonical mode without echo so that the replies neither show nor wait
// for a line end, and the keys given back do not show.
void AskTerminal(ProbedTerminal& terminal, const TerminalEnvironment& environment)
{
    const int fd = terminal.key_fd;
    tty::SaveSettings(fd);  // Every way out from here on puts them back.
    termios before;
    if (tcgetattr(fd, &before) != 0) return;
    const termios asking = tty::WithKeyMode(before, tty::KeyMode::Asking);
    if (tcsetattr(fd, TCSANOW, &asking) != 0) return;
    FdLink link(fd);
    terminal.probe.Ask(link, ProbeQuestions(environment));
    tcsetattr(fd, TCSANOW, &before);
}

class TerminalDisplay final : public Display {
  public:
    TerminalDisplay(ProbedTerminal terminal, Protocol protocol, Passthrough passthrough)
        : terminal_(std::move(terminal)),
          link_(terminal_.key_fd),
          protocol_(ProtocolRow(protocol)),
          passthrough_(passthrough)
    {
        leave_ = ForTerminal(protocol_.take_away);
        leave_ += ResetColours;
        if (terminal_.probe.Answers().cursor != CursorState::Hidden) leave_ += ShowCursor;
        leave_ += LeaveAlternateScreen;
        leave_ += ClearSequence;
        tty::SaveSettings(terminal_.key_fd);
        have_settings_ = tcgetattr(terminal_.key_fd, &before_) == 0;
        Enter();
    }

    TerminalDisplay(const TerminalDisplay&) = delete;
    TerminalDisplay& operator=(const TerminalDisplay&) = delete;

    ~TerminalDisplay() override
    {
        link_.Write(leave_);
        // Put the terminal back without flushing, so the key stays for the shell.
        if (have_settings_) tcsetattr(terminal_.key_fd, TCSANOW, &before_);
        tty::ClearLeaveSequence();
    }

    // The device presents only a picture that changed since it last did.
    void Present(const Framebuffer& framebuffer) override { Draw(framebuffer); }

    bool KeyWaiting(const Framebuffer& framebuffer, int timeout_ms) override
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            if (terminal_.probe.KeyRead()) return true;
            if (tty::TakeContinued()) {
                // The stop put the terminal back for the shell.
                Enter();
                stale_ = true;
            }
            if (tty::TakeResized()) {
                grid_ = QueryGrid();
                stale_ = true;
            }
            if (stale_) Draw(framebuffer);
            switch (link_.Wait(MillisecondsLeft(deadline))) {
                case TerminalLink::Ready::Woken:
                    continue;
                case TerminalLink::Ready::Timeout:
                    return false;
                case TerminalLink::Ready::Gone:
                    return true;  // No key can come.
                case TerminalLink::Ready::Input:
                    if (terminal_.probe.KeyWaiting(link_)) return true;
                    continue;
            }
        }
    }

  private:
    // Raw enough for keys: no line editing, no echo, and the break and quit
    // keys arrive as keys. The suspend key still stops the program, as in
    // any full-screen program (the stop handler puts the text screen back),
    // without flushing what was typed ahead. Then the picture's own screen.
    void Enter()
    {
        if (have_settings_) {
            const termios keys = tty::WithKeyMode(before_, tty::KeyMode::Picture);
            tcsetattr(terminal_.key_fd, TCSANOW, &keys);
        }
        tty::SetLeaveSequence(STDOUT_FILENO, leave_);
        link_.Write(EnterSequence);
        grid_ = QueryGrid();
    }

    // One frame, built whole and written at once.
    void Draw(const Framebuffer& framebuffer)
    {
        std::string frame = ForTerminal(protocol_.take_away);
        frame += ClearSequence;
        const TerminalAnswers& answers = terminal_.probe.Answers();
        PictureArea area;
        area.columns = grid_.columns;
        // The last row stays free, so that nothing drawn scrolls the screen.
        area.rows = std::max(grid_.rows - 1, 1);
        area.cell_width = terminal_.cell.width;
        area.cell_height = terminal_.cell.height;
        area.sixel_width = answers.sixel_width;
        area.sixel_height = answers.sixel_height;
        area.symbols = terminal_.symbols;
        area.colours = terminal_.colours;
        frame += ForTerminal(protocol_.draw(framebuffer, area));
        link_.Write(frame);
        stale_ = false;
    }

    // Picture bytes for the terminal itself: through a multiplexer's
    // passthrough when the multiplexer would not show them (never the symbols).
    std::string ForTerminal(std::string_view sequences) const
    {
        switch (passthrough_) {
            case Passthrough::Tmux:
                return ThroughTmux(sequences);
            case Passthrough::Screen:
                return ThroughScreen(sequences);
            case Passthrough::None:
                break;
        }
        return std::string(sequences);
    }

    ProbedTerminal terminal_;
    FdLink link_;
    const PictureProtocol& protocol_;
    Passthrough passthrough_;
    std::string leave_;
    termios before_{};
    bool have_settings_ = false;
    GridSize grid_;
    bool stale_ = false;  // The screen must be drawn again: its size changed, or it was lost.
};

}  // namespace

ProbedTerminal::~ProbedTerminal()
{
    if (tty) tty::ForgetSettings(tty.Get());
}

Result<ProbedTerminal> ProbeTerminal()
{
    if (!isatty(STDOUT_FILENO)) return Failure{"standard output is not a terminal"};
    const std::string_view term = Environment("TERM");
    if (term.empty()) return Failure{"TERM is not set"};
    if (term == "dumb") return Failure{"the terminal (TERM=dumb) shows no graphics"};
    ProbedTerminal terminal;
    if (isatty(STDIN_FILENO)) {
        terminal.key_fd = STDIN_FILENO;
    } else {
        // Standard input is a pipe or a file: keys come from the terminal
        // itself, as a pager takes them.
        terminal.tty = UniqueFd(open("/dev/tty", O_RDWR | O_CLOEXEC));
        if (!terminal.tty)
            return Failure{"there is no controlling terminal to read the picture's key from"};
        terminal.key_fd = terminal.tty.Get();
    }
    const TerminalEnvironment environment = ReadTerminalEnvironment();
    AskTerminal(terminal, environment);
    const TerminalAnswers& answers = terminal.probe.Answers();
    terminal.cell = ChooseCellSize(answers, QueryGrid());
    terminal.symbols = ChooseSymbols();
    terminal.colours = ChooseColourDepth(environment);
    terminal.best = ChooseProtocol(answers, environment);
    return terminal;
}

Result<std::unique_ptr<Display>> OpenTerminalDisplay(ProbedTerminal terminal,
                                                     std::optional<Protocol> protocol)
{
    const Protocol chosen = protocol.value_or(terminal.best);
    const Result<Passthrough> passthrough =
        ChoosePassthrough(chosen, terminal.probe.Answers(), ReadTerminalEnvironment());
    if (!passthrough) return passthrough.Error();
    return std::unique_ptr<Display>(
        std::make_unique<TerminalDisplay>(std::move(terminal), chosen, *passthrough));
}
