/*
 * Checks the platform layer's settings path, program path, error text, file identity and clocks.
 * Settings paths are compared with a table of common cases plus the ones platformSettingsCases()
 * supplies for the platform; the other tests check properties that hold on any machine. The file
 * identity test works in a temporary directory and removes it at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/system.h"
#include "tests/platform/system_cases.h"

namespace {

TEST(SettingsPath, ExeExtensionRules) {
    struct Case {
        const char* program;
        const char* settings;
    } cases[] = {
        {"C:\\SMS\\tgsms.exe", "C:\\SMS\\tgsms.cfg"},
        {"C:\\SMS\\TGSMS.EXE", "C:\\SMS\\TGSMS.cfg"},
        {"C:\\old.exe.files\\tgsms.exe", "C:\\old.cfg"},      // the first occurrence counts
        {"C:\\a.EXE.d\\tgsms.exe", "C:\\a.EXE.d\\tgsms.cfg"}, // ".exe" before ".EXE"
        {"/opt/tg/tgserver.exe", "/opt/tg/tgserver.cfg"},
        {"C:\\SMS\\tgsms.exec", "C:\\SMS\\tgsms.cfg"}, // all after it is replaced
        {"C:\\SMS\\tgsms.Exe", ""},                    // mixed case: no settings file
        {"C:\\SMS\\tgsms.com", ""},
        {"", ""},
    };
    // The program path is cut at the matched extension and ".cfg" is appended; an empty result
    // means that no extension matched.
    for (const Case& c : cases)
        EXPECT_EQ(plat::settingsPathFor(c.program), c.settings) << c.program;
    for (const tgtest::SettingsCase& c : tgtest::platformSettingsCases())
        EXPECT_EQ(plat::settingsPathFor(c.program), c.settings) << c.program;
}

TEST(System, ProgramPathNamesThisTestAndHasASettingsFile) {
    std::string path = plat::programPath();
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path.find("test_platform"), std::string::npos) << path;
    std::string settings = plat::settingsPathFor(path);
    EXPECT_FALSE(settings.empty());
    EXPECT_EQ(settings.substr(settings.size() - 4), ".cfg");
}

TEST(System, ErrorTextIsOneLineOfTheSystemsReason) {
    // 2 is "file not found" on both systems (ENOENT, ERROR_FILE_NOT_FOUND).
    const std::string text = plat::errorText(2);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find("error 2"), std::string::npos) << text;
}

TEST(System, SameFileFollowsSpellingsNotNames) {
    namespace fs = std::filesystem;
    // The clock value in the name keeps a directory left by an earlier run from being picked up.
    const fs::path dir =
        fs::temp_directory_path() / ("tg_same_" + std::to_string(plat::monotonicMs()));
    // The "sub" directory has to exist, since a POSIX system looks it up before it follows the
    // ".." behind it.
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "a.txt") << "a";
    std::ofstream(dir / "b.txt") << "a";
    const std::string a = (dir / "a.txt").string();
    EXPECT_TRUE(plat::sameFile(a, a));
    EXPECT_TRUE(plat::sameFile(a, (dir / "sub" / ".." / "a.txt").string()));
    EXPECT_FALSE(plat::sameFile(a, (dir / "b.txt").string())); // same bytes, another file
    EXPECT_FALSE(plat::sameFile(a, (dir / "none.txt").string()));
    // Equal names are not enough: with no file there, nothing can be identified as the same.
    EXPECT_FALSE(plat::sameFile((dir / "none.txt").string(), (dir / "none.txt").string()));
    // With an error code the call does not throw where hard links are unsupported, and the check
    // is skipped.
    std::error_code ec;
    fs::create_hard_link(a, dir / "link.txt", ec);
    if (!ec) {
        EXPECT_TRUE(plat::sameFile(a, (dir / "link.txt").string()));
    }
    fs::remove_all(dir);
}

TEST(System, LocalTimeAndClocks) {
    plat::LocalTime t = plat::localTime();
    EXPECT_GE(t.year, 2024);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_GE(t.day, 1);
    EXPECT_LE(t.day, 31);
    EXPECT_LE(t.hour, 23);
    EXPECT_LE(t.minute, 59);
    // 60 leaves room for a leap second.
    EXPECT_LE(t.second, 60);
    uint64_t start = plat::monotonicMs();
    plat::sleepMs(60);
    uint64_t took = plat::monotonicMs() - start;
    EXPECT_GE(took, 55u);
    // Neither call has a result to check; they only have to return.
    plat::sleepMs(0);
    plat::yieldThread();
}

} // namespace
