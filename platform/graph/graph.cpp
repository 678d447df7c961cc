// The graphics device: adapter detection, opening the driver file, the
// snapshot and the display in that order, the drawing state, and the snapshot
// taken when graphics closes.
//
// Machine configuration read here (and nowhere in the program's own logic):
//   SINKOS_ADAPTER   the adapter family detection reports: a name of
//                    `Families` (driver_file.h), in any case, blanks around
//                    it ignored; empty is the default, EGAVGA.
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

#include <strings.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/graph/display.h"
#include "platform/graph/driver_file.h"
#include "platform/graph/raster.h"
#include "platform/graph/snapshot.h"
#include "platform/numeric/verify.h"
#include "platform/runtime/device_hooks.h"
#include "platform/runtime/io.h"
#include "platform/runtime/tty.h"

namespace {

constexpr int16_t DefaultFamily = 2;  // EGAVGA.

std::string FamilyNames()
{
    std::string names;
    for (const FamilyMode& family : Families) {
        if (!names.empty()) names += ", ";
        names += family.family;
    }
    return names;
}

// The family that detection reports, as a driver number.
Result<int16_t> DetectFamily()
{
    const std::string adapter = Setting("SINKOS_ADAPTER");
    if (adapter.empty()) return DefaultFamily;
    for (int16_t i = 0; i < static_cast<int16_t>(std::size(Families)); ++i) {
        if (strcasecmp(adapter.c_str(), std::string(Families[i].family).c_str()) == 0)
            return static_cast<int16_t>(i + 1);
    }
    return Failure{"SINKOS_ADAPTER is \"" + std::string(Environment("SINKOS_ADAPTER")) +
                       "\"; valid values: " + FamilyNames(),
                   GrNotDetected};
}

// The family InitGraph opens for `driver`, as a driver number.
Result<int16_t> ChooseFamily(int16_t driver)
{
    if (driver == Detect) return DetectFamily();
    if (driver < 1 || driver > static_cast<int16_t>(std::size(Families)))
        return Failure{"no driver number " + std::to_string(driver), GrInvalidDriver};
    return driver;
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
int16_t ResultCode = GrOk;  // What GraphResult reads next.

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
    const Result<> written = device->snapshot->Write(device->framebuffer);
    if (written) return true;
    WriteAll(STDERR_FILENO, "sinkos: " + written.Why() + "\n", WhenFull::GiveUp);
    return false;
}

// What graphics opens, in order: the driver file, then the snapshot's place,
// so that nothing is shown when the picture could not be kept, then the
// display. The failure's code is the graphics result.
Result<std::unique_ptr<Device>> OpenGraphics(const FamilyMode& family, std::string_view path)
{
    const Result<Mode> mode = LoadDriverFile(path, family);
    if (!mode) return mode.Error();
    const std::string snapshot_path(Environment("SINKOS_SNAPSHOT"));
    std::optional<SnapshotFile> snapshot;
    if (!snapshot_path.empty()) {
        Result<SnapshotFile> created = SnapshotFile::Create(snapshot_path);
        if (!created) return created.Error();
        snapshot = std::move(*created);
    }
    Result<std::unique_ptr<Display>> display =
        Chooser ? Chooser(*mode, snapshot.has_value()) : OpenHeadlessDisplay();
    if (!display) {
        if (snapshot) snapshot->Discard();
        return Failure{display.Why(), GrNoDisplay};
    }
    VERIFY(*display);  // A chooser says why when it has no display.
    return std::make_unique<Device>(*mode, std::move(*display), std::move(snapshot));
}

// Drawing while graphics is closed does nothing but set the result.
Device* OpenDevice()
{
    if (!Open) ResultCode = GrNoInitGraph;
    return Open.get();
}

}  // namespace

void InitGraph(int16_t& driver, int16_t& mode, std::string_view path)
{
    CloseDevice();
    const Result<int16_t> family = ChooseFamily(driver);
    Result<std::unique_ptr<Device>> device =
        family ? OpenGraphics(Families[*family - 1], path) : family.Error();
    if (!device) {
        // Graphics stays closed; one line on standard error says why.
        ResultCode = static_cast<int16_t>(device.Error().code);
        WriteAll(STDERR_FILENO, "sinkos: cannot open graphics: " + device.Why() + "\n",
                 WhenFull::GiveUp);
        return;
    }
    Open = std::move(*device);
    // From here the screen is the device's: what a display changes of the
    // terminal it hands to tty, which a signal then puts back.
    tty::IgnoreWriteSignals();
    // The hooks go before the device does, so the display always answers them.
    constexpr auto key_waiting = [](int timeout_ms) {
        const std::optional<bool> key = DisplayKeyWaiting(timeout_ms);
        VERIFY(key.has_value());
        return *key;
    };
    SetDeviceHooks(DeviceHooks{key_waiting, &CloseGraphForStop});
    driver = *family;
    mode = 0;
    ResultCode = GrOk;
}

int16_t GraphResult()
{
    const int16_t result = ResultCode;
    ResultCode = GrOk;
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
        ResultCode = GrNoInitGraph;
        return;
    }
    if (!CloseDevice()) ResultCode = GrIOError;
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
