// The picture as a script sees it: the built program run without a terminal
// or display, its snapshot decoded and checked at the points the plot fixes,
// and the runs that end before any picture because graphics cannot start.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/png.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tests/support/screen.h"

namespace {

// Colours are compared exactly, channel by channel, so these must be the very values in the
// decoded PNG.
const Rgb Black{0, 0, 0};
const Rgb White{0xFF, 0xFF, 0xFF};
const Rgb Red{0xAA, 0, 0};
const char* const Prompt = "zadej rozsahy x :";
// Each name is both a value of SINKOS_ADAPTER and, with .DRV added, the name of a driver file in
// the build folder.
const char* const Families[] = {"CGA", "EGAVGA", "IBM8514", "HERC", "ATT", "PC3270"};

// GoogleTest builds a new fixture for each test, so snapshots, copied drivers and other files of
// one test stay out of the next one's folder, which is removed at the end even when an assertion
// failed.
class Picture : public testing::Test {
  protected:
    void SetUp() override { directory_ = support::MakeTempDir(); }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    // Runs the program on `reply` (a second line end is the key that ends
    // the wait) and returns its snapshot, decoded.
    std::optional<support::DecodedPng> Plot(const std::string& reply, const std::string& adapter)
    {
        // The adapter names the file, so runs on different adapters keep separate pictures, while
        // a second run on the same adapter writes to the same path.
        const std::string snapshot = directory_ + "/" + adapter + ".png";
        support::RunOptions options;
        options.input = reply + "\n\n";
        options.env = {{"SINKOS_ADAPTER", adapter}, {"SINKOS_SNAPSHOT", snapshot}};
        const support::RunResult run = support::Run(options);
        // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that
        // returns void. A failure is recorded here, and callers then stop on the empty optional
        // with ASSERT_TRUE before they read the picture.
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
        // The folder must not hold driver files yet: copy_file without options throws when its
        // target exists. A caller that wants a second set removes the folder first.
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

// A pixel the plot fixes, counted from the top left with y growing downwards; `what` names it in
// the failure message.
struct Point {
    int x, y;
    Rgb colour;
    const char* what;
};

void ExpectPoints(const support::DecodedPng& png, const std::vector<Point>& points)
{
    for (const Point& p : points) {
        // Only the short CGA picture needs this: its origin is at row 200 - 1 - 150 = 49, so a
        // sine of 1 belongs at row 49 - 100 = -51, where there is no pixel to read.
        if (p.y < 0) continue;  // Above the top row: clipped away.
        EXPECT_EQ(png.At(p.x, p.y), p.colour) << p.what << " at (" << p.x << "," << p.y << ")";
    }
}

// Right of the last sample only the x axis remains.
void ExpectOnlyTheAxisRightOfTheCurves(const support::DecodedPng& png, int origin_y)
{
    // Counts every wrong pixel but describes only the first three, so that a badly wrong picture
    // does not flood the log. The last sample is in column 550, hence the start at 551.
    int stray = 0;
    for (int y = 0; y < png.height; ++y) {
        for (int x = 551; x < png.width; ++x) {
            const Rgb want = y == origin_y ? White : Black;
            // The order matters: && evaluates ++stray only for a pixel that differs, so right
            // pixels are never counted.
            if (png.At(x, y) != want && ++stray <= 3) {
                ADD_FAILURE() << "pixel (" << x << "," << y << ") right of the curves";
            }
        }
    }
    EXPECT_EQ(stray, 0);
}

// The 500 steps from column 50 to column 550 spread 360 degrees at 0.72 degrees a column. Column
// 175 is sample 125, so 125 * 0.72 = 90 degrees; columns 300, 425 and 550 are 180, 270 and 360
// degrees.
TEST_F(Picture, ZeroToThreeSixtyOnEveryAdapter)
{
    struct Case {
        const char* adapter;
        int width, height;
        Rgb dot;  // Colour 4: red with 16 colours or more; 4 mod 2 is black.
    };
    // On the four adapters whose dot is black, a dot shows only where it falls on something white.
    // The point at 90 degrees is such a place: the cosine is 0 there, and the dot blackens one
    // pixel of the x axis.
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
        // The origin lies 150 rows above the bottom row, whatever the height: row 329 of 480, row
        // 49 of 200. A value of 1 is 100 rows, so sample 1, at 0.72 degrees, has its sine 1 row
        // above the axis (100 * 0.0126 = 1.26) and its cosine 100 rows above.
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

// Equal bounds give flat curves, which show what is drawn over what, and falling bounds run the
// curves backwards. EGAVGA suits this because its red dots differ from both the white lines and
// the black ground, and no row is clipped.
TEST_F(Picture, RangesThatShapeTheCurves)
{
    struct Case {
        const char* reply;
        std::vector<Point> points;
    };
    const int oy = 329;  // 640 x 480.
    // For "45 45" both curves are 100 * 0.7071, rounded to 71 rows up, row 258. The first segment
    // climbs from row 329 to 258 within two columns, so it changes column halfway, between rows
    // 294 and 293. Each later sine segment starts on the dot of the sample before and hides it, so
    // only the dot in column 550 stays red. For "360 0" sample 1 is 359.28 degrees, whose sine
    // puts it one row below the axis, and column 175 is 270 degrees.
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

// Every cause of graphics failing to open: status 1, nothing on standard
// output after the prompt, and one line on standard error that names it.
TEST_F(Picture, GraphicsThatCannotStartEndsWithStatusOneAndOneLineSayingWhy)
{
    // Nothing creates the folder "missing", so creating the snapshot fails because its parent is
    // not there.
    const std::string missing_folder = directory_ + "/missing/picture.png";
    struct Case {
        const char* why;
        // A plain function pointer, so the lambdas below can capture nothing and get the folder to
        // spoil as their argument.
        void (*prepare)(const std::string& drivers);
        std::vector<std::pair<std::string, std::string>> env;
        std::string says;  // How the line begins after "sinkos: cannot open graphics: ".
        // With "" the loop adds no SINKOS_SNAPSHOT: such a case either sets its own in `env` or
        // tests the lack of one.
        std::string snapshot = "picture.png";  // In the test's folder; "" for none.
    };
    // For the cases whose fault is in a setting: the drivers stay whole, so the line on standard
    // error can only come from that setting.
    const auto keep = [](const std::string&) {};
    const Case cases[] = {
        {"driver file missing",
         [](const std::string& d) { std::filesystem::remove(d + "/EGAVGA.DRV"); },
         {},
         "driver file EGAVGA.DRV not found in the current directory, " + directory_ +
             "/drivers, nor in "},
        {"driver file truncated",
         [](const std::string& d) {
             // The file must be at least 20 bytes long, as the subtraction is unsigned and would
             // wrap to a length that cuts nothing.
             const std::string text = support::ReadFile(d + "/EGAVGA.DRV");
             support::WriteFile(d + "/EGAVGA.DRV", text.substr(0, text.size() - 20));
         },
         {},
         "broken driver file EGAVGA.DRV: "},
        {"driver file empty",
         [](const std::string& d) { support::WriteFile(d + "/EGAVGA.DRV", ""); },
         {},
         "broken driver file EGAVGA.DRV: "},
        {"driver file oversized",
         [](const std::string& d) {
             // The 5000 added bytes exceed the limit of 4096 by themselves, so the case holds
             // whatever the size of the real file.
             support::WriteFile(d + "/EGAVGA.DRV",
                                support::ReadFile(d + "/EGAVGA.DRV") + std::string(5000, '\n'));
         },
         {},
         "cannot read driver file EGAVGA.DRV: larger than 4096 bytes"},
        {"another family's file",
         [](const std::string& d) {
             // CopyDrivers has already put an EGAVGA.DRV here, and without overwrite_existing the
             // copy would throw. The file is sound but names another family inside.
             std::filesystem::copy_file(d + "/HERC.DRV", d + "/EGAVGA.DRV",
                                        std::filesystem::copy_options::overwrite_existing);
         },
         {},
         "driver file EGAVGA.DRV is for HERC, not EGAVGA"},
        {"a directory in its place",
         [](const std::string& d) {
             // The regular file has to go first, since a directory cannot be created over it.
             std::filesystem::remove(d + "/EGAVGA.DRV");
             std::filesystem::create_directory(d + "/EGAVGA.DRV");
         },
         {},
         "cannot read driver file EGAVGA.DRV: not a regular file"},
        {"a FIFO in its place",
         [](const std::string& d) {
             std::filesystem::remove(d + "/EGAVGA.DRV");
             // Opening a FIFO to read normally blocks until a writer comes, and none ever does
             // here, so the program has to refuse it without waiting. A failed assertion leaves
             // only this lambda, not the test.
             ASSERT_EQ(mkfifo((d + "/EGAVGA.DRV").c_str(), 0644), 0);
         },
         {},
         "cannot read driver file EGAVGA.DRV: not a regular file"},
        {"the CGA file broken, on CGA",
         [](const std::string& d) {
             // The right family but nothing after it. The other driver cases set no adapter and
             // break EGAVGA.DRV, the one used by default; this one shows that the chosen adapter's
             // file is the one read.
             support::WriteFile(d + "/CGA.DRV", "SINKOS-DRIVER 1\nfamily CGA\n");
         },
         {{"SINKOS_ADAPTER", "cga"}},
         "broken driver file CGA.DRV: "},
        {"an adapter that is not detected",
         keep,
         {{"SINKOS_ADAPTER", "VGA"}},
         "SINKOS_ADAPTER is \"VGA\"; valid values: CGA, EGAVGA, IBM8514, HERC, ATT, PC3270"},
        {"an unknown display",
         keep,
         {{"SINKOS_DISPLAY", "braille"}},
         "SINKOS_DISPLAY is \"braille\"; valid values: auto, none, terminal, terminal:kitty, "
         "terminal:sixel, terminal:iterm2, terminal:symbols, window"},
        // A valid choice once the blank is dropped, but there is no terminal.
        {"the terminal with a trailing blank, on a pipe",
         keep,
         {{"SINKOS_DISPLAY", "terminal "}},
         "SINKOS_DISPLAY asks for the terminal, but standard output is not a terminal"},
        {"no terminal, no desktop and no snapshot",
         keep,
         {{"SINKOS_DISPLAY", "AUTO"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
         "no display can show the picture: standard output is not a terminal and no desktop is "
         "set (DISPLAY and WAYLAND_DISPLAY are empty); run it in a terminal or on a desktop, or "
         "set SINKOS_SNAPSHOT to a PNG file",
         ""},
        {"a snapshot in a folder that is not there",
         keep,
         {{"SINKOS_SNAPSHOT", missing_folder}},
         "cannot create snapshot " + missing_folder + ": No such file or directory",
         ""},
        // Read-only even for root: sysfs makes no files (EACCES, or EROFS
        // where it is mounted read-only).
        {"a snapshot in a read-only place",
         keep,
         {{"SINKOS_SNAPSHOT", "/sys/sinkos.png"}},
         "cannot create snapshot /sys/sinkos.png: ",
         ""},
        {"a snapshot named as a folder",
         keep,
         {{"SINKOS_SNAPSHOT", directory_}},
         "cannot create snapshot " + directory_ + ": Is a directory",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Every case starts from whole drivers: the damage of the case before must go, and
        // CopyDrivers needs the folder gone.
        std::filesystem::remove_all(directory_ + "/drivers");
        const std::string drivers = CopyDrivers();
        c.prepare(drivers);
        const std::string snapshot = directory_ + "/" + c.snapshot;
        support::RunOptions options;
        options.input = "0 360\n\n";
        // The program looks for drivers in its current directory first, so it meets the spoiled
        // copy before any whole file elsewhere.
        options.directory = drivers;
        options.env = c.env;
        // Must follow the assignment of `env` above, which replaces the whole list.
        if (!c.snapshot.empty()) options.env.push_back({"SINKOS_SNAPSHOT", snapshot});
        const support::RunResult run = support::Run(options);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, Prompt) << "the prompt and nothing else";
        const std::string line = "sinkos: cannot open graphics: " + c.says;
        // The first line end must also be the last character, which makes it exactly one line.
        // Only the beginning is compared, because some messages go on with details that the case
        // leaves open.
        EXPECT_TRUE(run.err.starts_with(line) && run.err.find('\n') == run.err.size() - 1)
            << run.err << "expected one line that begins: " << line;
        if (!c.snapshot.empty()) {
            // A start that fails must not leave an empty or partial picture behind.
            EXPECT_FALSE(std::filesystem::exists(snapshot));
        }
    }
}

// SINKOS_SNAPSHOT=-: standard output holds the PNG and nothing else; the
// prompt, the reply's echo and any report go to the terminal, or nowhere
// when there is none.
TEST_F(Picture, ASnapshotOnStandardOutputIsThePngAlone)
{
    // The same plot written to a named file gives the bytes that standard output has to match
    // exactly.
    const std::string reference = directory_ + "/reference.png";
    support::RunOptions plain;
    plain.input = "0 360\n\n";
    plain.env = {{"SINKOS_SNAPSHOT", reference}};
    ASSERT_EQ(support::Run(plain).status, 0);
    const std::string picture = support::ReadFile(reference);
    // An empty reference would let the comparisons below pass with no picture at all.
    ASSERT_FALSE(picture.empty());

    struct Case {
        const char* why;
        std::string reply;
        // The exit status; when it is not 0, it is also the number in the "Runtime error" line on
        // the terminal.
        int status;
    };
    const Case cases[] = {
        {"a plot", "0 360", 0},
        {"a bad reply: its report goes to the terminal", "abc", 106},
        {"a number too large", "0 1e39", 205},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // No terminal at all (Run gives it a session of its own), input
        // from a file.
        const std::string input = directory_ + "/input";
        support::WriteFile(input, c.reply + "\n\n");
        support::RunOptions options;
        options.input_fd = open(input.c_str(), O_RDONLY | O_CLOEXEC);
        options.env = {{"SINKOS_SNAPSHOT", "-"}};
        const support::RunResult run = support::Run(options);
        // The descriptor belongs to the test, which opens a new one for each case.
        close(options.input_fd);
        EXPECT_EQ(run.status, c.status);
        // Holds for the bad replies too: without a terminal their report is dropped rather than
        // sent to standard error, and only the status tells.
        EXPECT_EQ(run.err, "");
        // Compared inside EXPECT_TRUE so that a mismatch prints the output in its visible form and
        // not raw PNG bytes.
        EXPECT_TRUE(run.out == (c.status == 0 ? picture : "")) << support::Visible(run.out);

        // On a terminal, standard output sent to a file.
        const std::string output = directory_ + "/out.png";
        support::PtyOptions terminal;
        terminal.program = "/bin/sh";
        // The shell only redirects standard output; exec then puts the program in its place, so
        // the session's exit status is the program's own. The redirection also empties the file,
        // so a bad reply is not checked against the picture of an earlier case.
        terminal.arguments = {"-c", "exec '" SINKOS_BINARY "' >'" + output + "'"};
        terminal.env = {{"SINKOS_SNAPSHOT", "-"}};
        support::PtySession session(terminal);
        ASSERT_TRUE(session.WaitForText(Prompt)) << support::Visible(session.Output());
        session.Type(c.reply + "\r");
        // Only a plot waits for a key; a bad reply ends the run by itself. The key is typed once
        // line editing and signal keys are off, the sign that the key wait has begun, so it cannot
        // be taken as part of the reply.
        if (c.status == 0) {
            ASSERT_TRUE(session.WaitForSettings([](const termios& t) {
                return !(t.c_lflag & (ICANON | ISIG));
            })) << support::Visible(session.Output());
            session.Type("q");
        }
        const std::optional<support::ExitStatus> exit = session.WaitForExit();
        ASSERT_TRUE(exit) << "still running";
        EXPECT_EQ(exit->status, c.status);
        if (c.status != 0) {
            EXPECT_TRUE(session.WaitForText("Runtime error " + std::to_string(c.status)))
                << support::Visible(session.Output());
        }
        // The terminal's output must begin with the prompt and the echoed reply, so nothing may be
        // printed before them.
        EXPECT_TRUE(session.Output().starts_with(Prompt + c.reply))
            << support::Visible(session.Output());
        EXPECT_TRUE(support::ReadFile(output) == (c.status == 0 ? picture : ""));
    }
}

// The settings ignore case and the blanks around them.
TEST_F(Picture, SettingsIgnoreCaseAndSurroundingBlanks)
{
    support::PtyOptions options;
    // A value that is not recognised ends the run with status 1 before any picture, so the status
    // 0 and the symbols checked below show that both settings were accepted.
    options.env = {{"SINKOS_DISPLAY", " Terminal:Symbols "}, {"SINKOS_ADAPTER", "\tcga "}};
    support::PtySession session(options);
    ASSERT_TRUE(session.WaitForText(Prompt)) << support::Visible(session.Output());
    session.Type("0 360\r");
    // From the screen's change on, the only wait for input is the key wait.
    ASSERT_TRUE(session.WaitForText(support::EnterAlternateScreen))
        << support::Visible(session.Output());
    ASSERT_TRUE(session.WaitForIdle()) << support::Visible(session.Output());
    session.Type("q");
    const std::optional<support::ExitStatus> exit = session.WaitForExit();
    ASSERT_TRUE(exit) << "still running";
    EXPECT_EQ(exit->status, 0) << support::Visible(session.Output());
    // A low bound rather than an exact count: it tells a drawn picture from a few stray symbols
    // without fixing the layout.
    EXPECT_GT(support::BrailleCharacters(session.Output()), 100) << "the picture as symbols";
}

}  // namespace
