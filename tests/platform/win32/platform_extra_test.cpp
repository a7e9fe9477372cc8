// Win32 specifics: the message queue is a real window, files are opened with
// write-through when asked.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/message.h"
#include "platform/signals.h"
#include "tests/support/harness.h"
#include "tests/support/win32/screenshot.h"

namespace {

static const bool crashGuard = tgtest::installCrashGuard();

TEST(MessageQueueWin32, TheHandleIsAWindowThatPostMessageReaches) {
    plat::MessageQueue q;
    HWND w = static_cast<HWND>(q.handle());
    ASSERT_TRUE(IsWindow(w));
    ASSERT_TRUE(PostMessageA(w, WM_USER + 5, 1, 2));
    plat::QueuedMessage m{};
    ASSERT_TRUE(q.wait(&m, 1000));
    EXPECT_EQ(m.message, UINT(WM_USER + 5));
}

TEST(FileWin32, WriteThroughFileKeepsItsData) {
    tgtest::TempDir dir;
    std::string path = dir.file("through.bin");
    plat::File f;
    plat::FileOptions o;
    o.write = true;
    o.disposition = plat::Disposition::CreateAlways;
    o.shared = true;
    o.writeThrough = true;
    ASSERT_TRUE(f.open(path.c_str(), o)) << f.lastError();
    size_t n = 0;
    ASSERT_TRUE(f.write("abc", 3, &n));
    // Another handle (of the system, not the platform layer) reads it at once.
    HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    char buffer[4] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(other, buffer, 3, &got, nullptr));
    EXPECT_EQ(got, 3u);
    EXPECT_STREQ(buffer, "abc");
    CloseHandle(other);
}

uint32_t be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The picture has the window's size and shows its red client area in the
// middle and the caption drawn by Wine at the top.
TEST(Screenshot, AWindowIsSavedAsAPngOfItsRectangle) {
    if (tgtest::env("DISPLAY").empty())
        GTEST_SKIP() << "no display: run inside tools/wine-session";
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = CreateSolidBrush(RGB(255, 0, 0));
    wc.lpszClassName = "TgScreenshotTest";
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(0, wc.lpszClassName, "Sn\xEDmek" /* cp1250 */,
                             WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 240, 160, nullptr, nullptr,
                             wc.hInstance, nullptr);
    ASSERT_NE(w, nullptr);
    RECT r;
    GetWindowRect(w, &r);
    std::string path;
    ASSERT_TRUE(tgtest::saveWindowScreenshot(w, "platform_window", &path));
    DestroyWindow(w);

    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    std::vector<unsigned char> png(1 << 20);
    png.resize(std::fread(png.data(), 1, png.size(), f));
    std::fclose(f);
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(be32(&png[16]), uint32_t(r.right - r.left));
    EXPECT_EQ(be32(&png[20]), uint32_t(r.bottom - r.top));
    // One IDAT right after IHDR; its stored blocks hold 65535 raw bytes each.
    const size_t idat = 33 + 8, width = size_t(r.right - r.left);
    ASSERT_EQ(std::string(reinterpret_cast<char*>(&png[idat - 4]), 4), "IDAT");
    auto pixel = [&](size_t x, size_t y) {
        size_t raw = y * (width * 3 + 1) + 1 + x * 3;
        size_t at = idat + 2 + raw / 65535 * (65535 + 5) + 5 + raw % 65535;
        return at + 2 < png.size() ? uint32_t(png[at]) << 16 | png[at + 1] << 8 | png[at + 2]
                                   : 0xFFFFFFFFu;
    };
    EXPECT_EQ(pixel(width / 2, size_t(r.bottom - r.top) * 2 / 3), 0xFF0000u);
    EXPECT_NE(pixel(width / 2, 4), 0xFF0000u) << "the caption";

    std::string screen;
    EXPECT_TRUE(tgtest::saveScreenScreenshot("platform_screen", &screen));
}

// Windows has no reload request. (A console event is not sent here: it would
// reach every process on the console, the test runner too.)
// The holder of FileLockWin32.AnotherProcessHoldsItUntilTerminated: this
// executable started again with this one test (disabled otherwise); it takes
// the lock named in TG_LOCK_PATH, says so with TG_LOCK_PATH.ready and waits to
// be terminated.
TEST(FileLockWin32, DISABLED_HolderForAnotherProcess) {
    const std::string path = tgtest::env("TG_LOCK_PATH");
    ASSERT_FALSE(path.empty());
    plat::FileLock lock;
    ASSERT_EQ(lock.tryLock(path.c_str()), plat::FileLock::Taken);
    HANDLE ready = CreateFileA((path + ".ready").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(ready, INVALID_HANDLE_VALUE);
    CloseHandle(ready);
    Sleep(60000);
}

// Another process holds the lock: busy here; TerminateProcess (no clean-up
// of its own) drops it.
TEST(FileLockWin32, AnotherProcessHoldsItUntilTerminated) {
    tgtest::TempDir dir;
    const std::string path = dir.file("x.lck");
    char self[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
    std::string command = std::string("\"") + self +
                          "\" --gtest_also_run_disabled_tests "
                          "--gtest_filter=FileLockWin32.DISABLED_HolderForAnotherProcess";
    ASSERT_TRUE(SetEnvironmentVariableA("TG_LOCK_PATH", path.c_str()));
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    PROCESS_INFORMATION child = {};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &start, &child));
    SetEnvironmentVariableA("TG_LOCK_PATH", nullptr);
    CloseHandle(child.hThread);
    const std::string ready = path + ".ready";
    for (int i = 0; i < 400 && GetFileAttributesA(ready.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(50);
    EXPECT_NE(GetFileAttributesA(ready.c_str()), INVALID_FILE_ATTRIBUTES);
    plat::FileLock lock;
    EXPECT_EQ(lock.tryLock(path.c_str()), plat::FileLock::Busy);
    EXPECT_EQ(lock.lastError(), DWORD(ERROR_LOCK_VIOLATION));
    TerminateProcess(child.hProcess, 9);
    EXPECT_EQ(WaitForSingleObject(child.hProcess, 20000), WAIT_OBJECT_0);
    CloseHandle(child.hProcess);
    EXPECT_EQ(lock.tryLock(path.c_str()), plat::FileLock::Taken) << lock.lastError();
}

TEST(SignalsWin32, HandlerInstallsAndNeverAsksToReload) {
    ASSERT_TRUE(plat::installControlHandlers());
    EXPECT_FALSE(plat::takeReloadRequest());
    EXPECT_FALSE(plat::shutdownRequested());
}

} // namespace

// The Win32 backend behaves as the POSIX one: a device is refused by a
// regular-only open (GetFileType), CreateNew never opens what is there,
// temporary names differ and a replacement moves the whole new file in.
TEST(FileWin32, RegularOnlyExclusiveNamesAndReplacement) {
    tgtest::TempDir dir;
    plat::File f;
    plat::FileOptions data;
    data.regularOnly = true;
    EXPECT_FALSE(f.open("NUL", data));
    EXPECT_TRUE(f.notRegular());

    const std::string target = dir.file("a.cfg");
    uint32_t error = 0;
    ASSERT_TRUE(plat::writeFileReplacing(target.c_str(), "old", 3, &error));
    plat::FileOptions exclusive;
    exclusive.write = true;
    exclusive.disposition = plat::Disposition::CreateNew;
    EXPECT_FALSE(f.open(target.c_str(), exclusive));
    plat::File a, b;
    std::string pa, pb;
    ASSERT_TRUE(plat::createTempBeside(target.c_str(), &a, &pa, &error));
    ASSERT_TRUE(plat::createTempBeside(target.c_str(), &b, &pb, &error));
    EXPECT_NE(pa, pb);
    a.close();
    b.close();
    plat::removeFile(pa.c_str());
    plat::removeFile(pb.c_str());
    ASSERT_TRUE(plat::writeFileReplacing(target.c_str(), "new text", 8, &error));
    plat::File in;
    plat::FileOptions read;
    read.shared = true;
    ASSERT_TRUE(in.open(target.c_str(), read));
    char buffer[16] = {};
    size_t got = 0;
    ASSERT_TRUE(in.read(buffer, sizeof buffer, &got));
    EXPECT_EQ(std::string(buffer, got), "new text");
}
