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
//   DCS q ... ST, ESC _ G ... ST,          the picture itself (sixel.cpp,
//   ESC ] 1337 ; File= ... BEL             images.cpp, symbols.cpp)
// (ST is ESC backslash.) Received: the replies of replies.h, and keys, which
// stay unread; keys read with the replies are pushed back into the
// terminal's input (TIOCSTI) where the kernel allows it.
//
// Inside tmux or GNU screen no APC string goes out: both take it for a title.
// A pixel picture asked for inside tmux, which tmux does not draw itself,
// goes out through tmux's passthrough:
//   ESC P tmux ; ... ESC \                 every ESC inside doubled
// (passthrough.cpp); tmux shows it only with allow-passthrough on.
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
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "platform/graph/fit.h"
#include "platform/runtime/io.h"
#include "platform/runtime/tty.h"
#include "platform/terminal/choice.h"
#include "platform/terminal/picture.h"
#include "platform/terminal/replies.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view EnterSequence = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
constexpr std::string_view ResetColours = "\x1b[0m";
constexpr std::string_view ShowCursor = "\x1b[?25h";
constexpr std::string_view LeaveAlternateScreen = "\x1b[?1049l";
constexpr std::string_view ClearSequence = "\x1b[H\x1b[2J";
constexpr std::string_view DeleteKittyImages = "\x1b_Ga=d,d=A,q=2\x1b\\";

// A silent terminal costs the run this much once, and no more.
constexpr auto ProbeTime = std::chrono::milliseconds(100);
// A terminal that keeps talking is not listened to past this.
constexpr size_t MaxProbeBytes = 64 * 1024;
constexpr uint64_t MaxLateReplyBytes = 4096;
// The shortest reply there is, ESC [ ? 1 c: fewer bytes waiting are a key.
constexpr int MinReplyLength = 5;

// Pictures bigger than any screen are a confused terminal, and would cost
// memory for nothing.
constexpr int MaxAreaWidth = 7680;
constexpr int MaxAreaHeight = 4320;

// One name for each protocol, Symbols last.
static_assert(std::size(TerminalProtocols) == static_cast<size_t>(Protocol::Symbols) + 1);

std::optional<Protocol> ProtocolNamed(std::string_view name)
{
    for (size_t i = 0; i < std::size(TerminalProtocols); ++i) {
        if (name == TerminalProtocols[i]) return static_cast<Protocol>(i);
    }
    return std::nullopt;
}

int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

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

// What the terminal said when it was asked, and where its keys come from.
// Asked once per run: the answer does not change, and a silent terminal
// costs its waiting time only once.
struct Probe {
    TerminalGraphics graphics = TerminalGraphics::None;
    Protocol protocol = Protocol::Symbols;
    SymbolSet symbols = SymbolSet::Braille;
    ColourDepth colours = ColourDepth::Ansi16;
    CellSize cell;
    // Standard input when it is a terminal, else the controlling terminal,
    // opened here (`tty`) and kept open to the end of the run.
    int key_fd = -1;
    UniqueFd tty;
    // Keeps reading after the probe, so that replies too late for it are
    // still recognised and dropped by the key wait.
    ReplyParser parser;
    uint64_t late_bytes = 0;
    // A key was read (typed ahead of the replies, or mistaken for the start
    // of a late one): it is gone from the input, and the key wait ends at once.
    bool key_read = false;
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

// Gives key bytes read with the replies back to the terminal's input, in
// order, where the next reader (the shell) finds them. Newer kernels refuse
// this without privilege (dev.tty.legacy_tiocsti = 0): the keys are lost,
// and still end the picture at once.
void PushBack(int fd, std::string_view keys)
{
    for (const char key : keys) {
        if (ioctl(fd, TIOCSTI, &key) != 0) return;
    }
}

// Sends the questions and reads the replies until the last one is in or the
// time is up, with the terminal in non-canonical mode without echo so that
// the replies neither show nor wait for a line end.
void AskTerminal(Probe& probe)
{
    const int fd = probe.key_fd;
    tty::SaveSettings(fd);  // Every way out from here on puts them back.
    termios before;
    if (tcgetattr(fd, &before) != 0) return;
    const termios asking = tty::WithKeyMode(before, tty::KeyMode::Asking);
    if (tcsetattr(fd, TCSANOW, &asking) != 0) return;

    WriteAll(STDOUT_FILENO, ProbeQuestions(ReadTerminalEnvironment()), WhenFull::Wait);

    const Clock::time_point deadline = Clock::now() + ProbeTime;
    size_t total = 0;
    char buffer[512];
    while (!probe.parser.Complete() && total < MaxProbeBytes) {
        pollfd wait{fd, POLLIN, 0};
        const int ready = poll(&wait, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || !(wait.revents & POLLIN)) break;
        const size_t room = std::min(sizeof buffer, MaxProbeBytes - total);
        const ssize_t got = read(fd, buffer, room);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += static_cast<size_t>(got);
        probe.parser.Feed(std::string_view(buffer, static_cast<size_t>(got)));
    }
    probe.key_read = probe.parser.KeyBytes() > 0;
    // Still without echo, so that the keys given back do not show.
    PushBack(fd, probe.parser.TakeKeys());
    tcsetattr(fd, TCSANOW, &before);
}

void RunProbe(Probe& probe)
{
    const std::string_view term = Environment("TERM");
    if (!isatty(STDOUT_FILENO) || term.empty() || term == "dumb") return;
    if (isatty(STDIN_FILENO)) {
        probe.key_fd = STDIN_FILENO;
    } else {
        // Standard input is a pipe or a file: keys come from the terminal
        // itself, as a pager takes them.
        probe.tty = UniqueFd(open("/dev/tty", O_RDWR | O_CLOEXEC));
        if (!probe.tty) return;  // No key could end the picture.
        probe.key_fd = probe.tty.Get();
    }
    AskTerminal(probe);

    const TerminalAnswers& answers = probe.parser.Answers();
    probe.cell = ChooseCellSize(answers, QueryGrid());
    probe.symbols = ChooseSymbols();
    probe.colours = ChooseColourDepth(ReadTerminalEnvironment());
    probe.protocol = ChooseProtocol(answers, ReadTerminalEnvironment());
    probe.graphics =
        probe.protocol == Protocol::Symbols ? TerminalGraphics::Symbols : TerminalGraphics::Pixels;
}

Probe& TheProbe()
{
    static Probe probe;
    static bool asked = false;
    if (!asked) {
        asked = true;
        RunProbe(probe);
    }
    return probe;
}

class TerminalDisplay final : public Display {
  public:
    TerminalDisplay(Probe& probe, Protocol protocol)
        : probe_(probe),
          protocol_(protocol),
          through_tmux_(
              NeedsTmuxPassthrough(protocol, probe.parser.Answers(), ReadTerminalEnvironment()))
    {
        leave_ = protocol_ == Protocol::Kitty ? ForTerminal(DeleteKittyImages) : std::string();
        leave_ += ResetColours;
        if (probe_.parser.Answers().cursor != CursorState::Hidden) leave_ += ShowCursor;
        leave_ += LeaveAlternateScreen;
        leave_ += ClearSequence;
        tty::SaveSettings(probe_.key_fd);
        have_settings_ = tcgetattr(probe_.key_fd, &before_) == 0;
        Enter();
    }

    TerminalDisplay(const TerminalDisplay&) = delete;
    TerminalDisplay& operator=(const TerminalDisplay&) = delete;

    ~TerminalDisplay() override
    {
        WriteAll(STDOUT_FILENO, leave_, WhenFull::Wait);
        // Put the terminal back without flushing, so the key stays for the shell.
        if (have_settings_) tcsetattr(probe_.key_fd, TCSANOW, &before_);
        tty::ClearLeaveSequence();
    }

    // The device presents only a picture that changed since it last did.
    void Present(const Framebuffer& framebuffer) override { Draw(framebuffer); }

    bool KeyWaiting(const Framebuffer& framebuffer, int timeout_ms) override
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            if (probe_.key_read) return true;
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

            pollfd fds[2] = {{probe_.key_fd, POLLIN, 0}, {tty::WakeFd(), POLLIN, 0}};
            const int ready = poll(fds, 2, MillisecondsLeft(deadline));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return false;
            if (fds[1].revents & POLLIN) tty::DrainWakeFd();
            // A terminal that is gone ends the wait: no key can come.
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
            if ((fds[0].revents & POLLIN) && !OnlyLateReplies()) return true;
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
            tcsetattr(probe_.key_fd, TCSANOW, &keys);
        }
        tty::SetLeaveSequence(STDOUT_FILENO, leave_);
        WriteAll(STDOUT_FILENO, EnterSequence, WhenFull::Wait);
        grid_ = QueryGrid();
    }

    // One frame, built whole and written at once.
    void Draw(const Framebuffer& framebuffer)
    {
        std::string frame;
        if (protocol_ == Protocol::Kitty) frame += ForTerminal(DeleteKittyImages);
        frame += ClearSequence;
        // The last row stays free, so that nothing drawn scrolls the screen.
        const int rows = std::max(grid_.rows - 1, 1);
        if (protocol_ == Protocol::Symbols) {
            frame += RenderSymbols(framebuffer, probe_.symbols, grid_.columns, rows,
                                   probe_.cell.width, probe_.cell.height, probe_.colours);
        } else {
            int width = std::min(grid_.columns * probe_.cell.width, MaxAreaWidth);
            int height = std::min(rows * probe_.cell.height, MaxAreaHeight);
            const TerminalAnswers& answers = probe_.parser.Answers();
            if (protocol_ == Protocol::Sixel && answers.sixel_width > 0 &&
                answers.sixel_height > 0) {
                // A sixel image beyond the terminal's limit is not shown at all.
                width = std::min(width, answers.sixel_width);
                height = std::min(height, answers.sixel_height);
            }
            const Framebuffer fitted = FitToArea(framebuffer, width, height);
            if (protocol_ == Protocol::Sixel)
                frame += ForTerminal(EncodeSixel(fitted));
            else if (protocol_ == Protocol::Kitty)
                frame += ForTerminal(EncodeKitty(fitted));
            else
                frame += ForTerminal(EncodeIterm2(fitted));
        }
        WriteAll(STDOUT_FILENO, frame, WhenFull::Wait);
        stale_ = false;
    }

    // Picture bytes for the terminal itself: through tmux's passthrough
    // when tmux would not show them.
    std::string ForTerminal(std::string_view sequences) const
    {
        return through_tmux_ ? ThroughTmux(sequences) : std::string(sequences);
    }

    // Reads and drops the bytes waiting when they are replies that came too
    // late for the probe; false as soon as a key is waiting. A key is read
    // only when it began like a reply and so cannot be told from one unread.
    bool OnlyLateReplies()
    {
        ReplyParser& parser = probe_.parser;
        for (bool dropped = false;; dropped = true) {
            int waiting = 0;
            if (ioctl(probe_.key_fd, FIONREAD, &waiting) != 0) return false;
            if (waiting == 0) return dropped;
            if (parser.Complete() || probe_.late_bytes >= MaxLateReplyBytes) return false;
            if (!parser.InSequence() && waiting < MinReplyLength) return false;
            char byte;
            const ssize_t got = read(probe_.key_fd, &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got != 1) return false;  // EIO: the terminal hung up.
            ++probe_.late_bytes;
            const uint64_t keys = parser.KeyBytes();
            parser.Feed(byte);
            if (parser.KeyBytes() != keys) {
                PushBack(probe_.key_fd, parser.TakeKeys());
                probe_.key_read = true;
                return false;
            }
        }
    }

    Probe& probe_;
    Protocol protocol_;
    bool through_tmux_;
    std::string leave_;
    termios before_{};
    bool have_settings_ = false;
    GridSize grid_;
    bool stale_ = false;  // The screen must be drawn again: its size changed, or it was lost.
};

}  // namespace

TerminalGraphics ProbeTerminal()
{
    return TheProbe().graphics;
}

std::unique_ptr<Display> OpenTerminalDisplay(const Mode&, std::string_view protocol)
{
    std::optional<Protocol> chosen = ProtocolNamed(protocol);
    if (!protocol.empty() && !chosen) return nullptr;
    Probe& probe = TheProbe();
    if (probe.graphics == TerminalGraphics::None) return nullptr;
    return std::make_unique<TerminalDisplay>(probe, chosen.value_or(probe.protocol));
}
