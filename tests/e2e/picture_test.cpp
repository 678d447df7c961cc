// The picture as a script sees it: the built program run without a terminal
// or display, its snapshot decoded and checked at the points the plot fixes,
// and the runs that end before any picture because graphics cannot start.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/png.h"
#include "tests/support/process.h"

namespace {

const Rgb Black{0, 0, 0};
const Rgb White{0xFF, 0xFF, 0xFF};
const Rgb Red{0xAA, 0, 0};
const char* const Prompt = "zadej rozsahy x :";
const char* const Families[] = {"CGA", "EGAVGA", "IBM8514", "HERC", "ATT", "PC3270"};

class Picture : public testing::Test {
  protected:
    void SetUp() override { directory_ = support::MakeTempDir(); }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    // Runs the program on `reply` (a second line end is the key that ends
    // the wait) and returns its snapshot, decoded.
    std::optional<support::DecodedPng> Plot(const std::string& reply, const std::string& adapter)
    {
        const std::string snapshot = directory_ + "/" + adapter + ".png";
        support::RunOptions options;
        options.input = reply + "\n\n";
        options.env = {{"SINKOS_ADAPTER", adapter}, {"SINKOS_SNAPSHOT", snapshot}};
        const support::RunResult run = support::Run(options);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        std::string error;
        std::optional<support::DecodedPng> png =
            support::DecodePng(support::ReadFile(snapshot), &error);
        EXPECT_TRUE(png) << error;
        return png;
    }

    // The driver files copied into a directory of their own, to break one.
    std::string CopyDrivers()
    {
        const std::string drivers = directory_ + "/drivers";
        std::filesystem::create_directory(drivers);
        for (const char* family : Families) {
            std::filesystem::copy_file(std::string(SINKOS_BUILD_DIR) + "/" + family + ".DRV",
                                       drivers + "/" + family + ".DRV");
        }
        return drivers;
    }

    std::string directory_;
};

struct Point {
    int x, y;
    Rgb colour;
    const char* what;
};

void ExpectPoints(const support::DecodedPng& png, const std::vector<Point>& points)
{
    for (const Point& p : points) {
        if (p.y < 0) continue;  // Above the top row: clipped away.
        EXPECT_EQ(png.At(p.x, p.y), p.colour) << p.what << " at (" << p.x << "," << p.y << ")";
    }
}

// Right of the last sample only the x axis remains.
void ExpectOnlyTheAxisRightOfTheCurves(const support::DecodedPng& png, int origin_y)
{
    int stray = 0;
    for (int y = 0; y < png.height; ++y) {
        for (int x = 551; x < png.width; ++x) {
            const Rgb want = y == origin_y ? White : Black;
            if (png.At(x, y) != want && ++stray <= 3) {
                ADD_FAILURE() << "pixel (" << x << "," << y << ") right of the curves";
            }
        }
    }
    EXPECT_EQ(stray, 0);
}

TEST_F(Picture, ZeroToThreeSixtyOnEveryAdapter)
{
    struct Case {
        const char* adapter;
        int width, height;
        Rgb dot;  // Colour 4: red with 16 colours or more; 4 mod 2 is black.
    };
    const Case cases[] = {
        {"EGAVGA", 640, 480, Red}, {"CGA", 640, 200, Black}, {"IBM8514", 1024, 768, Red},
        {"HERC", 720, 348, Black}, {"ATT", 640, 400, Black}, {"PC3270", 720, 350, Black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adapter);
        const std::optional<support::DecodedPng> png = Plot("0 360", c.adapter);
        ASSERT_TRUE(png);
        ASSERT_EQ(png->width, c.width);
        ASSERT_EQ(png->height, c.height);
        const int oy = c.height - 1 - 150;
        ExpectPoints(*png, {
                               {50, oy, White, "origin"},
                               {40, oy, White, "left end of the x axis"},
                               {39, oy, Black, "left of the x axis"},
                               {c.width - 1, oy, White, "right end of the x axis"},
                               {50, 0, White, "top of the y axis"},
                               {49, 0, Black, "left of the y axis"},
                               {50, oy + 10, White, "bottom of the y axis"},
                               {50, oy + 11, Black, "below the y axis"},
                               {51, oy - 1, White, "end of the first sine segment"},
                               {51, oy - 100, c.dot, "cosine dot of sample 1"},
                               {175, oy - 100, White, "sine at 90 degrees"},
                               {175, oy, c.dot, "cosine dot at 90 degrees, on the axis"},
                               {300, oy, White, "sine at 180 degrees"},
                               {300, oy + 100, c.dot, "cosine dot at 180 degrees"},
                               {550, oy, White, "sine at 360 degrees"},
                               {550, oy - 100, c.dot, "cosine dot at 360 degrees"},
                               {425, oy + 100, White, "sine at 270 degrees"},
                           });
        ExpectOnlyTheAxisRightOfTheCurves(*png, oy);
    }
}

TEST_F(Picture, RangesThatShapeTheCurves)
{
    struct Case {
        const char* reply;
        std::vector<Point> points;
    };
    const int oy = 329;  // 640 x 480.
    const Case cases[] = {
        {"45 45",
         {
             {50, oy, White, "origin"},
             {50, 294, White, "first segment, still in column 50"},
             {51, 293, White, "first segment, in column 51"},
             {51, 294, Black, "beside the first segment"},
             {51, oy - 71, White, "sine row, covering the dot"},
             {300, oy - 71, White, "sine row, covering the dot"},
             {549, oy - 71, White, "sine row, covering the dot"},
             {550, oy - 71, Red, "the last dot, which nothing covers"},
             {300, oy - 70, Black, "just below the sine row"},
             {300, oy, White, "the x axis"},
         }},
        {"90 90",
         {
             {51, oy - 100, White, "end of the steep first segment"},
             {300, oy - 100, White, "sine row"},
             {550, oy - 100, White, "sine row"},
             {51, oy, Red, "cosine dots along the x axis"},
             {300, oy, Red, "cosine dots along the x axis"},
             {550, oy, Red, "cosine dots along the x axis"},
             {50, oy, White, "origin"},
             {551, oy, White, "the axis again"},
         }},
        {"360 0",
         {
             {51, oy + 1, White, "first sine sample, below the axis"},
             {51, oy - 100, Red, "cosine dot of sample 1"},
             {175, oy + 100, White, "sine at 270 degrees"},
             {175, oy, Red, "cosine dot at 270 degrees"},
             {300, oy, White, "sine at 180 degrees"},
             {300, oy + 100, Red, "cosine dot at 180 degrees"},
             {550, oy, White, "sine at 0 degrees"},
             {550, oy - 100, Red, "cosine dot at 0 degrees"},
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const std::optional<support::DecodedPng> png = Plot(c.reply, "EGAVGA");
        ASSERT_TRUE(png);
        ExpectPoints(*png, c.points);
        ExpectOnlyTheAxisRightOfTheCurves(*png, oy);
    }
}

TEST_F(Picture, GraphicsThatCannotStartEndsWithStatusOne)
{
    struct Case {
        const char* why;
        void (*prepare)(const std::string& drivers);
        std::vector<std::pair<std::string, std::string>> env;
    };
    const Case cases[] = {
        {"driver file missing",
         [](const std::string& d) { std::filesystem::remove(d + "/EGAVGA.DRV"); },
         {}},
        {"driver file truncated",
         [](const std::string& d) {
             const std::string text = support::ReadFile(d + "/EGAVGA.DRV");
             support::WriteFile(d + "/EGAVGA.DRV", text.substr(0, text.size() - 20));
         },
         {}},
        {"driver file empty",
         [](const std::string& d) { support::WriteFile(d + "/EGAVGA.DRV", ""); },
         {}},
        {"driver file oversized",
         [](const std::string& d) {
             support::WriteFile(d + "/EGAVGA.DRV",
                                support::ReadFile(d + "/EGAVGA.DRV") + std::string(5000, '\n'));
         },
         {}},
        {"another family's file",
         [](const std::string& d) {
             std::filesystem::copy_file(d + "/HERC.DRV", d + "/EGAVGA.DRV",
                                        std::filesystem::copy_options::overwrite_existing);
         },
         {}},
        {"a directory in its place",
         [](const std::string& d) {
             std::filesystem::remove(d + "/EGAVGA.DRV");
             std::filesystem::create_directory(d + "/EGAVGA.DRV");
         },
         {}},
        {"a FIFO in its place",
         [](const std::string& d) {
             std::filesystem::remove(d + "/EGAVGA.DRV");
             ASSERT_EQ(mkfifo((d + "/EGAVGA.DRV").c_str(), 0644), 0);
         },
         {}},
        {"the CGA file broken, on CGA",
         [](const std::string& d) {
             support::WriteFile(d + "/CGA.DRV", "SINKOS-DRIVER 1\nfamily CGA\n");
         },
         {{"SINKOS_ADAPTER", "cga"}}},
        {"an adapter that is not detected", [](const std::string&) {}, {{"SINKOS_ADAPTER", "VGA"}}},
        {"an unknown display", [](const std::string&) {}, {{"SINKOS_DISPLAY", "plotter"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove_all(directory_ + "/drivers");
        const std::string drivers = CopyDrivers();
        c.prepare(drivers);
        const std::string snapshot = directory_ + "/picture.png";
        support::RunOptions options;
        options.input = "0 360\n\n";
        options.directory = drivers;
        options.env = c.env;
        options.env.push_back({"SINKOS_SNAPSHOT", snapshot});
        const support::RunResult run = support::Run(options);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, Prompt) << "the prompt and nothing else";
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(std::filesystem::exists(snapshot));
    }
}

TEST_F(Picture, ASnapshotThatCannotBeWrittenIsReportedAndTheRunStillSucceeds)
{
    const std::string snapshot = directory_ + "/missing/picture.png";
    support::RunOptions options;
    options.input = "0 360\n\n";
    options.env = {{"SINKOS_SNAPSHOT", snapshot}};
    const support::RunResult run = support::Run(options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, Prompt);
    EXPECT_EQ(run.err,
              "sinkos: cannot write snapshot " + snapshot + ": No such file or directory\n");
}

}  // namespace
