// The graphics device: adapter detection, the driver file, the display, the
// drawing state, and the snapshot taken when graphics closes.
//
// Machine configuration read here (and nowhere in the program's own logic):
//   SINKOS_ADAPTER   the adapter family detection reports: CGA, EGAVGA
//                    (default), IBM8514, HERC, ATT or PC3270, in any case,
//                    blanks around it ignored; empty is the default.
//   SINKOS_DISPLAY   which display shows the picture (platform/main.cpp).
//   SINKOS_SNAPSHOT  a path ("-": standard output): made when graphics
//                    opens, and the framebuffer written there as a PNG when
//                    graphics closes, also on a run-time error stop.
//
// Whenever graphics fails to open, or the snapshot cannot be written, one
// "sinkos: " line on standard error says why.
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
#include "platform/numeric/verify.h"
#include "platform/runtime/device_hooks.h"
#include "platform/runtime/io.h"
#include "platform/runtime/tty.h"

namespace {

constexpr int16_t DefaultFamily = 2;  // EGAVGA.

// The family that detection reports, as a driver number; nullopt for an
// adapter name that is not one of ours.
std::optional<int16_t> DetectFamily()
{
    const std::string adapter = Setting("SINKOS_ADAPTER");
    if (adapter.empty()) return DefaultFamily;
    for (int16_t i = 0; i < static_cast<int16_t>(std::size(Families)); ++i) {
        if (strcasecmp(adapter.c_str(), std::string(Families[i].family).c_str()) == 0)
            return static_cast<int16_t>(i + 1);
    }
    return std::nullopt;
}

std::string FamilyNames()
{
    std::string names;
    for (const FamilyMode& family : Families) {
        if (!names.empty()) names += ", ";
        names += family.family;
    }
    return names;
}

// Where driver files are looked for, as the user should read it.
std::string DescribeDirectory(const std::string& directory)
{
    if (!directory.empty()) return directory;
    char here[4096];
    if (!getcwd(here, sizeof here)) return "the current directory";
    return std::string("the current directory, ") + here;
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
int16_t ReadDriverFile(const std::string& path, std::string* text, std::string* why)
{
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0) {
        *why = std::strerror(errno);
        return GrFileNotFound;
    }
    struct stat info;
    if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = "not a regular file";
        return GrFileNotFound;
    }
    text->assign(MaxDriverFileSize + 1, '\0');
    size_t length = 0;
    while (length < text->size()) {
        const ssize_t got = read(fd.Get(), text->data() + length, text->size() - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *why = std::strerror(errno);
            return GrFileNotFound;
        }
        if (got == 0) break;
        length += static_cast<size_t>(got);
    }
    text->resize(length);
    if (length > MaxDriverFileSize) {
        *why = "larger than " + std::to_string(MaxDriverFileSize) + " bytes";
        return GrInvalidDriver;
    }
    return GrOk;
}

// Without a chooser the device runs headless: the framebuffer and its snapshot.
DisplayChooser Chooser = nullptr;

struct Device {
    Device(const Mode& mode, std::unique_ptr<Display> display_opened,
           std::optional<SnapshotFile> snapshot_file)
        : framebuffer(mode.width, mode.height, mode.colours, mode.palette),
          display(std::move(display_opened)),
          colour(mode.colours - 1),
          snapshot(std::move(snapshot_file))
    {
    }
    Framebuffer framebuffer;
    std::unique_ptr<Display> display;
    std::optional<uint64_t> presented;  // The framebuffer generation last shown.
    int colour;
    int16_t x = 0, y = 0;
    std::optional<SnapshotFile> snapshot;  // nullopt: none asked for.
};

std::unique_ptr<Device> Open;
int16_t Result = GrOk;

// Puts the screen back (the display's destructor does it), then writes the
// snapshot; false when that failed (said on standard error). Safe to call
// again from a stop inside either step: the device is already gone by then.
bool CloseDevice()
{
    std::unique_ptr<Device> device = std::move(Open);
    if (!device) return true;
    SetDeviceHooks(DeviceHooks{});
    device->display.reset();
    if (!device->snapshot) return true;
    std::string error;
    if (device->snapshot->Write(device->framebuffer, &error)) return true;
    const std::string line =
        "sinkos: cannot write snapshot " + device->snapshot->Path() + ": " + error + "\n";
    WriteAll(STDERR_FILENO, line, WhenFull::GiveUp);
    return false;
}

// Graphics stays closed: sets the result and says why in one line on
// standard error.
void FailToOpen(int16_t result, const std::string& why)
{
    Result = result;
    const std::string line = "sinkos: cannot open graphics: " + why + "\n";
    WriteAll(STDERR_FILENO, line, WhenFull::GiveUp);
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
        return FailToOpen(GrNotDetected, "SINKOS_ADAPTER is \"" +
                                             std::string(Environment("SINKOS_ADAPTER")) +
                                             "\"; valid values: " + FamilyNames());
    }
    if (*family < 1 || *family > static_cast<int16_t>(std::size(Families)))
        return FailToOpen(GrInvalidDriver, "no driver number " + std::to_string(*family));
    const std::string_view family_name = Families[*family - 1].family;
    const std::string name = std::string(family_name) + ".DRV";
    const std::string directory(path);
    const std::optional<std::string> file = FindDriverFile(directory, name);
    if (!file) {
        return FailToOpen(GrFileNotFound, "driver file " + name + " not found in " +
                                              DescribeDirectory(directory) +
                                              " (the driver files are read from the "
                                              "current directory)");
    }
    std::string text, why;
    if (const int16_t read_result = ReadDriverFile(*file, &text, &why); read_result != GrOk)
        return FailToOpen(read_result, "cannot read driver file " + *file + ": " + why);
    const std::optional<Mode> parsed = ParseDriverFile(text, &why);
    if (!parsed) return FailToOpen(GrInvalidDriver, "broken driver file " + *file + ": " + why);
    if (parsed->family != family_name) {
        return FailToOpen(GrInvalidDriver, "driver file " + *file + " is for " + parsed->family +
                                               ", not " + std::string(family_name));
    }
    // The snapshot's place is tried first, so that nothing is shown when the
    // picture could not be kept.
    const std::string snapshot_path(Environment("SINKOS_SNAPSHOT"));
    std::optional<SnapshotFile> snapshot;
    if (!snapshot_path.empty()) {
        snapshot = SnapshotFile::Create(snapshot_path, &why);
        if (!snapshot)
            return FailToOpen(GrIOError, "cannot create snapshot " + snapshot_path + ": " + why);
    }
    why.clear();
    std::unique_ptr<Display> display =
        Chooser ? Chooser(*parsed, snapshot.has_value(), &why) : OpenHeadlessDisplay();
    if (!display) {
        if (snapshot) snapshot->Discard();
        return FailToOpen(GrNoDisplay, why.empty() ? "no display can show the picture" : why);
    }
    Open = std::make_unique<Device>(*parsed, std::move(display), std::move(snapshot));
    // From here the screen is the device's: signals must put it back.
    tty::InstallSignalHandlers();
    // The hooks go before the device does, so the display always answers them.
    constexpr auto key_waiting = [](int timeout_ms) {
        const std::optional<bool> key = DisplayKeyWaiting(timeout_ms);
        VERIFY(key.has_value());
        return *key;
    };
    SetDeviceHooks(DeviceHooks{key_waiting, &CloseGraphForStop});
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
    if (!CloseDevice()) Result = GrIOError;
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
