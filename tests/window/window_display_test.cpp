// Where the program takes its window module from, and which modules it takes:
// run with stand-in modules, so no desktop is needed.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

TEST(WindowModule, IsTakenBesideTheBinaryOrFromLibSinkosOnlyAtItsOwnVersion)
{
    struct Case {
        const char* name;
        const char* module;  // Which stand-in, "junk", or nullptr for none.
        const char* place;   // Where it lies, from the prefix.
        int status;          // 0: the window showed and its key ended the run.
    };
    const Case cases[] = {
        {"beside the binary", FAKE_MODULE_CURRENT, "bin", 0},
        {"installed layout", FAKE_MODULE_CURRENT, "lib/sinkos", 0},
        {"another interface version", FAKE_MODULE_OTHER, "bin", 1},
        {"in the current directory only", FAKE_MODULE_CURRENT, "run", 1},
        {"in lib, not lib/sinkos, and on LD_LIBRARY_PATH", FAKE_MODULE_CURRENT, "lib", 1},
        {"a file that is no module", "junk", "bin", 1},
        {"none anywhere", nullptr, "bin", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string prefix = support::MakeTempDir();
        for (const char* folder : {"bin", "lib/sinkos", "run"})
            fs::create_directories(prefix + "/" + folder);
        fs::copy_file(SINKOS_BINARY, prefix + "/bin/sinkos");
        fs::copy_file(std::string(SINKOS_BUILD_DIR) + "/EGAVGA.DRV", prefix + "/run/EGAVGA.DRV");
        const std::string module = prefix + "/" + c.place + "/sinkos-window.so";
        if (c.module && std::string_view(c.module) == "junk") {
            support::WriteFile(module, "not a shared object\n");
        } else if (c.module) {
            fs::copy_file(c.module, module);
        }

        support::RunOptions options;
        options.input = "0 360\n";
        // A desktop must be named for the module to be loaded at all; the
        // stand-in never connects to it.
        options.env = {
            {"SINKOS_DISPLAY", "window"}, {"DISPLAY", ":99"}, {"LD_LIBRARY_PATH", prefix + "/lib"}};
        options.directory = prefix + "/run";
        options.program = prefix + "/bin/sinkos";
        const support::RunResult run = support::Run(options);
        EXPECT_EQ(run.status, c.status) << run.err;
        // Nothing of the loader's reaches the terminal; the program says why.
        EXPECT_EQ(run.err, c.status == 0 ? ""
                                         : "sinkos: cannot open graphics: SINKOS_DISPLAY asks for "
                                           "a window, but the window module sinkos-window.so "
                                           "(beside the binary, or in ../lib/sinkos from there) "
                                           "is missing, does not load or is of another version\n");
        fs::remove_all(prefix);
    }
}

}  // namespace
