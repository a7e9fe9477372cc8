// Win32 specifics: the message queue is a real window, files are opened with
// write-through when asked.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/message.h"
#include "tests/support/harness.h"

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

} // namespace
