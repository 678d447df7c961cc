// An installed copy: cmake --install into a fresh prefix, then the installed
// binary run from folders of the user's, as the README tells users to.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

class Install : public testing::Test {
  protected:
    void SetUp() override
    {
        const std::string command = std::string("'") + CMAKE_COMMAND + "' --install '" +
                                    SINKOS_BUILD_DIR + "' --prefix '" + prefix_ + "' >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    void TearDown() override { fs::remove_all(prefix_); }

    // The snapshot of 0 to 360 that `program` draws, run in `directory`.
    support::RunResult Snapshot(const std::string& program, const std::string& directory,
                                std::string* png)
    {
        const std::string path = prefix_ + "/picture.png";
        support::RunOptions options;
        options.input = "0 360\n";
        options.env = {{"SINKOS_SNAPSHOT", path}};
        options.program = program;
        options.directory = directory;
        const support::RunResult run = support::Run(options);
        *png = fs::exists(path) ? support::ReadFile(path) : "";
        fs::remove(path);
        return run;
    }

    const std::string prefix_ = support::MakeTempDir();
};

TEST_F(Install, PutsTheProgramInBinLibAndShare)
{
    ASSERT_TRUE(fs::is_regular_file(prefix_ + "/bin/sinkos"));
    for (const char* family : {"CGA", "EGAVGA", "IBM8514", "HERC", "ATT", "PC3270"})
        EXPECT_TRUE(fs::is_regular_file(prefix_ + "/share/sinkos/" + family + ".DRV")) << family;
    if (fs::exists(std::string(SINKOS_BUILD_DIR) + "/sinkos-window.so")) {
        EXPECT_TRUE(fs::is_regular_file(prefix_ + "/lib/sinkos/sinkos-window.so"));
    }
}

// The driver files are looked for in the current directory, then in the
// install's data folder found from the binary's real path.
TEST_F(Install, FindsItsDriverFilesFromAnyFolderTheUsersOwnFirst)
{
    std::string built;
    ASSERT_EQ(Snapshot(SINKOS_BINARY, SINKOS_BUILD_DIR, &built).status, 0);
    ASSERT_FALSE(built.empty());

    struct Case {
        const char* why;
        void (*prepare)(const std::string& folder, const std::string& prefix);
        bool through_link;  // Run as a symbolic link in the folder to the installed binary.
        // The line on standard error after "cannot open graphics: ", from the
        // folder and the install's data folder; nullptr: the picture is drawn.
        std::string (*says)(const std::string& folder, const std::string& data);
    };
    const auto nothing = [](const std::string&, const std::string&) {};
    const Case cases[] = {
        {"no driver files here: the install's", nothing, false, nullptr},
        {"a link elsewhere to the binary: still the install's, by its real path", nothing, true,
         nullptr},
        {"the user's own file wins, even a broken one",
         [](const std::string& folder, const std::string&) {
             support::WriteFile(folder + "/EGAVGA.DRV", "SINKOS-DRIVER 1\n");
         },
         false,
         [](const std::string&, const std::string&) {
             return std::string("broken driver file EGAVGA.DRV: ");
         }},
        // Last: it takes the file from the install.
        {"in neither place",
         [](const std::string&, const std::string& prefix) {
             fs::remove(prefix + "/share/sinkos/EGAVGA.DRV");
         },
         false,
         [](const std::string& folder, const std::string& data) {
             return "driver file EGAVGA.DRV not found in the current directory, " + folder +
                    ", nor in " + data + "\n";
         }},
    };
    const std::string real_prefix = fs::canonical(prefix_).string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string folder = real_prefix + "/elsewhere";
        fs::remove_all(folder);
        fs::create_directory(folder);
        c.prepare(folder, prefix_);
        std::string program = prefix_ + "/bin/sinkos";
        if (c.through_link) {
            fs::create_symlink(program, folder + "/sinkos");
            program = folder + "/sinkos";
        }
        std::string png;
        const support::RunResult run = Snapshot(program, folder, &png);
        if (!c.says) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, "zadej rozsahy x :");
            EXPECT_TRUE(png == built) << "not the build tree's picture";
            continue;
        }
        EXPECT_EQ(run.status, 1);
        const std::string says = c.says(folder, real_prefix + "/share/sinkos");
        EXPECT_EQ(run.err.substr(0, 30 + says.size()), "sinkos: cannot open graphics: " + says);
    }
}

}  // namespace
