// The graphics device through its operations: opening with a driver file
// from a directory, the drawing state, the result code, presenting on the key
// wait, and closing with the snapshot. A fake display records what it is shown.

#include "platform/graph/graph.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/graph/display.h"
#include "platform/graph/framebuffer.h"
#include "platform/graph/png.h"
#include "tests/support/png.h"
#include "tests/support/process.h"

namespace {

// What the fake display saw; reset by the fixture.
struct FakeRecord {
    // Holds the mode of the latest request, set even when the opener then refuses. Tests reset it
    // before an attempt, so an empty value afterwards shows that the device gave up before asking
    // for a display.
    std::optional<Mode> opened;
    bool refuse = false;  // The opener returns nullptr.
    // Each entry is a copy taken at the moment of presenting, so an earlier picture can still be
    // checked after more has been drawn.
    std::vector<Framebuffer> presented;
    std::vector<int> timeouts;
    bool key = false;  // What KeyWaiting answers.
    int destroyed = 0;
    bool snapshot_before_close = false;
    // Path the destructor looks at while the display closes. While it is empty the check is
    // skipped and snapshot_before_close comes out false.
    std::string snapshot;
};
// Global because the device creates and destroys the display itself: the record has to be
// reachable from a plain function and must outlive the display to tell how it ended.
FakeRecord Record;

// Stands in for a real display and puts everything it is told into Record. It keeps no state of
// its own, so a test can read the results after the device has destroyed it.
class FakeDisplay final : public Display {
  public:
    ~FakeDisplay() override
    {
        ++Record.destroyed;
        // The file is made when graphics opens; the picture must not be in it yet.
        Record.snapshot_before_close = !Record.snapshot.empty() &&
                                       std::filesystem::exists(Record.snapshot) &&
                                       std::filesystem::file_size(Record.snapshot) > 0;
    }
    void Present(const Framebuffer& fb) override { Record.presented.push_back(fb); }
    // Answers at once from Record.key whatever the timeout, so no test really waits. The timeout
    // is kept to show what the device passed on.
    bool KeyWaiting(const Framebuffer&, int timeout_ms) override
    {
        Record.timeouts.push_back(timeout_ms);
        return Record.key;
    }
};

// Has the signature SetDisplayChooser takes; the second argument plays no part here. The mode is
// recorded before the refusal is considered, so a refused request still leaves a trace in
// Record.opened.
Result<std::unique_ptr<Display>> ChooseFake(const Mode& mode, bool)
{
    Record.opened = mode;
    if (Record.refuse) return Failure{"refused"};
    return std::unique_ptr<Display>(std::make_unique<FakeDisplay>());
}

// Clears one environment variable for the lifetime of the object and puts the earlier state back
// at the end. Tests can therefore call setenv freely without cleaning up, and settings in the
// developer's shell do not change the outcome.
class ScopedEnvironment {
  public:
    explicit ScopedEnvironment(const char* name) : name_(name)
    {
        // The value is copied into a string at once, because the pointer from getenv may no longer
        // be valid after the variable is changed or removed.
        if (const char* value = getenv(name)) saved_ = value;
        unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Just the pointer is kept, so the name must outlive the object; the fixture passes string
    // literals.
    const char* name_;
    // Empty means the variable was not set at all, which is restored by unsetting it. A variable
    // set to an empty string is saved as such and set to that again.
    std::optional<std::string> saved_;
};

// Gives each test a fresh record, the fake display, a temporary folder with six driver files and a
// cleared environment. The device's own state is global and outlives a test, so TearDown has to
// bring it back to closed with no result pending.
class Graph : public testing::Test {
  protected:
    void SetUp() override
    {
        // Comes first so that nothing counted or presented in an earlier test, nor its refuse and
        // key settings, carries over.
        Record = FakeRecord{};
        SetDisplayChooser(ChooseFake);
        directory_ = support::MakeTempDir();
        drivers_ = directory_ + "/drivers";
        std::filesystem::create_directory(drivers_);
        for (const char* family : {"CGA", "EGAVGA", "IBM8514", "HERC", "ATT", "PC3270"}) {
            CopyDriver(family, std::string(family) + ".DRV");
        }
    }
    void TearDown() override
    {
        // Closes whatever the test left open, including after a failed ASSERT. It has to precede
        // remove_all, since closing may still write a snapshot into the folder, and precede the
        // next SetUp, since destroying the display changes Record.
        CloseGraphForStop();
        // Read for its side effect: fetching the result resets it to GrOk, so an error left by
        // this test does not show up in the next one.
        GraphResult();
        SetDisplayChooser(nullptr);
        std::filesystem::remove_all(directory_);
    }
    void CopyDriver(const std::string& family, const std::string& name)
    {
        support::WriteFile(drivers_ + "/" + name,
                           support::ReadFile(SINKOS_SOURCE_DIR "/drivers/" + family + ".DRV"));
    }
    // Opens graphics from the test's driver directory; the result code.
    int16_t Open(std::string_view path)
    {
        // InitGraph takes both by reference and replaces them on success. Detect asks it to pick
        // the driver, and -1 differs from the mode 0 it reports. Both are dropped here; a test
        // that needs them calls InitGraph itself.
        int16_t driver = Detect, mode = -1;
        InitGraph(driver, mode, path);
        // This read also resets the result, so after Open a further GraphResult gives GrOk unless
        // something else has failed since.
        return GraphResult();
    }
    int16_t Open() { return Open(drivers_); }
    // The picture as the display is shown it at the next key wait.
    const Framebuffer& Shown()
    {
        // The device presents here if the picture has changed; otherwise the last one shown is
        // returned again. The reference points into Record.presented, so a later present or a
        // clear may invalidate it. The call also adds a 0 to Record.timeouts.
        DisplayKeyWaiting(0);
        EXPECT_FALSE(Record.presented.empty());
        return Record.presented.back();
    }

    // As members these are built before SetUp and destroyed after TearDown, so the variables are
    // cleared during the whole test and restored once graphics is closed.
    ScopedEnvironment adapter_{"SINKOS_ADAPTER"}, display_{"SINKOS_DISPLAY"},
        snapshot_{"SINKOS_SNAPSHOT"};
    std::string directory_, drivers_;
};

// Runs detection through SINKOS_ADAPTER and checks the size and colour count that come out, or
// that a rejected name leaves graphics closed.
TEST_F(Graph, OpensTheDetectedFamilysMode)
{
    struct Case {
        const char* adapter;  // nullptr: unset.
        int16_t result;
        int width, height, colours;
    };
    // Letter case and blanks around the name do not matter, but the rest must match whole: VGA and
    // EGA are not taken for EGAVGA, and a blank inside the name spoils it. An unset, empty or
    // blank variable gives 640 x 480 in 16 colours.
    const Case cases[] = {
        {nullptr, GrOk, 640, 480, 16},    {"", GrOk, 640, 480, 16},
        {"EGAVGA", GrOk, 640, 480, 16},   {"cga", GrOk, 640, 200, 2},
        {"Herc", GrOk, 720, 348, 2},      {"ibm8514", GrOk, 1024, 768, 256},
        {"ATT", GrOk, 640, 400, 2},       {"pc3270", GrOk, 720, 350, 2},
        {"VGA", GrNotDetected, 0, 0, 0},  {" CGA\t", GrOk, 640, 200, 2},  // blanks around it
        {"EGA", GrNotDetected, 0, 0, 0},  {"  ", GrOk, 640, 480, 16},     // blank: the default
        {"C GA", GrNotDetected, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adapter ? c.adapter : "(unset)");
        if (c.adapter) {
            setenv("SINKOS_ADAPTER", c.adapter, 1);
        } else {
            // The variable keeps its value from one row to the next, so a row that wants it unset
            // has to remove it.
            unsetenv("SINKOS_ADAPTER");
        }
        // Without this a rejected name would still see the mode opened by the row before it.
        Record.opened.reset();
        int16_t driver = Detect, mode = -1;
        InitGraph(driver, mode, drivers_);
        ASSERT_EQ(GraphResult(), c.result);
        EXPECT_EQ(GraphResult(), GrOk) << "reading the result resets it";
        if (c.result != GrOk) {
            EXPECT_FALSE(Record.opened) << "no display for a failed start";
            EXPECT_EQ(GetMaxX(), -1);
            // Graphics is closed here, so going on to CloseGraph would set GrNoInitGraph and fail
            // the last check.
            continue;
        }
        EXPECT_NE(driver, Detect);
        EXPECT_EQ(mode, 0);
        EXPECT_EQ(GetMaxX(), c.width - 1);
        EXPECT_EQ(GetMaxY(), c.height - 1);
        ASSERT_TRUE(Record.opened);
        EXPECT_EQ(Record.opened->colours, c.colours);
        // Each row must start closed, or GetMaxX in a following rejected row could not show that
        // nothing was opened.
        CloseGraph();
        EXPECT_EQ(GraphResult(), GrOk);
    }
}

// Draws a few shapes without setting a colour or position first, then compares the complete list
// of lit pixels. That catches a wrong start position, a stray pixel and a clipping mistake
// together.
TEST_F(Graph, StartsInTheHighestColourAtTheTopLeftWithClipping)
{
    for (const char* adapter : {"EGAVGA", "CGA", "IBM8514"}) {
        SCOPED_TRACE(adapter);
        setenv("SINKOS_ADAPTER", adapter, 1);
        // Drops the pictures of the adapter before, so Shown cannot return one of those.
        Record.presented.clear();
        ASSERT_EQ(Open(), GrOk);
        // The expected drawing colour: 15 for EGAVGA, 1 for CGA and 255 for IBM8514.
        const int top = Record.opened->colours - 1;
        LineTo(3, 0);                 // From (0, 0), where InitGraph left the position.
        Line(9, 9, 12, 9);            // Leaves the position at (3, 0).
        LineTo(3, 2);                 // So this goes down column 3.
        MoveTo(7, 5);                 // Draws nothing.
        LineTo(8, 5);                 // From (7, 5).
        PutPixel(5, 7, 4);            // Colour 4 reduced modulo the count.
        PutPixel(-1, 7, 4);           // Off screen: nothing.
        // The ends are 65535 apart, more than an int16_t can hold, so the line also shows that the
        // distance is not computed in 16 bits.
        Line(-32768, 20, 32767, 20);  // Clipped to the width of the screen.
        MoveTo(-32768, -32768);       // Far away...
        LineTo(-32768, 32767);        // ...and a line off the left edge: nothing.
        const Framebuffer& fb = Shown();
        ASSERT_EQ(fb.Width(), GetMaxX() + 1);
        std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 0},  {2, 0},  {3, 0},
                                                     {3, 1}, {3, 2},  {7, 5},  {8, 5},
                                                     {9, 9}, {10, 9}, {11, 9}, {12, 9}};
        for (int x = 0; x < fb.Width(); ++x) expected.push_back({x, 20});
        std::vector<std::pair<int, int>> lit;
        for (int y = 0; y < fb.Height(); ++y) {
            for (int x = 0; x < fb.Width(); ++x) {
                // Pixel (5, 7) is left out because its colour is not the drawing colour. With 2
                // colours it is 4 % 2 = 0 and looks like background, so it gets a check of its own
                // below.
                if (fb.At(x, y) != 0 && !(x == 5 && y == 7)) {
                    lit.push_back({x, y});
                    EXPECT_EQ(fb.At(x, y), top) << x << "," << y;
                }
            }
        }
        // The scan above collects pixels row by row, so the expected list is put in the same
        // order, by y and then x. The two can then be compared as whole lists, whatever order the
        // shapes are listed in.
        std::sort(expected.begin(), expected.end(), [](auto a, auto b) {
            return std::tie(a.second, a.first) < std::tie(b.second, b.first);
        });
        EXPECT_EQ(lit, expected);
        EXPECT_EQ(fb.At(5, 7), 4 % Record.opened->colours);
        CloseGraph();
    }
}

// Follows the number of presented pictures through a series of drawing calls and key waits. The
// answer is an optional: no value means graphics is closed, which differs from false, no key
// waiting.
TEST_F(Graph, PresentsOnTheKeyWaitOnlyWhenThePictureChanged)
{
    EXPECT_EQ(DisplayKeyWaiting(5), std::nullopt) << "graphics not open";
    ASSERT_EQ(Open(), GrOk);
    EXPECT_TRUE(Record.presented.empty()) << "drawing and opening never present";
    PutPixel(1, 1, 2);
    EXPECT_TRUE(Record.presented.empty());
    EXPECT_EQ(DisplayKeyWaiting(25), false);
    ASSERT_EQ(Record.presented.size(), 1u);
    EXPECT_EQ(Record.presented[0].At(1, 1), 2);
    Record.key = true;
    EXPECT_EQ(DisplayKeyWaiting(0), true);
    EXPECT_EQ(Record.presented.size(), 1u) << "nothing changed since";
    PutPixel(-5, -5, 3);
    EXPECT_EQ(DisplayKeyWaiting(0), true);
    EXPECT_EQ(Record.presented.size(), 1u) << "an off-screen pixel changes nothing";
    // Drawn in the default colour, 15 of 16, which the check of the second picture relies on.
    Line(0, 2, 5, 2);
    DisplayKeyWaiting(0);
    ASSERT_EQ(Record.presented.size(), 2u);
    EXPECT_EQ(Record.presented[1].At(5, 2), 15);
    // Four calls reached the display. The first wait of 5 is absent since graphics was closed
    // then, and the waits that presented nothing are still passed on.
    EXPECT_EQ(Record.timeouts, (std::vector<int>{25, 0, 0, 0}));
}

// Compares both ways of closing while nothing is open, then closes twice after one start: the
// display is destroyed once, and the second CloseGraph reports the error again.
TEST_F(Graph, ClosingWhenNotOpenOnlySetsTheResult)
{
    CloseGraph();
    EXPECT_EQ(GraphResult(), GrNoInitGraph);
    EXPECT_EQ(GraphResult(), GrOk);
    CloseGraphForStop();
    EXPECT_EQ(GraphResult(), GrOk) << "the stop path leaves the result alone";
    ASSERT_EQ(Open(), GrOk);
    CloseGraph();
    EXPECT_EQ(GraphResult(), GrOk);
    EXPECT_EQ(Record.destroyed, 1);
    CloseGraph();
    EXPECT_EQ(GraphResult(), GrNoInitGraph);
    EXPECT_EQ(Record.destroyed, 1);
}

TEST_F(Graph, ASecondInitGraphClosesTheFirstAndStartsAfresh)
{
    ASSERT_EQ(Open(), GrOk);
    PutPixel(2, 2, 1);
    MoveTo(9, 9);
    // Another adapter makes the second start distinguishable: the last row becomes 199 instead of
    // 479.
    setenv("SINKOS_ADAPTER", "CGA", 1);
    ASSERT_EQ(Open(), GrOk);
    EXPECT_EQ(Record.destroyed, 1);
    EXPECT_EQ(GetMaxY(), 199);
    // Had the position stayed at (9, 9), this would draw a diagonal and light that pixel. The lit
    // one has colour 1, the highest of CGA's two.
    LineTo(0, 0);  // From (0, 0) again: a single pixel.
    const Framebuffer& fb = Shown();
    EXPECT_EQ(fb.At(2, 2), 0);
    EXPECT_EQ(fb.At(0, 0), 1);
    EXPECT_EQ(fb.At(9, 9), 0);
}

// Finding and reading the driver file is the loader's (driver_file_test); the
// device passes its failure on as the result, says it in one line and opens
// no display.
TEST_F(Graph, ADriverFileThatCannotBeLoadedLeavesGraphicsClosed)
{
    struct Case {
        const char* why;
        const char* path;  // Relative to the test's folder.
        int16_t result;
    };
    // The first path is the test's folder itself, with the driver files one level down, so none is
    // found. The second does hold an EGAVGA.DRV, but with CGA's content after the copy below. The
    // adapter is unset, so EGAVGA is the family looked for.
    const Case cases[] = {
        {"a folder without driver files", "", GrFileNotFound},
        {"another family's file under the name", "/drivers", GrInvalidDriver},
    };
    // SetUp has already put a proper EGAVGA.DRV there, and copy_file would fail on an existing
    // target without the overwrite option.
    std::filesystem::copy_file(drivers_ + "/CGA.DRV", drivers_ + "/EGAVGA.DRV",
                               std::filesystem::copy_options::overwrite_existing);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Record.opened.reset();
        testing::internal::CaptureStderr();
        EXPECT_EQ(Open(directory_ + c.path), c.result);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(Record.opened) << "a display was opened";
        EXPECT_EQ(GetMaxX(), -1) << "graphics stays closed";
        // One newline in all means exactly one message, ended properly.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_TRUE(said.starts_with("sinkos: cannot open graphics: ")) << said;
    }
}

TEST_F(Graph, FailsWithoutADisplay)
{
    // The driver files are in order in this test, so the refusal by the display opener is the one
    // cause of failure.
    Record.refuse = true;
    EXPECT_EQ(Open(), GrNoDisplay);
    EXPECT_EQ(GetMaxX(), -1) << "graphics stays closed";

    // The snapshot made for the run goes again; one that was there stays.
    const std::string made = directory_ + "/made.png", kept = directory_ + "/kept.png";
    // The old content is compared afterwards, so opening for the snapshot must neither empty nor
    // delete a file that was already there.
    support::WriteFile(kept, "old picture");
    for (const std::string& path : {made, kept}) {
        setenv("SINKOS_SNAPSHOT", path.c_str(), 1);
        EXPECT_EQ(Open(), GrNoDisplay);
    }
    EXPECT_FALSE(std::filesystem::exists(made));
    EXPECT_EQ(support::ReadFile(kept), "old picture");
}

TEST_F(Graph, WritesTheSnapshotAfterPuttingTheScreenBack)
{
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "on a run-time error stop" : "on CloseGraph");
        // Set before opening, so that the fake's destructor knows which file to measure while the
        // display closes.
        Record.snapshot = directory_ + (stop ? "/stop.png" : "/close.png");
        setenv("SINKOS_SNAPSHOT", Record.snapshot.c_str(), 1);
        ASSERT_EQ(Open(), GrOk);
        // At x = 1 the line is at y = 479 / 639, about 0.75, and so falls in row 1. Pixel (1, 0)
        // stays black, which the last check uses as its sample of background.
        Line(0, 0, 639, 479);
        PutPixel(639, 0, 4);
        if (stop) {
            CloseGraphForStop();
        } else {
            CloseGraph();
        }
        EXPECT_FALSE(Record.snapshot_before_close) << "the display closes first";
        std::string error;
        const auto png = support::DecodePng(support::ReadFile(Record.snapshot), &error);
        ASSERT_TRUE(png) << error;
        EXPECT_EQ(png->width, 640);
        EXPECT_EQ(png->height, 480);
        EXPECT_EQ(png->At(0, 0), (Rgb{0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(png->At(639, 479), (Rgb{0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(png->At(639, 0), (Rgb{0xAA, 0, 0}));
        EXPECT_EQ(png->At(1, 0), (Rgb{0, 0, 0}));
    }
}

// The picture is written over the old bytes and the file cut after it: a
// reader would take the PNG and overlook a tail left behind.
TEST_F(Graph, ASnapshotOverALongerFileLeavesNothingOfIt)
{
    const std::string path = directory_ + "/old.png";
    // Far longer than the PNG of an empty screen, so bytes would remain if the file were not cut.
    support::WriteFile(path, std::string(100000, 'x'));
    setenv("SINKOS_SNAPSHOT", path.c_str(), 1);
    ASSERT_EQ(Open(), GrOk);
    CloseGraph();
    const std::string bytes = support::ReadFile(path);
    // A PNG ends with the IEND chunk: four zero length bytes, the type and a four-byte checksum.
    // The count of 12 is needed because the text starts with zero bytes, at which a plain C string
    // would end.
    const std::string end("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    EXPECT_TRUE(bytes.ends_with(end)) << bytes.size() << " bytes, not ending with IEND";
    std::string error;
    EXPECT_TRUE(support::DecodePng(bytes, &error)) << error;
}

// What the device's result says when the snapshot fails; the line on
// standard error that says why is checked where users see it, end to end.
TEST_F(Graph, ASnapshotThatCannotBeMadeFailsBeforeAnyDisplayOpens)
{
    struct Case {
        std::string path;
        bool at_open;  // Made when graphics opens; otherwise it fails on CloseGraph.
    };
    // A folder that does not exist and a path that is itself a folder cannot be opened for
    // writing. On Linux /dev/full opens normally and fails when written to, so that error first
    // appears on CloseGraph.
    const Case cases[] = {
        {directory_ + "/missing/picture.png", true},
        {directory_, true},
        {"/dev/full", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        setenv("SINKOS_SNAPSHOT", c.path.c_str(), 1);
        Record.opened.reset();
        // The capture spans opening and closing, so one line is expected in total, whichever of
        // the two fails.
        testing::internal::CaptureStderr();
        const int16_t opened = Open();
        if (c.at_open) {
            EXPECT_EQ(opened, GrIOError);
            EXPECT_FALSE(Record.opened) << "a display was opened";
        } else {
            ASSERT_EQ(opened, GrOk);
            CloseGraph();
            EXPECT_EQ(GraphResult(), GrIOError);
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

// Checks the file's format as well as its colours: a PNG with a palette, at the smallest depth
// that holds the mode's colours, with exactly as many palette entries as the mode has.
TEST_F(Graph, SnapshotIsIndexedWithTheModesExactPalette)
{
    struct Case {
        const char* adapter;
        int bit_depth, colours;
    };
    const Case cases[] = {{"CGA", 1, 2}, {"EGAVGA", 4, 16}, {"IBM8514", 8, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adapter);
        setenv("SINKOS_ADAPTER", c.adapter, 1);
        const std::string path = directory_ + "/" + c.adapter + ".png";
        setenv("SINKOS_SNAPSHOT", path.c_str(), 1);
        ASSERT_EQ(Open(), GrOk);
        // Puts colour x at column x, which fits since each of these screens is at least 640 wide.
        // Colours beyond the count wrap: column 17 gets 1 in 16 colours, and 1 in 2 colours.
        for (int16_t colour = 0; colour < 256; ++colour) PutPixel(colour, 3, colour);
        CloseGraph();
        std::string error;
        const auto png = support::DecodePng(support::ReadFile(path), &error);
        ASSERT_TRUE(png) << error;
        // Colour type 3 is PNG's indexed kind, where pixels are palette numbers.
        EXPECT_EQ(png->colour_type, 3);
        EXPECT_EQ(png->bit_depth, c.bit_depth);
        ASSERT_EQ(png->palette.size(), static_cast<size_t>(c.colours));
        for (int i = 0; i < c.colours; ++i) {
            // Record.opened is a copy of the mode, so its palette can still be read after
            // CloseGraph has destroyed the display.
            EXPECT_EQ(png->palette[static_cast<size_t>(i)],
                      Record.opened->palette[static_cast<size_t>(i)])
                << i;
        }
        for (int x = 0; x < 256; ++x) {
            EXPECT_EQ(png->At(x, 3), Record.opened->palette[static_cast<size_t>(x % c.colours)])
                << x;
        }
    }
}

// Encodes small pictures directly, without the device, and compares them pixel by pixel after
// decoding.
TEST(EncodePng, KeepsEveryPixelAtEveryBitDepth)
{
    struct Case {
        int width, height, colours;
    };
    // Widths that leave a partly filled byte at the end of each row.
    const Case cases[] = {{9, 2, 2}, {3, 2, 16}, {5, 3, 256}, {1, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << ", " << c.colours << " colours");
        std::array<Rgb, 256> palette{};
        for (int i = 0; i < 256; ++i) {
            // Red equals the index, so no two entries are alike and a wrong index shows up as a
            // wrong colour.
            palette[static_cast<size_t>(i)] =
                Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                    static_cast<uint8_t>(i * 7)};
        }
        Framebuffer fb(c.width, c.height, c.colours, palette);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // Neighbours in a row differ by 5 modulo the count, so swapped or shifted pixels
                // are noticed. With 2 colours this gives a chessboard; with 16, pixel (1, 1) gets
                // 5 + 3 + 1 = 9.
                fb.Set(x, y, static_cast<uint8_t>((x * 5 + y * 3 + 1) % c.colours));
            }
        }
        const Result<std::string> bytes = EncodePng(fb);
        ASSERT_TRUE(bytes) << bytes.Why();
        std::string error;
        const auto png = support::DecodePng(*bytes, &error);
        ASSERT_TRUE(png) << error;
        ASSERT_EQ(png->width, c.width);
        ASSERT_EQ(png->height, c.height);
        for (int y = 0; y < png->height; ++y) {
            for (int x = 0; x < png->width; ++x) {
                ASSERT_EQ(png->At(x, y), fb.Colour(fb.At(x, y))) << x << "," << y;
            }
        }
    }
}

// The stream codes runs of a byte as copies: both sides of the shortest copy
// (3) and of the longest (258), runs that need several copies, runs that go
// on over a row's end, and rows of one colour, found a word at a time.
TEST(EncodePng, KeepsRunsOfEveryLength)
{
    struct Case {
        int colours;
        std::vector<int> runs;  // Lengths of runs of colours 0, 1, 2, ... in turn.
    };
    const Case cases[] = {
        {256, {1, 2, 3, 4, 1}},
        {256, {257, 1, 258, 1, 259, 1, 260, 1, 261}},
        {256, {516, 2, 517, 3, 518, 4, 519}},
        {256, {3000}},  // Over several rows, from the row's first byte.
        {16, {5, 600, 3, 16, 24, 9}},
        {16, {1, 2000}},
        {2, {7, 1, 300, 8, 16, 2, 900}},
    };
    std::array<Rgb, 256> palette{};
    for (int i = 0; i < 256; ++i) {
        palette[static_cast<size_t>(i)] = Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(i / 2),
                                              static_cast<uint8_t>(255 - i)};
    }
    for (const Case& c : cases) {
        // A row of 37 leaves a partly used last byte at 1 and 4 bits, while 64 fills whole bytes
        // at every depth. The two widths also place the row ends at different points within the
        // runs.
        for (const int width : {37, 64}) {
            SCOPED_TRACE(testing::Message() << c.colours << " colours, width " << width);
            int total = 0;
            for (const int run : c.runs) total += run;
            // Rounds up so the last run has room: 3000 pixels at width 37 need 82 rows, the last
            // holding 3 of them.
            const int height = (total + width - 1) / width;
            Framebuffer fb(width, height, c.colours, palette);
            int at = 0;
            for (size_t r = 0; r < c.runs.size(); ++r) {
                for (int k = 0; k < c.runs[r]; ++k, ++at) {
                    // The position counts on across runs and rows, so at width 37 pixel 40 is (3,
                    // 1). The first run has colour 1 and each next run the following one modulo
                    // the count, so adjacent runs differ; with 2 colours they alternate 1, 0.
                    fb.Set(at % width, at / width, static_cast<uint8_t>((r + 1) % c.colours));
                }
            }
            const Result<std::string> bytes = EncodePng(fb);
            ASSERT_TRUE(bytes) << bytes.Why();
            std::string error;
            const auto png = support::DecodePng(*bytes, &error);
            ASSERT_TRUE(png) << error;
            ASSERT_EQ(png->width, width);
            ASSERT_EQ(png->height, height);
            // Covers the whole picture, including the pixels after the last run that no run has
            // set.
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    ASSERT_EQ(png->At(x, y), fb.Colour(fb.At(x, y))) << x << "," << y;
                }
            }
        }
    }
}

}  // namespace
