// An installed copy: cmake --install into a fresh prefix, then the installed
// binary run from its driver folder, as the README tells users to.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

TEST(Install, PutsARunnableProgramInBinLibAndShare)
{
    const std::string prefix = support::MakeTempDir();
    const std::string command = std::string("'") + CMAKE_COMMAND + "' --install '" +
                                SINKOS_BUILD_DIR + "' --prefix '" + prefix + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_TRUE(fs::is_regular_file(prefix + "/bin/sinkos"));
    for (const char* family : {"CGA", "EGAVGA", "IBM8514", "HERC", "ATT", "PC3270"})
        EXPECT_TRUE(fs::is_regular_file(prefix + "/share/sinkos/" + family + ".DRV")) << family;
    if (fs::exists(std::string(SINKOS_BUILD_DIR) + "/sinkos-window.so")) {
        EXPECT_TRUE(fs::is_regular_file(prefix + "/lib/sinkos/sinkos-window.so"));
    }

    // The same picture as the build's own binary gives.
    const auto snapshot_of = [&](const std::string& program, const std::string& directory) {
        const std::string png = prefix + "/picture.png";
        support::RunOptions options;
        options.input = "0 360\n";
        options.env = {{"SINKOS_SNAPSHOT", png}};
        options.program = program;
        options.directory = directory;
        const support::RunResult run = support::Run(options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "zadej rozsahy x :");
        const std::string bytes = fs::exists(png) ? support::ReadFile(png) : "";
        fs::remove(png);
        return bytes;
    };
    const std::string installed = snapshot_of(prefix + "/bin/sinkos", prefix + "/share/sinkos");
    EXPECT_FALSE(installed.empty());
    EXPECT_EQ(installed, snapshot_of(SINKOS_BINARY, SINKOS_BUILD_DIR));
    fs::remove_all(prefix);
}

}  // namespace
