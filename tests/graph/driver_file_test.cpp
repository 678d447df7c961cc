// Driver files: what the parser accepts and refuses, the files the program
// ships with, and finding and reading a family's file in a directory.

#include "platform/graph/driver_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/graph/graph.h"
#include "tests/support/palette.h"
#include "tests/support/process.h"

namespace {

// A well-formed file for `family` with `colours` palette lines, each line
// ended by `eol`. Colour i is (i, 2i, 3i) modulo 256, so every line differs.
std::string DriverText(const std::string& family, int width, int height, int colours,
                       const std::string& eol = "\n")
{
    // The header lines come in one fixed order: magic, family, mode, colour count, then the word
    // "palette". The colour lines and "end" follow. Tests swap parts of this text by exact match,
    // so changing its wording or spacing also means changing their search strings.
    std::string text = "SINKOS-DRIVER 1" + eol + "family " + family + eol + "mode " +
                       std::to_string(width) + " " + std::to_string(height) + eol + "colours " +
                       std::to_string(colours) + eol + "palette" + eol;
    for (int i = 0; i < colours; ++i) {
        // Six hex digits and the terminating NUL take 7 of the 8 bytes. The modulo keeps each
        // component to two digits: colour 200 gives 200, 400 % 256 = 144 and 600 % 256 = 88,
        // written "C89058".
        char line[8];
        std::snprintf(line, sizeof line, "%02X%02X%02X", i % 256, (2 * i) % 256, (3 * i) % 256);
        text += line + eol;
    }
    return text + "end" + eol;
}

std::string Cga()
{
    return DriverText("CGA", 640, 200, 2);
}
std::string Ega()
{
    return DriverText("EGAVGA", 640, 480, 16);
}

// Changes the first match only, in its own copy of the text. A pattern that is not found fails the
// test, so a refusal case cannot pass or fail on text that was never altered. The check is an
// EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // std::string::replace throws out_of_range when given npos, so a missed pattern hands the text
    // back unchanged after the failure above.
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Each family's one mode.
struct ExpectedMode {
    const char* family;
    int width, height, colours;
};
// Written out as literals instead of being read from the program's own Families table, so a wrong
// number there shows up as a mismatch. Both the generated texts and the shipped files are checked
// against these rows.
constexpr ExpectedMode ExpectedModes[] = {
    {"CGA", 640, 200, 2},  {"EGAVGA", 640, 480, 16}, {"IBM8514", 1024, 768, 256},
    {"HERC", 720, 348, 2}, {"ATT", 640, 400, 2},     {"PC3270", 720, 350, 2},
};

TEST(ParseDriverFile, ReadsEveryFamilysMode)
{
    for (const ExpectedMode& c : ExpectedModes) {
        SCOPED_TRACE(c.family);
        const Result<Mode> mode =
            ParseDriverFile(DriverText(c.family, c.width, c.height, c.colours));
        // Must be an ASSERT: the lines below dereference the result, which holds a mode only on
        // success.
        ASSERT_TRUE(mode) << mode.Why();
        EXPECT_EQ(mode->family, c.family);
        EXPECT_EQ(mode->width, c.width);
        EXPECT_EQ(mode->height, c.height);
        EXPECT_EQ(mode->colours, c.colours);
        for (int i = 0; i < c.colours; ++i) {
            // The same formula as in DriverText, so each palette entry must come back in its own
            // place with red, green and blue in that order.
            const Rgb want{static_cast<uint8_t>(i % 256), static_cast<uint8_t>((2 * i) % 256),
                           static_cast<uint8_t>((3 * i) % 256)};
            EXPECT_EQ(mode->palette[static_cast<size_t>(i)], want) << "colour " << i;
        }
    }
}

TEST(ParseDriverFile, AcceptsOnlyTheExactFormat)
{
    struct Case {
        std::string text;
        bool accepted;
        const char* why;
    };
    // Nearly all cases start from this accepted text and alter one spot, so a refusal can be put
    // down to that spot. Two values are easy to spoil: the height 4294967776 is 2^32 + 480, which
    // a parser wrapping at 32 bits would take for the valid 480; and the NUL case passes the
    // length 14 (13 letters and blanks plus the NUL), since without it the string would end before
    // the NUL.
    const std::string ega = Ega();
    const Case cases[] = {
        {DriverText("EGAVGA", 640, 480, 16, "\r\n"), true, "CRLF line ends"},
        {Replace(ega, "end\n", "end"), true, "no line end after \"end\""},
        {Replace(ega, "\n0F1E2D\n", "\n0f1e2d\n"), true, "lower-case hex"},
        {"", false, "empty"},
        {std::string(MaxDriverFileSize + 1, '\n'), false, "one byte over the size cap"},
        {Replace(ega, "end\n", std::string(MaxDriverFileSize - ega.size() + 1, 'x')), false,
         "junk that makes it one byte too long"},
        {Replace(ega, "SINKOS-DRIVER 1", "SINKOS-DRIVER 2"), false, "another version"},
        {Replace(ega, "SINKOS-DRIVER 1", "SINKOS-DRIVER 01"), false, "version with a leading zero"},
        {Replace(ega, "SINKOS-DRIVER 1", "sinkos-driver 1"), false, "magic in lower case"},
        {Replace(ega, "SINKOS-DRIVER 1", "SINKOS-DRIVER 1 "), false, "blank after the magic"},
        {"\xEF\xBB\xBF" + ega, false, "byte order mark before the magic"},
        {Replace(ega, "family EGAVGA", "family VGA"), false, "unknown family"},
        {Replace(ega, "family EGAVGA", "family egavga"), false, "family in lower case"},
        {Replace(ega, "family EGAVGA", "family  EGAVGA"), false, "two blanks after the keyword"},
        {Replace(ega, "family EGAVGA", "Family EGAVGA"), false, "keyword capitalised"},
        {Replace(ega, "mode 640 480", "mode 1024 768"), false, "another family's mode"},
        {Replace(ega, "mode 640 480", "mode 640 479"), false, "one row short"},
        {Replace(ega, "mode 640 480", "mode +640 480"), false, "signed width"},
        {Replace(ega, "mode 640 480", "mode 0640 480"), false, "leading zero"},
        {Replace(ega, "mode 640 480", "mode 640 480 "), false, "trailing blank"},
        {Replace(ega, "mode 640 480", "mode 640  480"), false, "two blanks between the numbers"},
        {Replace(ega, "mode 640 480", "mode 640"), false, "height missing"},
        {Replace(ega, "mode 640 480", "mode 640 4294967776"), false, "a height past 32 bits"},
        {Replace(ega, "colours 16", "colours 256"), false, "another family's colour count"},
        {Replace(ega, "colours 16", "colours -16"), false, "signed count"},
        {Replace(ega, "colours 16", "colours 16x"), false, "junk after the count"},
        {Replace(ega, "palette\n", "palette \n"), false, "blank after \"palette\""},
        {Replace(ega, "\n0F1E2D\n", "\n0F1E2G\n"), false, "bad hex digit"},
        {Replace(ega, "\n0F1E2D\n", "\n0F1E2\n"), false, "five hex digits"},
        {Replace(ega, "\n0F1E2D\n", "\n0F1E2D0\n"), false, "seven hex digits"},
        {Replace(ega, "\n0F1E2D\n", "\n+F1E2D\n"), false, "a sign in the colour"},
        {Replace(ega, "\n0F1E2D\n", "\n 0F1E2D\n"), false, "a blank before the colour"},
        {Replace(ega, "\n0F1E2D\n", "\n0x1E2D\n"), false, "0x prefix"},
        {Replace(ega, "\n0F1E2D\n", "\n"), false, "15 palette lines for 16 colours"},
        {Replace(ega, "\n0F1E2D\n", "\n0F1E2D\n0F1E2D\n"), false, "17 palette lines"},
        {ega + "x", false, "junk after \"end\""},
        {ega + "\n", false, "an empty line after \"end\""},
        {Replace(ega, "end\n", "end \n"), false, "blank after \"end\""},
        {Replace(ega, "end\n", "END\n"), false, "\"end\" in upper case"},
        {Replace(ega, "end\n", "end\r\n\r\n"), false, "an empty CRLF line after \"end\""},
        {Replace(ega, "palette\n", "palette\r\r\n"), false, "two CRs before the LF"},
        {Replace(ega, "family EGAVGA\n", "family EGAVGA\r"), false, "a CR alone as a line end"},
        {Replace(ega, "family EGAVGA", std::string("family EGAVGA\0", 14)), false, "a NUL"},
        {Replace(Cga(), "mode 640 200", "mode 1024 768"), false, "a CGA file claiming 1024 x 768"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Result<Mode> mode = ParseDriverFile(c.text);
        EXPECT_EQ(mode.Ok(), c.accepted) << (mode ? "" : mode.Why());
        if (mode) {
            // The accepted cases are all EGAVGA texts, so colour 15 is the last of their 16: (15,
            // 30, 45), or 0F1E2D. It is also the line the lower-case case rewrites, which shows
            // that those digits are decoded and not just let through.
            EXPECT_EQ(mode->palette[15], (Rgb{0x0F, 0x1E, 0x2D}));
        } else {
            EXPECT_FALSE(mode.Why().empty());  // Says what is wrong, for whoever looks.
        }
    }
}

TEST(ParseDriverFile, RefusesEveryTruncation)
{
    // Every prefix short of the final "end" is a file cut off while written.
    const std::string ega = Ega();
    // The text is 178 bytes long, so the lengths run from 0 to 176, the last one ending in "en".
    // Length 177 lacks only the final line end and is left out because the parser accepts that, as
    // the format test checks. Adding 1 on the left avoids subtracting from an unsigned size.
    for (size_t length = 0; length + 1 < ega.size(); ++length) {
        SCOPED_TRACE(testing::Message() << length << " of " << ega.size() << " bytes");
        EXPECT_FALSE(ParseDriverFile(ega.substr(0, length)));
    }
}

TEST(ShippedDriverFiles, CarryTheFamilysModeAndStandardPalette)
{
    const Rgb black{0, 0, 0}, white{0xFF, 0xFF, 0xFF};
    const auto& ega = support::Ega;
    for (const ExpectedMode& c : ExpectedModes) {
        SCOPED_TRACE(c.family);
        const std::string path = std::string(SINKOS_SOURCE_DIR) + "/drivers/" + c.family + ".DRV";
        // Reads the files from the source tree, not generated text, so an edit to a .DRV file that
        // breaks its format or its colours fails here.
        const Result<Mode> mode = ParseDriverFile(support::ReadFile(path));
        ASSERT_TRUE(mode) << mode.Why();
        EXPECT_EQ(mode->family, c.family);
        EXPECT_EQ(mode->width, c.width);
        EXPECT_EQ(mode->height, c.height);
        ASSERT_EQ(mode->colours, c.colours);
        // Two-colour families have only entries 0 and 1 to compare. The continue keeps them away
        // from the 16-colour loop below.
        if (c.colours == 2) {
            EXPECT_EQ(mode->palette[0], black);
            EXPECT_EQ(mode->palette[1], white);
            continue;
        }
        // Families with 16 and with 256 colours share the same first 16 entries.
        for (int i = 0; i < 16; ++i) EXPECT_EQ(mode->palette[static_cast<size_t>(i)], ega[i]) << i;
        if (c.colours == 256) {
            EXPECT_EQ(mode->palette[255], white);
            // The ramp before white: greys, lighter at each step, none black or white.
            for (size_t i = 232; i < 255; ++i) {
                const Rgb grey = mode->palette[i];
                EXPECT_TRUE(grey.r == grey.g && grey.g == grey.b) << i;
                // Entry 231 is not part of the ramp, so the first grey is compared with 0 instead,
                // which also rules out black. From there each grey must be strictly lighter than
                // the one before: equal neighbours fail.
                EXPECT_GT(grey.r, i == 232 ? 0 : mode->palette[i - 1].r) << i;
                EXPECT_LT(grey.r, 0xFF) << i;
            }
        }
    }
}

// A directory of driver files for LoadDriverFile, EGAVGA's and CGA's.
class DriverDirectory : public testing::Test {
  protected:
    void SetUp() override
    {
        // The tests rename, damage and delete driver files, so they work on copies in a temporary
        // directory. The files go one level down, in "drivers", which leaves directory_ itself as
        // a folder that exists but holds no driver file.
        directory_ = support::MakeTempDir();
        drivers_ = directory_ + "/drivers";
        std::filesystem::create_directory(drivers_);
        for (const char* family : {"EGAVGA", "CGA"}) {
            support::WriteFile(
                drivers_ + "/" + family + ".DRV",
                support::ReadFile(SINKOS_SOURCE_DIR "/drivers/" + std::string(family) + ".DRV"));
        }
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }
    // The graphics result the load gives: GrOk, or its failure's code.
    static int Code(const Result<Mode>& mode) { return mode ? GrOk : mode.Error().code; }

    // Depends on EGAVGA being the second row of Families; the tests below expect that family's
    // name and width, so they fail if the table is reordered. Inside the fixture's tests this name
    // hides the function Ega() above.
    static constexpr const FamilyMode& Ega = Families[1];
    std::string directory_, drivers_;
};

TEST_F(DriverDirectory, FindsTheFileOrSaysWhyNot)
{
    // The prepare step is a plain function pointer, so its lambdas cannot capture anything and get
    // the directory as their argument. The words in says are looked at only when the load fails;
    // they tell apart failures that share a code, such as a missing file and a directory of that
    // name.
    struct Case {
        const char* why;
        void (*prepare)(const std::string& drivers);
        int16_t result;
        const char* says;  // Part of the failure's words.
    };
    const Case cases[] = {
        {"exact name", [](const std::string&) {}, GrOk, ""},
        {"lower-case name",
         [](const std::string& d) {
             std::filesystem::rename(d + "/EGAVGA.DRV", d + "/egavga.drv");
         },
         GrOk, ""},
        {"mixed-case name",
         [](const std::string& d) {
             std::filesystem::rename(d + "/EGAVGA.DRV", d + "/EgaVga.Drv");
         },
         GrOk, ""},
        {"a symbolic link to the file",
         [](const std::string& d) {
             // The file moves to a name that does not match the family, so the load can succeed
             // only by following the link.
             std::filesystem::rename(d + "/EGAVGA.DRV", d + "/real");
             std::filesystem::create_symlink(d + "/real", d + "/EGAVGA.DRV");
         },
         GrOk, ""},
        {"missing", [](const std::string& d) { std::filesystem::remove(d + "/EGAVGA.DRV"); },
         GrFileNotFound, "driver file EGAVGA.DRV not found in "},
        {"a directory of that name",
         [](const std::string& d) {
             std::filesystem::remove(d + "/EGAVGA.DRV");
             std::filesystem::create_directory(d + "/EGAVGA.DRV");
         },
         GrFileNotFound, "not a regular file"},
        {"a lower-case directory of that name",
         [](const std::string& d) {
             // With no exact name present, the directory is met through the case-insensitive
             // search, which must refuse it just as the exact lookup does.
             std::filesystem::remove(d + "/EGAVGA.DRV");
             std::filesystem::create_directory(d + "/egavga.drv");
         },
         GrFileNotFound, "not a regular file"},
        {"a FIFO of that name, which must not block",
         [](const std::string& d) {
             std::filesystem::remove(d + "/EGAVGA.DRV");
             // Opening a FIFO for reading normally waits for a writer, and none comes here, so a
             // blocking open would hang the test. A failed ASSERT leaves only this lambda; the
             // load below still runs.
             ASSERT_EQ(mkfifo((d + "/EGAVGA.DRV").c_str(), 0644), 0);
         },
         GrFileNotFound, "not a regular file"},
        {"a dangling symbolic link",
         [](const std::string& d) {
             std::filesystem::remove(d + "/EGAVGA.DRV");
             // The name is there but its target is not, so the failure speaks of a file that
             // cannot be read, not of one that was not found.
             std::filesystem::create_symlink(d + "/nowhere", d + "/EGAVGA.DRV");
         },
         GrFileNotFound, "cannot read driver file "},
        {"the exact name wins over a case-insensitive match",
         [](const std::string& d) {
             std::filesystem::rename(d + "/EGAVGA.DRV", d + "/egavga.drv");
             // Only the magic line, so this file is broken while the lower-case one is good. The
             // expected failure proves that the exact name was chosen and that the load does not
             // go on to the other file.
             support::WriteFile(d + "/EGAVGA.DRV", "SINKOS-DRIVER 1\n");
         },
         GrInvalidDriver, "broken driver file "},
        // Two rows, so that only the byte order of the names passes both.
        {"of two case-insensitive matches, the first in byte order (good)",
         [](const std::string& d) {
             // Upper-case "E" (0x45) sorts before lower-case "e" (0x65), so EgaVga.Drv comes
             // first. It is the good file here and the broken one in the next row; a load that
             // took whichever file parses would fail that row.
             std::filesystem::rename(d + "/EGAVGA.DRV", d + "/EgaVga.Drv");
             support::WriteFile(d + "/egavga.drv", "SINKOS-DRIVER 1\n");
         },
         GrOk, ""},
        {"of two case-insensitive matches, the first in byte order (broken)",
         [](const std::string& d) {
             std::filesystem::rename(d + "/EGAVGA.DRV", d + "/egavga.drv");
             support::WriteFile(d + "/EgaVga.Drv", "SINKOS-DRIVER 1\n");
         },
         GrInvalidDriver, "EgaVga.Drv"},
        {"another family's file under this name",
         [](const std::string& d) {
             // The target was already written before this step, and copy_file reports an error for
             // an existing target unless told to overwrite. The CGA file is valid in itself, so
             // what is refused is the family it names.
             std::filesystem::copy_file(d + "/CGA.DRV", d + "/EGAVGA.DRV",
                                        std::filesystem::copy_options::overwrite_existing);
         },
         GrInvalidDriver, " is for CGA, not EGAVGA"},
        {"truncated",
         [](const std::string& d) {
             const std::string text = support::ReadFile(d + "/EGAVGA.DRV");
             support::WriteFile(d + "/EGAVGA.DRV", text.substr(0, text.size() / 2));
         },
         GrInvalidDriver, "broken driver file "},
        {"oversized: valid text padded past the cap",
         [](const std::string& d) {
             // The padding alone is as long as the cap, so the file is over it whatever the length
             // of the shipped text.
             support::WriteFile(d + "/EGAVGA.DRV", support::ReadFile(d + "/EGAVGA.DRV") +
                                                       std::string(MaxDriverFileSize, '\n'));
         },
         GrInvalidDriver, "larger than 4096 bytes"},
        {"empty", [](const std::string& d) { support::WriteFile(d + "/EGAVGA.DRV", ""); },
         GrInvalidDriver, "broken driver file "},
    };
    const std::string cga = support::ReadFile(SINKOS_SOURCE_DIR "/drivers/CGA.DRV");
    const std::string ega = support::ReadFile(SINKOS_SOURCE_DIR "/drivers/EGAVGA.DRV");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Every case starts from a fresh directory, because the one before may have left a link, a
        // FIFO, a folder or a renamed file behind. Both files must be in place before prepare
        // runs, since the cases rename, remove or copy them.
        std::filesystem::remove_all(drivers_);
        std::filesystem::create_directory(drivers_);
        support::WriteFile(drivers_ + "/EGAVGA.DRV", ega);
        support::WriteFile(drivers_ + "/CGA.DRV", cga);
        c.prepare(drivers_);
        const Result<Mode> mode = LoadDriverFile(drivers_, Ega);
        EXPECT_EQ(Code(mode), c.result) << (mode ? "" : mode.Why());
        if (mode) {
            // The code alone would not show which file was read; the family and the width do.
            EXPECT_EQ(mode->family, "EGAVGA");
            EXPECT_EQ(mode->width, 640);
        } else {
            EXPECT_NE(mode.Why().find(c.says), std::string::npos) << mode.Why();
        }
    }
}

TEST_F(DriverDirectory, LooksInTheGivenPathOrTheCurrentDirectory)
{
    EXPECT_EQ(Code(LoadDriverFile(drivers_ + "/", Ega)), GrOk) << "a path ending in a slash";
    // The files lie one level down in "drivers", so this also shows that the search does not go
    // into subfolders.
    EXPECT_EQ(Code(LoadDriverFile(directory_, Ega)), GrFileNotFound) << "no driver files there";
    EXPECT_EQ(Code(LoadDriverFile(directory_ + "/no-such-folder", Ega)), GrFileNotFound);
    // The current directory belongs to the whole process. It is put back before any result is
    // checked, because an ASSERT returns at once and TearDown then deletes the directory the
    // process would still be in.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(drivers_);
    const Result<Mode> here = LoadDriverFile("", Ega);
    std::filesystem::current_path(directory_);
    const Result<Mode> elsewhere = LoadDriverFile("", Ega);
    std::filesystem::current_path(before);
    EXPECT_EQ(Code(here), GrOk);
    // An ASSERT, since the next check reads the failure's words and a successful load has none.
    ASSERT_EQ(Code(elsewhere), GrFileNotFound);
    // Said so that the user sees which folder was meant.
    EXPECT_NE(elsewhere.Why().find("the current directory, " + directory_), std::string::npos)
        << elsewhere.Why();
}

}  // namespace
