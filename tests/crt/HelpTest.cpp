// The start-up's --help and --version: the layer's settings for every program, and
// of the program only what it registers. A program that registers nothing is named
// by its executable and gets the layer's version.
#include "Environment.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST(Help, TheLayersPartNamesEveryVariableAndNoProgram) {
    e2e::Result help = e2e::Run({BARE_PROGRAM_EXE, "--help"}, {"CE_DEVICE=toaster"});
    ASSERT_EQ(0, help.exitCode) << help.err;
    EXPECT_EQ(0u, help.out.rfind("usage: ce_bare_program [--help | --version]\nA Windows CE program.\n", 0))
        << help.out;
    for (const ce::crt::Variable& v : ce::crt::kVariables) {
        std::string line = std::string("\n  ") + v.name + " ";
        EXPECT_NE(std::string::npos, help.out.find(line)) << v.name << "\n" << help.out;
    }
    EXPECT_EQ(std::string::npos, Lower(help.out).find("tarnvale")) << help.out;
    EXPECT_EQ(std::string::npos, help.out.find("man ")) << help.out;

    e2e::Result version = e2e::Run({BARE_PROGRAM_EXE, "--version"}, {});
    EXPECT_EQ(0, version.exitCode);
    EXPECT_EQ("ce_bare_program " CE_VERSION "\n", version.out);
}

// The program's registration (a source the build adds to its executable) frames the
// layer's part: its description first, its exit codes and manual last.
TEST(Help, TheProgramsOwnLinesFrameTheLayers) {
    e2e::Result help = e2e::Run({TARNVALE_EXE, "--help"}, {});
    ASSERT_EQ(0, help.exitCode) << help.err;
    std::size_t description = help.out.find("Shows whether the WiFi radio is on");
    std::size_t variable = help.out.find("\n  CE_DEVICE ");
    std::size_t notes = help.out.find("Manual: man tarnvale");
    ASSERT_NE(std::string::npos, description) << help.out;
    ASSERT_NE(std::string::npos, variable) << help.out;
    ASSERT_NE(std::string::npos, notes) << help.out;
    EXPECT_LT(description, variable);
    EXPECT_LT(variable, notes);
}

}  // namespace
