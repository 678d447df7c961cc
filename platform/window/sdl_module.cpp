// The window module: the picture in a desktop window through SDL2. Built as
// sinkos-window.so and loaded by the program only when a window is chosen
// (platform/window/window_display.cpp); window_module.h is the contract.
//
// What it relies on outside itself:
//   - SDL2 draws through the window surface (SDL_GetWindowSurface) with
//     framebuffer acceleration off, so X11 gets plain XShm images and no GL
//     driver is loaded. The picture it is handed, already fitted to the
//     window by the program, is an 8-bit indexed surface with the mode's
//     palette, blitted onto it 1:1: SDL converts palette entries exactly.
//   - SDL_HINT_NO_SIGNAL_HANDLERS keeps SDL away from SIGINT and SIGTERM, which
//     the program's own handlers restore the terminal on. The video driver is
//     limited to x11 and wayland (as DISPLAY and WAYLAND_DISPLAY say), so SDL
//     never falls back to a driver that takes over the console (kmsdrm).
//   - Xlib's own handlers call exit() on a broken connection and on a failed
//     request. The module installs its own before SDL connects (SDL then
//     chains to them and puts them back when it shuts down): a broken
//     connection is marked lost through a per-display exit handler that
//     returns (XSetIOErrorExitHandler, libX11 1.7 and later), so the wait
//     ends and the program shuts down on its own path; a request that fails
//     because our window is gone (destroyed by another client, or requests
//     SDL sends after destroying it) is ignored. Any other X error still goes
//     to Xlib's handler. These calls are looked up at run time, so the module
//     still loads and shows its window with a libX11 older than 1.7, but
//     installs none of its handlers there (the FIXME in WatchConnections).
//   - SDL keeps a second X connection of its own; once the server is gone
//     SDL is left as it is (closing that connection would reach Xlib's exit).
//   - Wayland reports a lost compositor through SDL's own event loop; that
//     path is not exercised here.

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/window/window_module.h"

namespace {

struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// Whether SDL's video subsystem is initialised by us, and whether that worked.
enum class Connection { Untried, Up, Failed };
Connection Connected = Connection::Untried;
// Set by Xlib when the window's display server went away. Module-wide, as the
// connection is: Xlib may report it while the window is being destroyed.
bool ConnectionLost = false;
// The window's own X11 window, and whether another client destroyed it (as
// `xdotool windowclose` or a crashed window manager may): a closed window.
::Window WatchedWindow = 0;
bool WindowGone = false;

// Xlib's handlers for a broken connection, from the libX11 that SDL loaded.
// The handle stays open, so the library (and the previous handler in it)
// outlives SDL's own unloading of it.
struct XlibHooks {
    using IOErrorHandler = int (*)(Display*);
    using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler);
    using SetIOErrorExitHandler = void (*)(Display*, XIOErrorExitHandler, void*);
    using ErrorHandler = int (*)(Display*, XErrorEvent*);
    using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
    SetIOErrorHandler set_handler = nullptr;
    SetIOErrorExitHandler set_exit_handler = nullptr;
    SetErrorHandler set_error_handler = nullptr;
    IOErrorHandler previous = nullptr;
    ErrorHandler previous_error = nullptr;
    bool installed = false;
};
XlibHooks Xlib;

// Xlib calls this first when a connection breaks; its own handler would end
// the process here. Returning leads Xlib on to the display's exit handler.
int OnConnectionBroken(Display*)
{
    return 0;
}

// The window display's exit handler: returning from it leaves the process
// running, with the display marked dead so that Xlib's calls return at once.
void MarkLost(Display*, void*)
{
    ConnectionLost = true;
}

// Requests on a window that another client destroyed fail with BadWindow or
// BadDrawable, which Xlib's default handler (behind SDL's) answers with exit().
// Those about our own window only say it is gone; every other error goes on
// to the handler that was there before.
int OnRequestFailed(Display* display, XErrorEvent* error)
{
    if (WatchedWindow != 0 && error->resourceid == WatchedWindow &&
        (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        WindowGone = true;
        return 0;
    }
    return Xlib.previous_error ? Xlib.previous_error(display, error) : 0;
}

// Installed before SDL opens its connections, so that SDL takes ours for the
// handlers that were there before: it chains its own error handler to ours,
// and puts ours back (not Xlib's, which exits) when it shuts down, while
// requests it left unsent about the window just destroyed may still fail.
void WatchConnections(bool x11)
{
    if (!x11) return;
    // Loaded here before SDL loads it; the handle stays open.
    static void* const library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    Xlib.set_handler =
        reinterpret_cast<XlibHooks::SetIOErrorHandler>(dlsym(library, "XSetIOErrorHandler"));
    Xlib.set_exit_handler = reinterpret_cast<XlibHooks::SetIOErrorExitHandler>(
        dlsym(library, "XSetIOErrorExitHandler"));
    Xlib.set_error_handler =
        reinterpret_cast<XlibHooks::SetErrorHandler>(dlsym(library, "XSetErrorHandler"));
    // FIXME: before libX11 1.7 there is no exit handler, and none of ours is
    // installed: a lost server, or a request about our window after another
    // client destroyed it, ends the process through Xlib's exit() there.
    if (!Xlib.set_handler || !Xlib.set_exit_handler || !Xlib.set_error_handler) return;
    Xlib.previous = Xlib.set_handler(OnConnectionBroken);
    Xlib.previous_error = Xlib.set_error_handler(OnRequestFailed);
    Xlib.installed = true;
}

// Only the connection the window's events come through gets the exit handler
// (SDL keeps a second one of its own that no wait reads). It must be set
// before the break: Xlib picks the exit handler before calling the handler.
void WatchWindow(SDL_Window* window)
{
    if (!Xlib.installed) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Xlib.set_exit_handler(info.info.x11.display, MarkLost, nullptr);
    WatchedWindow = info.info.x11.window;
    WindowGone = false;
}

// Puts back the handlers that were there before, unless SDL has replaced
// ours meanwhile with handlers of its own.
void UnwatchConnections()
{
    if (!Xlib.installed) return;
    if (const auto current = Xlib.set_handler(Xlib.previous); current != OnConnectionBroken)
        Xlib.set_handler(current);
    if (const auto current = Xlib.set_error_handler(Xlib.previous_error);
        current != OnRequestFailed)
        Xlib.set_error_handler(current);
    Xlib.installed = false;
    WatchedWindow = 0;
}

// The drivers SDL may try: the desktop's, never one that takes the console;
// nullptr when no desktop is named. A user's SDL_VIDEODRIVER still wins.
const char* DesktopDrivers()
{
    const char* x11 = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    const bool has_x11 = x11 && *x11;
    const bool has_wayland = wayland && *wayland;
    // With both, X11 first, as SDL2 itself prefers: Wayland windows in SDL2
    // need libdecor for a title bar.
    if (has_x11 && has_wayland) return "x11,wayland";
    if (has_x11) return "x11";
    if (has_wayland) return "wayland";
    return nullptr;
}

int Connect()
{
    if (Connected != Connection::Untried) return Connected == Connection::Up;
    Connected = Connection::Failed;
    const char* drivers = DesktopDrivers();
    if (!drivers) return 0;
    // Without a session bus libdbus (which SDL starts for input methods)
    // would autolaunch a bus daemon that outlives the program; an address of
    // no known transport makes it fail at once instead.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers, SDL_HINT_DEFAULT);
    ConnectionLost = false;
    WatchConnections(std::strstr(drivers, "x11") != nullptr);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        UnwatchConnections();
        return 0;
    }
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    Connected = Connection::Up;
    return 1;
}

void Disconnect()
{
    if (Connected != Connection::Up) return;
    if (ConnectionLost) {
        // Closing SDL's other connection to a dead server would reach Xlib's
        // default exit handler; the process ends soon, so SDL stays as it is.
        Connected = Connection::Failed;
        return;
    }
    SDL_Quit();  // Ours is the only use of SDL in the process.
    UnwatchConnections();
    Connected = Connection::Untried;
}

// Keys that alone put nothing in a keyboard buffer: pressing one (Alt to
// switch windows, Shift before a capital) does not end the wait.
bool IsModifier(SDL_Keycode key)
{
    switch (key) {
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
        case SDLK_LCTRL:
        case SDLK_RCTRL:
        case SDLK_LALT:
        case SDLK_RALT:
        case SDLK_LGUI:
        case SDLK_RGUI:
        case SDLK_MODE:
        case SDLK_CAPSLOCK:
        case SDLK_NUMLOCKCLEAR:
        case SDLK_SCROLLLOCK:
            return true;
        default:
            return false;
    }
}

}  // namespace

struct SinkosWindow {
    SDL_Window* window = nullptr;
    SDL_Color palette[256] = {};
    Surface picture;  // The picture last presented, indexed, with `palette`.

    ~SinkosWindow()
    {
        picture.reset();
        // With the server gone SDL would wait for the window's unmap event
        // forever; the process ends soon, so SDL keeps its record of it.
        if (window && !ConnectionLost) SDL_DestroyWindow(window);
    }

    // The picture centred on the background colour (index 0); the
    // background alone before the first picture.
    void Draw()
    {
        if (ConnectionLost || WindowGone) return;
        SDL_Surface* target = SDL_GetWindowSurface(window);
        if (!target) return;
        const SDL_Color& background = palette[0];
        SDL_FillRect(target, nullptr,
                     SDL_MapRGB(target->format, background.r, background.g, background.b));
        if (picture) {
            SDL_Rect place{(target->w - picture->w) / 2, (target->h - picture->h) / 2, picture->w,
                           picture->h};
            SDL_BlitSurface(picture.get(), nullptr, target, &place);
        }
        SDL_UpdateWindowSurface(window);
    }
};

namespace {

int UsableArea(SinkosWindow* window, int* width, int* height)
{
    if (!Connect()) return 0;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 0;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (window && SDL_GetWindowBordersSize(window->window, &top, &left, &bottom, &right) != 0)
        return 0;
    *width = usable.w - left - right;
    *height = usable.h - top - bottom;
    return 1;
}

SinkosWindow* Open(int width, int height, int min_width, int min_height, const uint8_t* palette_rgb)
{
    if (width <= 0 || height <= 0 || !Connect()) return nullptr;
    auto window = std::make_unique<SinkosWindow>();
    for (int i = 0; i < 256; ++i)
        window->palette[i] = {palette_rgb[3 * i], palette_rgb[3 * i + 1], palette_rgb[3 * i + 2],
                              255};
    window->window = SDL_CreateWindow("sinkos", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                      width, height, SDL_WINDOW_RESIZABLE);
    if (!window->window) return nullptr;
    SDL_SetWindowMinimumSize(window->window, std::max(1, min_width), std::max(1, min_height));
    WatchWindow(window->window);
    window->Draw();
    return window.release();
}

void Resize(SinkosWindow* window, int width, int height)
{
    SDL_SetWindowSize(window->window, width, height);
}

void Size(SinkosWindow* window, int* width, int* height)
{
    // The surface is what the picture is drawn on; without one, the window's size.
    if (SDL_Surface* target =
            ConnectionLost || WindowGone ? nullptr : SDL_GetWindowSurface(window->window)) {
        *width = target->w;
        *height = target->h;
        return;
    }
    SDL_GetWindowSize(window->window, width, height);
}

void Present(SinkosWindow* window, const uint8_t* pixels, int width, int height)
{
    // SDL copies the rows it is lent (read only) into a surface of the
    // module's own, palette and all, row by row to its pitch.
    const Surface lent(SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(pixels), width, height, 8, width, SDL_PIXELFORMAT_INDEX8));
    if (lent) SDL_SetPaletteColors(lent->format->palette, window->palette, 0, 256);
    window->picture.reset(lent ? SDL_DuplicateSurface(lent.get()) : nullptr);
    window->Draw();
}

int Handle(SinkosWindow& window, const SDL_Event& event, bool* redraw)
{
    switch (event.type) {
        case SDL_KEYDOWN:
            return IsModifier(event.key.keysym.sym) ? SinkosWindowNothing : SinkosWindowKey;
        case SDL_QUIT:
            return SinkosWindowClosed;
        case SDL_SYSWMEVENT:
            if (event.syswm.msg->subsystem == SDL_SYSWM_X11) {
                const XEvent& x11 = event.syswm.msg->msg.x11.event;
                if (x11.type == DestroyNotify && x11.xdestroywindow.window == WatchedWindow)
                    WindowGone = true;
            }
            return SinkosWindowNothing;
        case SDL_WINDOWEVENT:
            if (event.window.windowID != SDL_GetWindowID(window.window)) return SinkosWindowNothing;
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    return SinkosWindowClosed;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                    *redraw = true;
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    *redraw = true;
                    return SinkosWindowResized;
            }
            return SinkosWindowNothing;
        default:
            return SinkosWindowNothing;
    }
}

// Which of two events ends the wait: a key, a closed window or a lost
// server over a resize, a resize over nothing.
int Stronger(int a, int b)
{
    const auto weight = [](int event) { return event == SinkosWindowResized ? 1 : 2 * event; };
    return weight(a) >= weight(b) ? a : b;
}

int WaitEvent(SinkosWindow* window, int timeout_ms)
{
    if (ConnectionLost) return SinkosWindowLost;
    int result = SinkosWindowNothing;
    bool redraw = false;
    SDL_Event event;
    bool got =
        timeout_ms > 0 ? SDL_WaitEventTimeout(&event, timeout_ms) == 1 : SDL_PollEvent(&event) == 1;
    while (got && !ConnectionLost) {
        result = Stronger(result, Handle(*window, event, &redraw));
        got = SDL_PollEvent(&event) == 1;
    }
    if (ConnectionLost) return SinkosWindowLost;
    if (WindowGone) return SinkosWindowClosed;
    if (redraw) window->Draw();
    return result;
}

void Close(SinkosWindow* window)
{
    delete window;
    Disconnect();
}

// The display libraries are already loaded by SDL when a window is open; their
// functions are looked up rather than linked, as SDL itself does.
int EventFd(SinkosWindow* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window->window, &info)) return -1;
    if (info.subsystem == SDL_SYSWM_X11) {
        using ConnectionNumber = int (*)(::Display*);
        const auto number =
            reinterpret_cast<ConnectionNumber>(dlsym(RTLD_DEFAULT, "XConnectionNumber"));
        return number && info.info.x11.display ? number(info.info.x11.display) : -1;
    }
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    if (info.subsystem == SDL_SYSWM_WAYLAND) {
        using DisplayFd = int (*)(struct wl_display*);
        const auto fd = reinterpret_cast<DisplayFd>(dlsym(RTLD_DEFAULT, "wl_display_get_fd"));
        return fd && info.info.wl.display ? fd(info.info.wl.display) : -1;
    }
#endif
    return -1;
}

constexpr SinkosWindowApi Api = {
    SINKOS_WINDOW_API_VERSION,
    Connect,
    UsableArea,
    Open,
    Resize,
    Size,
    Present,
    WaitEvent,
    Close,
    EventFd,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const SinkosWindowApi* SinkosWindowModule(void)
{
    return &Api;
}
