// The window display on the program's side: loads the window module beside
// the binary, only when a window is chosen or asked about, fits the picture
// to the window (the module shows it as it is handed), and waits for keys
// from the window and the terminal together.
//
// The module is looked for beside the binary's real path (/proc/self/exe),
// as the build leaves it, then in ../lib/sinkos from there, as an installed
// copy has it, and nowhere else (not the current directory, not
// LD_LIBRARY_PATH): a path with a slash makes dlopen take it as it stands. A
// copy that does not load, or is of another version, is passed over for the
// next place. The one taken stays loaded until the process ends.
//
// The libraries behind the module (SDL, Xlib, libwayland-client, libdecor)
// print messages of their own on standard error, such as libwayland's
// "error: XDG_RUNTIME_DIR is invalid or not set in the environment." Every
// call into the module runs with standard error on /dev/null, so none of them
// reaches the terminal; the program's own line says what failed.

#include "platform/window/window_display.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graph/fit.h"
#include "platform/runtime/console.h"
#include "platform/runtime/io.h"
#include "platform/runtime/tty.h"
#include "platform/window/window_module.h"

namespace {

// Without a descriptor to poll for the window's events, the longest one wait
// for them may block before the terminal's keys and the wake-up pipe are
// looked at again.
constexpr int SliceMs = 16;

// Below a quarter the picture's one-pixel lines run into each other: the
// user cannot make the window smaller.
constexpr int SmallestReduction = 4;

// Standard error on /dev/null while it lives.
class QuietStandardError {
  public:
    QuietStandardError() : saved_(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1))
    {
        const UniqueFd null(open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (saved_ && null) dup2(null.Get(), STDERR_FILENO);
    }
    ~QuietStandardError()
    {
        if (saved_) dup2(saved_.Get(), STDERR_FILENO);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

  private:
    UniqueFd saved_;
};

struct LibraryCloser {
    void operator()(void* library) const { dlclose(library); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

// The table of the module at `path`, which exists; why not when it does not
// load, has no entry or is of another version. A module taken stays loaded
// until the process ends; one passed over is unloaded.
Result<const SinkosWindowApi*> LoadModuleAt(const std::string& path)
{
    Library library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!library) {
        // The loader's own words, without the path it starts them with.
        const char* error = dlerror();
        std::string_view reason = error ? error : "no reason given";
        if (reason.starts_with(path + ": ")) reason.remove_prefix(path.size() + 2);
        return Failure{path + " does not load (" + std::string(reason) + ")"};
    }
    const auto entry =
        reinterpret_cast<SinkosWindowEntryFunction>(dlsym(library.get(), SINKOS_WINDOW_ENTRY));
    if (!entry) return Failure{path + " has no " SINKOS_WINDOW_ENTRY};
    const SinkosWindowApi* table = entry();
    if (!table) return Failure{path + " gives no table"};
    if (table->version != SINKOS_WINDOW_API_VERSION) {
        return Failure{path + " is of interface version " + std::to_string(table->version) +
                       ", not " + std::to_string(SINKOS_WINDOW_API_VERSION)};
    }
    library.release();
    return table;
}

// The first module of the two places that loads at the program's version.
// One that does not is passed over for the next place; only when none loads
// is the reason given, naming each that was there.
Result<const SinkosWindowApi*> LoadModule()
{
    const std::string directory = BinaryDirectory();
    if (directory.empty()) return Failure{"the binary's own path cannot be read"};
    std::string reasons;
    for (const std::string& path :
         {directory + SINKOS_WINDOW_MODULE,
          FromBinaryDirectory(SINKOS_MODULE_FROM_BINARY "/" SINKOS_WINDOW_MODULE)}) {
        if (access(path.c_str(), F_OK) != 0) continue;
        Result<const SinkosWindowApi*> module = LoadModuleAt(path);
        if (module) return module;
        reasons += (reasons.empty() ? "" : "; ") + module.Why();
    }
    if (reasons.empty()) {
        return Failure{"the window module " SINKOS_WINDOW_MODULE
                       " is neither beside the binary nor in " SINKOS_MODULE_FROM_BINARY
                       " from there"};
    }
    return Failure{"no window module loads: " + reasons};
}

// The module's table, or why there is none: loaded at the first call, never
// unloaded.
const Result<const SinkosWindowApi*>& Module()
{
    static const Result<const SinkosWindowApi*> module = [] {
        const QuietStandardError quiet;
        return LoadModule();
    }();
    return module;
}

bool DesktopNamed()
{
    return !Environment("DISPLAY").empty() || !Environment("WAYLAND_DISPLAY").empty();
}

bool Readable(int fd)
{
    if (fd < 0) return false;
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN);
}

class WindowDisplay final : public Display {
  public:
    WindowDisplay(const SinkosWindowApi& api, SinkosWindow* window)
        : api_(api),
          window_(window),
          terminal_keys_(isatty(STDIN_FILENO) == 1),
          events_(EventFd(api, window))
    {
    }
    WindowDisplay(const WindowDisplay&) = delete;
    WindowDisplay& operator=(const WindowDisplay&) = delete;
    ~WindowDisplay() override
    {
        const QuietStandardError quiet;
        api_.close(window_);
    }

    // The picture fitted to the window's inside as it is now.
    void Present(const Framebuffer& framebuffer) override
    {
        const QuietStandardError quiet;
        int width = 0, height = 0;
        api_.size(window_, &width, &height);
        const Framebuffer fitted = FitToArea(framebuffer, width, height);
        // The module takes one colour index a byte.
        const size_t row = static_cast<size_t>(fitted.Width());
        std::vector<uint8_t> pixels(row * static_cast<size_t>(fitted.Height()));
        for (int y = 0; y < fitted.Height(); ++y)
            UnpackRow(fitted, y, pixels.data() + static_cast<size_t>(y) * row);
        api_.present(window_, pixels.data(), fitted.Width(), fitted.Height());
    }

    // A key in the terminal or in the window ends the wait, and so do a
    // closed window and a display server that went away. A signal's wake-up
    // ends it early without a key, so the caller sees the signal's flags.
    // Input that is not a terminal has no keys to give: its end (or the rest
    // of a piped reply) must not close the window at once.
    bool KeyWaiting(const Framebuffer& framebuffer, int timeout_ms) override
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            // The terminal's Ctrl+Z stops the program as in the terminal
            // display; after fg the window is drawn again.
            if (terminal_keys_ && ConsoleKeyWaiting(0, SuspendKey::Suspends)) return true;
            if (tty::TakeContinued()) Present(framebuffer);
            if (Readable(tty::WakeFd())) {
                tty::DrainWakeFd();
                return false;
            }
            const int wait = MillisecondsLeft(deadline);
            if (events_ < 0) {
                const int slice = std::min(wait, SliceMs);
                if (WaitEvent(framebuffer, slice) != SinkosWindowNothing) return true;
                if (slice == 0) return false;
                continue;
            }
            // Everything already read from the server is handled first, so
            // that the poll sees only what is still to come.
            if (WaitEvent(framebuffer, 0) != SinkosWindowNothing) return true;
            if (wait == 0) return false;
            pollfd watched[] = {{events_, POLLIN, 0},
                                {tty::WakeFd(), POLLIN, 0},
                                {terminal_keys_ ? STDIN_FILENO : -1, POLLIN, 0}};
            if (poll(watched, 3, wait) > 0 && (watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)))
                events_ = -1;  // The connection broke: let the window's own wait find out.
        }
    }

  private:
    static int EventFd(const SinkosWindowApi& api, SinkosWindow* window)
    {
        const QuietStandardError quiet;
        return api.event_fd(window);
    }
    // A resize is answered here with the picture fitted anew; only the
    // events that end the wait are returned.
    int WaitEvent(const Framebuffer& framebuffer, int timeout_ms)
    {
        int event;
        {
            const QuietStandardError quiet;
            event = api_.wait_event(window_, timeout_ms);
        }
        if (event != SinkosWindowResized) return event;
        Present(framebuffer);
        return SinkosWindowNothing;
    }

    const SinkosWindowApi& api_;
    SinkosWindow* window_;
    const bool terminal_keys_;  // Standard input is a terminal, whose keys count too.
    int events_;                // The window's event descriptor, or -1.
};

// Without DISPLAY or WAYLAND_DISPLAY no server can answer: the module is not
// even loaded. The module remembers the server's answer itself.
Result<> Connect()
{
    if (!DesktopNamed())
        return Failure{"no desktop is set (DISPLAY and WAYLAND_DISPLAY are empty)"};
    const Result<const SinkosWindowApi*>& module = Module();
    if (!module) return module.Error();
    const SinkosWindowApi* api = *module;
    const QuietStandardError quiet;
    if (api->connect() == 1) return {};
    return Failure{"no desktop answers (DISPLAY=\"" + std::string(Environment("DISPLAY")) +
                   "\", WAYLAND_DISPLAY=\"" + std::string(Environment("WAYLAND_DISPLAY")) + "\")"};
}

}  // namespace

Result<> WindowAvailable()
{
    return Connect();
}

Result<std::unique_ptr<Display>> OpenWindowDisplay(const Mode& mode)
{
    if (const Result<> connected = Connect(); !connected) return connected.Error();
    uint8_t palette[3 * 256];
    for (size_t i = 0; i < mode.palette.size(); ++i) {
        palette[3 * i] = mode.palette[i].r;
        palette[3 * i + 1] = mode.palette[i].g;
        palette[3 * i + 2] = mode.palette[i].b;
    }
    const SinkosWindowApi& api = **Module();
    SinkosWindow* window = nullptr;
    {
        const QuietStandardError quiet;
        // The largest whole scale that fits the desktop, or reduced to fit
        // one smaller than the picture.
        int width = 0, height = 0;
        PictureSize size{mode.width, mode.height};
        if (api.usable_area(nullptr, &width, &height) == 1)
            size = FittedSize(mode.width, mode.height, width, height);
        window = api.open(size.width, size.height, std::max(1, mode.width / SmallestReduction),
                          std::max(1, mode.height / SmallestReduction), palette);
        // A window manager's frame is known only once the window is shown:
        // step down when the framed window would overflow the usable area.
        if (window && size.width > mode.width && api.usable_area(window, &width, &height) == 1) {
            const PictureSize framed = FittedSize(mode.width, mode.height, width, height);
            if (framed.width < size.width) {
                const bool whole = framed.width >= mode.width && framed.height >= mode.height;
                api.resize(window, whole ? framed.width : mode.width,
                           whole ? framed.height : mode.height);
            }
        }
    }
    if (!window) return Failure{"the desktop did not open a window"};
    return std::unique_ptr<Display>(std::make_unique<WindowDisplay>(api, window));
}
