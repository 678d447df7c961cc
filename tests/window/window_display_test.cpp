// Where the program takes its window module from, and which modules it takes:
// run with stand-in modules, so no desktop is needed.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/window_module.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

TEST(WindowModule, IsTakenFromTheFirstPlaceWhereItLoadsAtItsOwnVersion)
{
    struct Module {
        const char* which;  // A stand-in, or "junk".
        const char* place;  // Where it lies, from the prefix.
    };
    struct Case {
        const char* name;
        std::vector<Module> modules;
        // After "SINKOS_DISPLAY asks for a window, but ", with PREFIX for the
        // folder; "": the window showed and its key ended the run.
        std::string says;
    };
    const std::string missing =
        "the window module sinkos-window.so is neither beside the binary nor in "
        "../lib/sinkos from there";
    const std::string other_version = " is of interface version " +
                                      std::to_string(SINKOS_WINDOW_API_VERSION + 1) + ", not " +
                                      std::to_string(SINKOS_WINDOW_API_VERSION);
    const Case cases[] = {
        {"beside the binary", {{FAKE_MODULE_CURRENT, "bin"}}, ""},
        {"installed layout", {{FAKE_MODULE_CURRENT, "lib/sinkos"}}, ""},
        {"another interface version",
         {{FAKE_MODULE_OTHER, "bin"}},
         "no window module loads: PREFIX/bin/sinkos-window.so" + other_version},
        {"in the current directory only", {{FAKE_MODULE_CURRENT, "run"}}, missing},
        {"in lib, not lib/sinkos, and on LD_LIBRARY_PATH", {{FAKE_MODULE_CURRENT, "lib"}}, missing},
        {"a file that is no module",
         {{"junk", "bin"}},
         "no window module loads: PREFIX/bin/sinkos-window.so does not load (...)"},
        {"none anywhere", {}, missing},
        // One that does not load is passed over for the next place.
        {"a broken one beside the binary, a good one installed",
         {{"junk", "bin"}, {FAKE_MODULE_CURRENT, "lib/sinkos"}},
         ""},
        {"another version beside the binary, a good one installed",
         {{FAKE_MODULE_OTHER, "bin"}, {FAKE_MODULE_CURRENT, "lib/sinkos"}},
         ""},
        {"both places fail: each is named",
         {{"junk", "bin"}, {FAKE_MODULE_OTHER, "lib/sinkos"}},
         "no window module loads: PREFIX/bin/sinkos-window.so does not load (...); "
         "PREFIX/lib/sinkos/sinkos-window.so" +
             other_version},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string prefix = fs::canonical(support::MakeTempDir()).string();
        for (const char* folder : {"bin", "lib/sinkos", "run"})
            fs::create_directories(prefix + "/" + folder);
        fs::copy_file(SINKOS_BINARY, prefix + "/bin/sinkos");
        fs::copy_file(std::string(SINKOS_BUILD_DIR) + "/EGAVGA.DRV", prefix + "/run/EGAVGA.DRV");
        for (const Module& module : c.modules) {
            const std::string path = prefix + "/" + module.place + "/sinkos-window.so";
            if (std::string_view(module.which) == "junk") {
                support::WriteFile(path, "not a shared object\n");
            } else {
                fs::copy_file(module.which, path);
            }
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
        EXPECT_EQ(run.status, c.says.empty() ? 0 : 1) << run.err;
        // Nothing of the loader's reaches the terminal; the program says why,
        // with the loader's reason in its own words (which differ between C
        // libraries).
        std::string says = c.says;
        for (size_t at; (at = says.find("PREFIX")) != std::string::npos;)
            says.replace(at, 6, prefix);
        const std::string said = std::regex_replace(
            run.err, std::regex(R"(does not load \([^)]+\))"), "does not load (...)");
        EXPECT_EQ(said, says.empty() ? ""
                                     : "sinkos: cannot open graphics: SINKOS_DISPLAY asks for "
                                       "a window, but " +
                                           says + "\n");
        fs::remove_all(prefix);
    }
}

}  // namespace
