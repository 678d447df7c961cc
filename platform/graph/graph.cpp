// The graphics device: adapter detection, the driver file, the display, the
// drawing state, and the snapshot taken when graphics closes.
//
// Machine configuration read here (and nowhere in the program's own logic):
//   SINKOS_ADAPTER   the adapter family detection reports: CGA, EGAVGA
//                    (default), IBM8514, HERC, ATT or PC3270, any case.
//   SINKOS_DISPLAY   which display shows the picture (platform/displays.cpp).
//   SINKOS_SNAPSHOT  a path: the framebuffer is written there as a PNG when
//                    graphics closes, also on a run-time error stop.
//
// Driver numbers: 0 detects; 1 to 6 name the families in the order of
// `Families` (driver_file.h). Each family has one mode, number 0. A second InitGraph
// while graphics is open closes it first, as CloseGraph does, and then opens
// it again from scratch.

#include "platform/graph/graph.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/graph/display.h"
#include "platform/graph/driver_file.h"
#include "platform/graph/png.h"
#include "platform/graph/raster.h"
#include "platform/runtime/device_hooks.h"
#include "platform/runtime/io.h"
#include "platform/runtime/tty.h"

namespace {

constexpr int16_t DefaultFamily = 2;  // EGAVGA.

// The family that detection reports, as a driver number; nullopt for an
// adapter name that is not one of ours.
std::optional<int16_t> DetectFamily()
{
    const std::string adapter(Environment("SINKOS_ADAPTER"));
    if (adapter.empty()) return DefaultFamily;
    for (int16_t i = 0; i < static_cast<int16_t>(std::size(Families)); ++i) {
        if (strcasecmp(adapter.c_str(), std::string(Families[i].family).c_str()) == 0)
            return static_cast<int16_t>(i + 1);
    }
    return std::nullopt;
}

class DirectoryStream {
  public:
    explicit DirectoryStream(const std::string& path) : dir_(opendir(path.c_str())) {}
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    ~DirectoryStream()
    {
        if (dir_) closedir(dir_);
    }
    DIR* Get() const { return dir_; }

  private:
    DIR* dir_;
};

// The driver file's path in `directory`: the exact name when it exists,
// otherwise the first name (in byte order) that matches it without regard to
// case. nullopt when there is none.
std::optional<std::string> FindDriverFile(const std::string& directory, const std::string& name)
{
    const std::string prefix =
        directory.empty() || directory.back() == '/' ? directory : directory + "/";
    struct stat info;
    if (lstat((prefix + name).c_str(), &info) == 0) return prefix + name;
    DirectoryStream dir(directory.empty() ? "." : directory);
    if (!dir.Get()) return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* entry = readdir(dir.Get())) {
        if (strcasecmp(entry->d_name, name.c_str()) != 0) continue;
        if (!found || std::strcmp(entry->d_name, found->c_str()) < 0) found = entry->d_name;
    }
    if (!found) return std::nullopt;
    return prefix + *found;
}

// Reads a regular file of at most MaxDriverFileSize bytes. Never blocks on a
// FIFO or device, and never reads more than one byte past the cap.
int16_t ReadDriverFile(const std::string& path, std::string* text)
{
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0) return GrFileNotFound;
    struct stat info;
    if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return GrFileNotFound;
    text->assign(MaxDriverFileSize + 1, '\0');
    size_t length = 0;
    while (length < text->size()) {
        const ssize_t got = read(fd.Get(), text->data() + length, text->size() - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return GrFileNotFound;
        if (got == 0) break;
        length += static_cast<size_t>(got);
    }
    text->resize(length);
    if (length > MaxDriverFileSize) return GrInvalidDriver;
    return GrOk;
}

// Without a chooser the device runs headless: the framebuffer and its snapshot.
DisplayChooser Chooser = nullptr;

struct Device {
    Device(const Mode& mode, std::unique_ptr<Display> display_opened, std::string snapshot_path)
        : framebuffer(mode.width, mode.height, mode.colours, mode.palette),
          display(std::move(display_opened)),
          colour(mode.colours - 1),
          snapshot(std::move(snapshot_path))
    {
    }
    Framebuffer framebuffer;
    std::unique_ptr<Display> display;
    std::optional<uint64_t> presented;  // The framebuffer generation last shown.
    int colour;
    int16_t x = 0, y = 0;
    std::string snapshot;  // Empty: none asked for.
};

std::unique_ptr<Device> Open;
int16_t Result = GrOk;

// Puts the screen back (the display's destructor does it), then writes the
// snapshot. Safe to call again from a stop inside either step: the device is
// already gone by then.
void CloseDevice()
{
    std::unique_ptr<Device> device = std::move(Open);
    if (!device) return;
    SetDeviceHooks(DeviceHooks{});
    device->display.reset();
    if (device->snapshot.empty()) return;
    std::string error;
    if (!WritePngFile(device->framebuffer, device->snapshot, &error)) {
        std::fprintf(stderr, "sinkos: cannot write snapshot %s: %s\n", device->snapshot.c_str(),
                     error.c_str());
        std::fflush(stderr);
    }
}

// Drawing while graphics is closed does nothing but set the result.
Device* OpenDevice()
{
    if (!Open) Result = GrNoInitGraph;
    return Open.get();
}

}  // namespace

void InitGraph(int16_t& driver, int16_t& mode, std::string_view path)
{
    CloseDevice();
    std::optional<int16_t> family = driver;
    if (driver == Detect) family = DetectFamily();
    if (!family) {
        Result = GrNotDetected;
        return;
    }
    if (*family < 1 || *family > static_cast<int16_t>(std::size(Families))) {
        Result = GrInvalidDriver;
        return;
    }
    const std::string name = std::string(Families[*family - 1].family) + ".DRV";
    const std::optional<std::string> file = FindDriverFile(std::string(path), name);
    if (!file) {
        Result = GrFileNotFound;
        return;
    }
    std::string text;
    if (const int16_t read_result = ReadDriverFile(*file, &text); read_result != GrOk) {
        Result = read_result;
        return;
    }
    std::string error;
    const std::optional<Mode> parsed = ParseDriverFile(text, &error);
    if (!parsed || parsed->family != Families[*family - 1].family) {
        Result = GrInvalidDriver;
        return;
    }
    std::string snapshot(Environment("SINKOS_SNAPSHOT"));
    std::unique_ptr<Display> display =
        Chooser ? Chooser(*parsed, !snapshot.empty()) : OpenHeadlessDisplay();
    if (!display) {
        Result = GrNoDisplay;
        return;
    }
    Open = std::make_unique<Device>(*parsed, std::move(display), std::move(snapshot));
    // From here the screen is the device's: signals must put it back.
    terminal::InstallSignalHandlers();
    SetDeviceHooks(DeviceHooks{&DisplayKeyWaiting, &CloseGraphForStop});
    driver = *family;
    mode = 0;
    Result = GrOk;
}

int16_t GraphResult()
{
    const int16_t result = Result;
    Result = GrOk;
    return result;
}

int16_t GetMaxX()
{
    const Device* device = OpenDevice();
    return device ? static_cast<int16_t>(device->framebuffer.Width() - 1) : -1;
}

int16_t GetMaxY()
{
    const Device* device = OpenDevice();
    return device ? static_cast<int16_t>(device->framebuffer.Height() - 1) : -1;
}

void Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    if (Device* device = OpenDevice())
        DrawLine(device->framebuffer, x1, y1, x2, y2, device->colour);
}

void MoveTo(int16_t x, int16_t y)
{
    if (Device* device = OpenDevice()) {
        device->x = x;
        device->y = y;
    }
}

void LineTo(int16_t x, int16_t y)
{
    if (Device* device = OpenDevice()) {
        DrawLine(device->framebuffer, device->x, device->y, x, y, device->colour);
        device->x = x;
        device->y = y;
    }
}

void PutPixel(int16_t x, int16_t y, int16_t colour)
{
    if (Device* device = OpenDevice()) SetPixel(device->framebuffer, x, y, colour);
}

void CloseGraph()
{
    if (!Open) {
        Result = GrNoInitGraph;
        return;
    }
    CloseDevice();
}

std::optional<bool> DisplayKeyWaiting(int timeout_ms)
{
    Device* device = Open.get();
    if (!device) return std::nullopt;
    const uint64_t generation = device->framebuffer.Generation();
    if (device->presented != generation) {
        device->display->Present(device->framebuffer);
        device->presented = generation;
    }
    return device->display->KeyWaiting(device->framebuffer, timeout_ms);
}

void CloseGraphForStop()
{
    CloseDevice();
}

DisplayChooser SetDisplayChooser(DisplayChooser chooser)
{
    return std::exchange(Chooser, chooser);
}
