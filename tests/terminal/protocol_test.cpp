// The table of picture protocols: each found by its name alone, and each
// named where users read the valid values.

#include "platform/terminal/protocol.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(ProtocolNamed, FindsEachRowByItsExactName)
{
    for (const PictureProtocol& row : PictureProtocols) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ProtocolNamed(row.name), row.protocol);
        EXPECT_EQ(ProtocolNamed(std::string(row.name) + " "), std::nullopt);
        EXPECT_EQ(ProtocolNamed(row.name.substr(1)), std::nullopt);
    }
    EXPECT_EQ(ProtocolNamed(""), std::nullopt);
    EXPECT_EQ(ProtocolNamed("Kitty"), std::nullopt) << "the caller folds the case";
}

// The README's table of settings lists every protocol as a value of
// SINKOS_DISPLAY.
TEST(PictureProtocols, AreAllValuesInTheReadme)
{
    std::ifstream file(SINKOS_SOURCE_DIR "/README.md");
    std::stringstream readme;
    readme << file.rdbuf();
    std::string row;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("| `SINKOS_DISPLAY`")) row = line;
    }
    ASSERT_FALSE(row.empty()) << "no row for SINKOS_DISPLAY";
    for (const PictureProtocol& protocol : PictureProtocols) {
        EXPECT_NE(row.find("`terminal:" + std::string(protocol.name) + "`"), std::string::npos)
            << protocol.name;
    }
}

}  // namespace
