// MDIALOG: modal and modeless dialogs from the test template, joined to their
// object by the first message, and the routing of handleDialogMessage.
#include <gtest/gtest.h>

#include "tests/ui/test_ids.h"
#include "tests/ui/ui_support.h"
#include "ui/mdialog.h"

namespace {

// Drives itself without a user: the overridden handlers log into calls, and a non-zero endWith
// makes the dialog press its own OK button, so a modal run comes back to the test.
class TestDialog : public MDIALOG {
public:
    TestDialog() { templateId = IDD_TEST; }
    // Called here and not left to the base, because during a base destructor virtual calls no
    // longer reach the overrides and onDestroy would go unrecorded.
    ~TestDialog() { destroy(); }

    bool handleDialogMessage(const MMSG& msg) override {
        // Samples hwnd before forwarding, so the recorded value is what was in place before any
        // handler of this message ran.
        if (!gotFirst) {
            gotFirst = true;
            hwndAtFirstMessage = hwnd;
        }
        return MDIALOG::handleDialogMessage(msg);
    }
    void onCreate() override {
        calls.push_back("onCreate");
        SetDlgItemTextA(hwnd, IDC_TEST_EDIT, ansi("Zkouška").c_str());
        // Posted, not sent: the command waits in the queue until onCreate has returned, which
        // gives the order onCreate, onCommand. With endWith at 0 nothing is posted and a modeless
        // dialog stays open.
        if (endWith != 0)
            PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    void onCommand(HWND, unsigned id, unsigned code) override {
        // Setting the edit text in onCreate makes the control notify its parent through
        // WM_COMMAND; unfiltered, that would add entries to calls and overwrite commandId.
        if (id == IDC_TEST_EDIT)
            return; // the edit control's own notifications
        calls.push_back("onCommand");
        commandId = id;
        commandCode = code;
        // The text has to be read now, while the control still exists; once runModal has returned,
        // the dialog and its children are gone.
        char buffer[64];
        GetDlgItemTextA(hwnd, IDC_TEST_EDIT, buffer, sizeof buffer);
        editAtCommand = buffer;
        if (id == IDOK && endWith != 0)
            EndDialog(hwnd, endWith);
    }
    void onDestroy() override { calls.push_back("onDestroy"); }

    INT_PTR endWith = 0;
    bool gotFirst = false;
    HWND hwndAtFirstMessage = nullptr;
    std::vector<std::string> calls;
    unsigned commandId = 0;
    unsigned commandCode = 0;
    std::string editAtCommand;
};

HCURSOR makeCursor() {
    // One bit per pixel, so 32 * 32 / 8 = 128 bytes a plane. AND bits of 1 with XOR bits of 0
    // leave the screen as it is: a valid cursor that draws nothing.
    BYTE andPlane[32 * 32 / 8];
    BYTE xorPlane[32 * 32 / 8];
    memset(andPlane, 0xFF, sizeof andPlane);
    memset(xorPlane, 0, sizeof xorPlane);
    return CreateCursor(ui::instance, 0, 0, 32, 32, andPlane, xorPlane);
}

MMSG setCursorMessage(HWND hwnd, WORD hitTest) {
    return MMSG{hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd),
                MAKELPARAM(hitTest, WM_MOUSEMOVE)};
}

} // namespace

TEST(Dialog, ModalRunsJoinedAndReturnsTheEndCode) {
    TestDialog dialog;
    dialog.endWith = 42;
    // The 42 travels from endWith through the posted IDOK and onCommand to EndDialog, whose result
    // the modal run returns.
    EXPECT_EQ(dialog.runModal(nullptr), 42);
    EXPECT_TRUE(dialog.gotFirst);
    EXPECT_NE(dialog.hwndAtFirstMessage, nullptr)
        << "hwnd is set before the first message is handled";
    EXPECT_EQ(dialog.hwnd, nullptr) << "cleared when the dialog was destroyed";
    EXPECT_EQ(ui::creating, nullptr);
    // Exactly three, so the edit control's notifications were filtered and OK arrived once.
    ASSERT_EQ(dialog.calls.size(), 3u);
    EXPECT_EQ(dialog.calls[0], "onCreate");
    EXPECT_EQ(dialog.calls[1], "onCommand");
    EXPECT_EQ(dialog.calls[2], "onDestroy");
    EXPECT_EQ(dialog.commandId, unsigned(IDOK));
    EXPECT_EQ(dialog.commandCode, unsigned(BN_CLICKED));
    EXPECT_EQ(dialog.editAtCommand, ansi("Zkouška"));

    dialog.endWith = 7; // the same object runs again
    // Must be reset by hand, since the handler only ever sets it; calls keeps the entries of the
    // first run.
    dialog.gotFirst = false;
    EXPECT_EQ(dialog.runModal(nullptr), 7);
    EXPECT_TRUE(dialog.gotFirst);
}

TEST(Dialog, MissingTemplateFailsCleanly) {
    TestDialog dialog;
    dialog.templateId = 999;
    EXPECT_EQ(dialog.runModal(nullptr), -1);
    EXPECT_EQ(ui::creating, nullptr);
    EXPECT_FALSE(dialog.createWindow(nullptr));
    EXPECT_EQ(dialog.hwnd, nullptr);
    EXPECT_TRUE(dialog.calls.empty());
    EXPECT_EQ(ui::creating, nullptr);
}

TEST(Dialog, ModelessDialogKeepsStateFromItsMessages) {
    TestDialog dialog;
    ASSERT_TRUE(dialog.createWindow(nullptr));
    ASSERT_NE(dialog.hwnd, nullptr);
    EXPECT_EQ(dialog.hwndAtFirstMessage, dialog.hwnd);
    // Joining leaves two marks: the object's address in the user data, and ui::dialogProc in place
    // of the ui::startDialogProc that an unjoined dialog keeps.
    EXPECT_EQ(GetWindowLongPtrA(dialog.hwnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&dialog));
    EXPECT_EQ(GetWindowLongPtrA(dialog.hwnd, DWLP_DLGPROC),
              reinterpret_cast<LONG_PTR>(&ui::dialogProc));
    EXPECT_EQ(windowText(dialog.hwnd), ansi("Zkušební dialog"));
    EXPECT_EQ(dialog.calls.at(0), "onCreate");

    ShowWindow(dialog.hwnd, SW_SHOWNA);
    EXPECT_EQ(dialog.visible, 1);
    EXPECT_TRUE(IsWindowVisible(dialog.hwnd))
        << "false from the handler left showing to the default";
    EnableWindow(dialog.hwnd, FALSE);
    EXPECT_EQ(dialog.enabled, 0);
    EnableWindow(dialog.hwnd, TRUE);
    EXPECT_EQ(dialog.enabled, 1);

    // SWP_NOSIZE makes the two zero sizes ignored, so width must still equal that of the whole
    // window rectangle, frame included.
    SetWindowPos(dialog.hwnd, nullptr, 33, 44, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    RECT rect;
    GetWindowRect(dialog.hwnd, &rect);
    EXPECT_EQ(dialog.x, 33);
    EXPECT_EQ(dialog.y, 44);
    EXPECT_EQ(dialog.width, rect.right - rect.left);

    SendMessageA(dialog.hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_EQ(dialog.commandId, unsigned(IDCANCEL));

    dialog.destroy();
    EXPECT_EQ(dialog.hwnd, nullptr);
    EXPECT_EQ(dialog.calls.back(), "onDestroy");
}

TEST(Dialog, SetCursorWithCursorHandledWithResultOne) {
    TestDialog dialog;
    ASSERT_TRUE(dialog.createWindow(nullptr));

    EXPECT_FALSE(dialog.handleDialogMessage(setCursorMessage(dialog.hwnd, HTCLIENT)))
        << "without a cursor the dialog's default handling decides";

    dialog.cursor = makeCursor();
    ASSERT_NE(dialog.cursor, nullptr);
    // Zeroed first so that the 1 read below can only come from this call. A dialog procedure
    // returns just handled or not; the message's real result goes through DWLP_MSGRESULT.
    SetWindowLongPtrA(dialog.hwnd, DWLP_MSGRESULT, 0);
    EXPECT_TRUE(dialog.handleDialogMessage(setCursorMessage(dialog.hwnd, HTCLIENT)));
    EXPECT_EQ(GetWindowLongPtrA(dialog.hwnd, DWLP_MSGRESULT), 1);
    EXPECT_FALSE(dialog.handleDialogMessage(setCursorMessage(dialog.hwnd, HTCAPTION)));

    // Through the platform: the message result becomes the answer.
    EXPECT_EQ(SendMessageA(dialog.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(dialog.hwnd),
                           MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
              1);
}

TEST(Dialog, DialogWithoutObjectIsLeftToThePlatform) {
    // A pointer left over from an earlier creation could be joined to the orphan, and the checks
    // below would then test something else.
    ASSERT_EQ(ui::creating, nullptr);
    HWND orphan = CreateDialogParamA(ui::instance, MAKEINTRESOURCEA(IDD_TEST), nullptr,
                                     &ui::startDialogProc, 0);
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(GetWindowLongPtrA(orphan, GWLP_USERDATA), 0);
    EXPECT_EQ(GetWindowLongPtrA(orphan, DWLP_DLGPROC),
              reinterpret_cast<LONG_PTR>(&ui::startDialogProc));
    SetDlgItemTextA(orphan, IDC_TEST_EDIT, "abc");
    char buffer[8];
    GetDlgItemTextA(orphan, IDC_TEST_EDIT, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_TRUE(DestroyWindow(orphan));
}

TEST(Dialog, ObjectDestroyedWithItsDialogOpen) {
    HWND gone;
    {
        // A plain MDIALOG on purpose: TestDialog calls destroy() in its own destructor, which
        // would hide whether the base class closes the window.
        MDIALOG dialog;
        dialog.templateId = IDD_TEST;
        ASSERT_TRUE(dialog.createWindow(nullptr));
        gone = dialog.hwnd;
    }
    EXPECT_FALSE(IsWindow(gone));
}
