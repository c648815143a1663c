#include <filesystem>
#include <gtest/gtest.h>

#include "program_dir.h"

using lirune::settingsBesideProgram;

TEST(ProgramDir, SystemProgramFoldersNeverHoldSettings)
{
    // Root may write to all of them; a packaged program must still not.
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/usr/games", "/bin", "/sbin", "/usr/bin/../bin", "/usr"})
        EXPECT_FALSE(settingsBesideProgram(dir)) << dir;
}

TEST(ProgramDir, AnUnpackedProgramKeepsThemBesideIt)
{
    const auto root = std::filesystem::temp_directory_path() / ("lirune-program-dir-" + std::to_string(::getpid()));
    // An unpacked package tree looks like /usr but is not.
    std::filesystem::create_directories(root / "usr" / "bin");
    EXPECT_TRUE(settingsBesideProgram(root.string()));
    EXPECT_TRUE(settingsBesideProgram((root / "usr" / "bin").string()));
    EXPECT_FALSE(settingsBesideProgram((root / "missing").string()));
    EXPECT_FALSE(settingsBesideProgram(""));
    std::filesystem::remove_all(root);
}
