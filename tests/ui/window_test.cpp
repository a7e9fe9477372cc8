// MWINDOW: class registration, joining object and window, the routing of
// handleMessage, texts and message boxes.
#include <gtest/gtest.h>

#include "tests/ui/test_ids.h"
#include "tests/ui/ui_support.h"
#include "ui/mwindow.h"

namespace {

// The 200 characters expected behind IDS_LONG200. Tests compare only the first 126 of them, twelve
// full runs of ten digits plus 012345, which is where the framework cuts loaded strings.
const std::string kLong200 = [] {
    std::string s;
    for (int i = 0; i < 20; ++i)
        s += "0123456789";
    return s;
}();

// Sets the global registration rule for one scope. The destructor puts back named, not the earlier
// value, and does so even when an ASSERT leaves the test early, so later tests can register
// classes again.
class RuleGuard {
public:
    explicit RuleGuard(ui::ClassRegistration rule) { ui::classRegistration = rule; }
    ~RuleGuard() { ui::classRegistration = ui::ClassRegistration::named; }
};

// Builds a fresh cursor for the window, whose cursor member is cleared when the window is
// destroyed. All AND bits set and all XOR bits clear make it invisible on screen.
HCURSOR makeCursor() {
    BYTE andPlane[32 * 32 / 8];
    BYTE xorPlane[32 * 32 / 8];
    memset(andPlane, 0xFF, sizeof andPlane);
    memset(xorPlane, 0, sizeof xorPlane);
    return CreateCursor(ui::instance, 0, 0, 32, 32, andPlane, xorPlane);
}

// Goes through the window procedure, with the hit-test code in the low word and the mouse message
// in the high word, as the platform packs them.
LRESULT sendSetCursor(HWND hwnd, WORD hitTest) {
    return SendMessageA(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd),
                        MAKELPARAM(hitTest, WM_MOUSEMOVE));
}

} // namespace

TEST(Window, RegistersItsClassOnceAndSecondWindowSkipsFillClass) {
    // Two objects share one class name, so the second creation must find the class already
    // registered.
    RecordingWindow first("TGUI_REGISTER_ONCE");
    RecordingWindow second("TGUI_REGISTER_ONCE");
    ASSERT_TRUE(first.createWindow(nullptr));
    EXPECT_EQ(first.fillClassCalls, 1);

    WNDCLASSEXA known = {};
    // GetClassInfoExA needs the size filled in before the call.
    known.cbSize = sizeof known;
    ASSERT_TRUE(GetClassInfoExA(ui::instance, "TGUI_REGISTER_ONCE", &known));
    EXPECT_EQ(known.style & (CS_HREDRAW | CS_VREDRAW), UINT(CS_HREDRAW | CS_VREDRAW));
    // Room for one pointer in every window; offset 0 of these extra bytes holds the address of the
    // joined object, as the last check of this test reads back.
    EXPECT_EQ(known.cbWndExtra, int(sizeof(void*)));
    EXPECT_EQ(known.cbClsExtra, 0);
    EXPECT_EQ(known.lpfnWndProc, &ui::startWindowProc);
    EXPECT_NE(known.hIcon, nullptr);
    EXPECT_NE(GetClassLongPtrA(first.hwnd, GCLP_HICONSM), 0);
    // A class background may be a system colour index plus one in place of a brush handle, and the
    // stored number is read back unchanged.
    EXPECT_EQ(GetClassLongPtrA(first.hwnd, GCLP_HBRBACKGROUND), COLOR_WINDOW + 1);

    ASSERT_TRUE(second.createWindow(nullptr));
    EXPECT_EQ(second.fillClassCalls, 0);
    EXPECT_NE(first.hwnd, second.hwnd);
    EXPECT_EQ(GetWindowLongPtrA(second.hwnd, 0), reinterpret_cast<LONG_PTR>(&second));
}

TEST(Window, FailedRegistrationCreatesNothing) {
    RecordingWindow window("TGUI_SPOILED_CLASS");
    // With registration refused no window can be made, so no message arrives and the recorder has
    // to stay empty.
    window.spoilClass = true;
    EXPECT_FALSE(window.createWindow(nullptr));
    EXPECT_EQ(window.hwnd, nullptr);
    EXPECT_TRUE(window.calls.empty());
    EXPECT_FALSE(window.gotFirst);
    EXPECT_EQ(ui::creating, nullptr);
}

TEST(Window, AdministratorRuleRegistersOnlyFlaggedWindows) {
    RuleGuard rule(ui::ClassRegistration::flagged);
    // Refused before fillClass is reached, because registerClass is not set on this object.
    RecordingWindow unflagged("TGUI_FLAGGED_CLASS");
    EXPECT_FALSE(unflagged.createWindow(nullptr));
    EXPECT_EQ(unflagged.fillClassCalls, 0);
    EXPECT_EQ(ui::creating, nullptr) << "a creation that failed leaves no object behind";

    // Uses the same class name again: its single fillClass call shows that the refused attempt
    // registered nothing.
    RecordingWindow flagged("TGUI_FLAGGED_CLASS");
    flagged.registerClass = 1;
    ASSERT_TRUE(flagged.createWindow(nullptr));
    EXPECT_EQ(flagged.fillClassCalls, 1);
}

TEST(Window, FirstMessageReachesObjectWithHwndSet) {
    RecordingWindow window("TGUI_FIRST_MESSAGE");
    ASSERT_TRUE(window.createWindow(nullptr));
    ASSERT_TRUE(window.gotFirst);
    EXPECT_NE(window.hwnd, nullptr);
    EXPECT_EQ(window.hwndAtFirstMessage, window.hwnd);
    EXPECT_EQ(GetWindowLongPtrA(window.hwnd, 0), reinterpret_cast<LONG_PTR>(&window));
    // The class is registered with ui::startWindowProc; once the first message has joined object
    // and window, this window's own procedure is ui::windowProc.
    EXPECT_EQ(GetWindowLongPtrA(window.hwnd, GWLP_WNDPROC),
              reinterpret_cast<LONG_PTR>(&ui::windowProc));
    EXPECT_EQ(ui::creating, nullptr);
    // onCreate comes first and onCreated second, and each runs once per creation.
    ASSERT_EQ(window.calls.size(), 2u);
    EXPECT_EQ(window.calls[0], "onCreate");
    EXPECT_EQ(window.calls[1], "onCreated");
}

TEST(Window, WindowWithoutObjectGetsDefaultHandling) {
    // Needed for its side effect: creating it registers the class that the bare CreateWindowExA
    // below relies on.
    RecordingWindow owner("TGUI_NO_OBJECT");
    ASSERT_TRUE(owner.createWindow(nullptr));
    // If an object were still waiting to be joined, the orphan could take it and would no longer
    // be a window without one.
    ASSERT_EQ(ui::creating, nullptr);
    HWND orphan = CreateWindowExA(0, "TGUI_NO_OBJECT", "sirotek", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                  100, nullptr, nullptr, ui::instance, nullptr);
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(GetWindowLongPtrA(orphan, 0), 0);
    EXPECT_EQ(windowText(orphan), "sirotek");
    SetWindowTextA(orphan, "jinak");
    EXPECT_EQ(windowText(orphan), "jinak");
    EXPECT_TRUE(DestroyWindow(orphan));
    // The two entries are the owner's own onCreate and onCreated.
    EXPECT_EQ(owner.calls.size(), 2u) << "the orphan's messages never reached another object";
}

TEST(Window, ShowUpdatesVisibleAndReachesDefaultEnableDoesNot) {
    RecordingWindow window("TGUI_SHOW_ENABLE");
    ASSERT_TRUE(window.createWindow(nullptr));
    // Drops whatever was recorded during creation, so the checks below see only messages from here
    // on.
    window.defaults.clear();

    ShowWindow(window.hwnd, SW_SHOWNA);
    EXPECT_EQ(window.visible, 1);
    EXPECT_TRUE(window.sawDefault(WM_SHOWWINDOW));
    ShowWindow(window.hwnd, SW_HIDE);
    EXPECT_EQ(window.visible, 0);

    // Starts by disabling because the platform sends WM_ENABLE only when the state changes;
    // enabling a window that is already enabled would test nothing.
    EnableWindow(window.hwnd, FALSE);
    EXPECT_EQ(window.enabled, 0);
    EnableWindow(window.hwnd, TRUE);
    EXPECT_EQ(window.enabled, 1);
    EnableWindow(window.hwnd, FALSE);
    EXPECT_EQ(window.enabled, 0);
    EXPECT_FALSE(window.sawDefault(WM_ENABLE));
}

TEST(Window, MoveAndSizeKeepTheScreenRectangle) {
    RecordingWindow window("TGUI_GEOMETRY");
    ASSERT_TRUE(window.createWindow(nullptr));
    EXPECT_EQ(window.x, 10);
    EXPECT_EQ(window.y, 20);
    EXPECT_EQ(window.width, 300);
    EXPECT_EQ(window.height, 200);

    window.move(50, 60);
    EXPECT_EQ(window.x, 50);
    EXPECT_EQ(window.y, 60);
    EXPECT_EQ(window.width, 300);

    // SWP_NOMOVE makes the zero position ignored, so x must still be 50 from the move above while
    // the size follows the new values.
    SetWindowPos(window.hwnd, nullptr, 0, 0, 320, 240, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(window.x, 50);
    EXPECT_EQ(window.width, 320);
    EXPECT_EQ(window.height, 240);
}

TEST(Window, SetCursorOnlyOverClientAreaWithCursor) {
    RecordingWindow window("TGUI_SET_CURSOR");
    ASSERT_TRUE(window.createWindow(nullptr));

    window.defaults.clear();
    sendSetCursor(window.hwnd, HTCLIENT);
    EXPECT_TRUE(window.sawDefault(WM_SETCURSOR)) << "no cursor: default handling";

    window.cursor = makeCursor();
    ASSERT_NE(window.cursor, nullptr);
    window.defaults.clear();
    // The answer 1 tells the platform that the cursor is set and further processing should stop,
    // so the default handler must not see the message.
    EXPECT_EQ(sendSetCursor(window.hwnd, HTCLIENT), 1);
    EXPECT_FALSE(window.sawDefault(WM_SETCURSOR));
    sendSetCursor(window.hwnd, HTCAPTION);
    EXPECT_TRUE(window.sawDefault(WM_SETCURSOR)) << "outside the client area: default handling";

    // Destroyed through the platform and not through the object's destroy(), so the object can
    // learn of it only from its messages.
    DestroyWindow(window.hwnd);
    EXPECT_EQ(window.hwnd, nullptr);
    EXPECT_EQ(window.cursor, nullptr) << "the cursor goes with the window";
    EXPECT_EQ(window.calls.back(), "onDestroy");
}

TEST(Window, CommandAndPaintReachTheirHandlers) {
    RecordingWindow window("TGUI_COMMAND_PAINT");
    ASSERT_TRUE(window.createWindow(nullptr));
    // The button only supplies a handle to pass along; its own id is 7, while the message carries
    // 51686. That id is above 32767 and would turn into -13850 if the word were read as signed.
    HWND control = CreateWindowExA(0, "BUTTON", "x", WS_CHILD, 0, 0, 10, 10, window.hwnd,
                                   reinterpret_cast<HMENU>(7), ui::instance, nullptr);
    EXPECT_EQ(SendMessageA(window.hwnd, WM_COMMAND, MAKEWPARAM(51686, 3),
                           reinterpret_cast<LPARAM>(control)),
              0);
    EXPECT_EQ(window.commandId, 51686u);
    EXPECT_EQ(window.commandCode, 3u);
    EXPECT_EQ(window.commandControl, control);

    ShowWindow(window.hwnd, SW_SHOWNA);
    InvalidateRect(window.hwnd, nullptr, TRUE);
    // Sends WM_PAINT straight to the window procedure when there is something to paint, so no
    // message loop is needed.
    UpdateWindow(window.hwnd);
    EXPECT_NE(window.paintDc, nullptr);
    RECT update;
    // onPaint only notes the DC and validates nothing, so an empty update region shows that the
    // framework did it around the call.
    EXPECT_FALSE(GetUpdateRect(window.hwnd, &update, FALSE)) << "painting validated the window";
}

TEST(Window, DestroyByOwnerParentOrDestructorClearsHwnd) {
    HWND gone;
    {
        RecordingWindow window("TGUI_DESTROY");
        ASSERT_TRUE(window.createWindow(nullptr));
        // Kept outside the object, because the handle is checked after the object has gone.
        gone = window.hwnd;
    }
    EXPECT_FALSE(IsWindow(gone)) << "the destructor destroys a window that still exists";

    RecordingWindow parent("TGUI_DESTROY");
    RecordingWindow child("TGUI_DESTROY");
    ASSERT_TRUE(parent.createWindow(nullptr));
    child.style = WS_CHILD | WS_VISIBLE;
    // For a child window this number becomes the control id, which GetDlgCtrlID returns below.
    child.childId = 5;
    ASSERT_TRUE(child.createWindow(parent.hwnd));
    EXPECT_EQ(GetDlgCtrlID(child.hwnd), 5);
    // Only the parent is told to go; the platform destroys the child window along with it, and the
    // child's object has to notice from its own messages.
    parent.destroy();
    EXPECT_EQ(parent.hwnd, nullptr);
    EXPECT_EQ(child.hwnd, nullptr) << "the child's object learnt of its window's end";
    EXPECT_EQ(child.calls.back(), "onDestroy");
    parent.destroy(); // nothing left to destroy
}

TEST(Window, SetTextFromTextOrStringResource) {
    RecordingWindow window("TGUI_SET_TEXT");
    window.setText(IDS_CZECH, nullptr); // no window yet: nothing happens
    ASSERT_TRUE(window.createWindow(nullptr));

    // A given text wins over the id, and a null text loads the string instead. The order matters:
    // the missing string follows a long one, so an empty title proves that the old text was
    // replaced.
    struct Case {
        unsigned id;
        const char* text;
        std::string expected;
    } cases[] = {
        {IDS_CZECH, "abc", "abc"},
        {IDS_CZECH, nullptr, ansi("Příliš žluťoučký kůň")},
        {IDS_LONG200, nullptr, kLong200.substr(0, 126)},
        {IDS_MISSING, nullptr, ""},
    };
    for (const Case& c : cases) {
        window.setText(c.id, c.text);
        EXPECT_EQ(windowText(window.hwnd), c.expected) << "string " << c.id;
    }
}

TEST(Window, MessageBoxTextsAndOwner) {
    RecordingWindow mainWindow("TGUI_MESSAGE_BOX");
    ASSERT_TRUE(mainWindow.createWindow(nullptr));
    // The messageBox overload without a window argument takes this handle as the owner; it is set
    // back to null at the end of the test.
    ui::mainHandle = mainWindow.hwnd;
    {
        // Must exist before the box opens, since messageBox does not return until somebody
        // answers. Each block has its own answerer, so seen holds only that block's box.
        DialogAnswer answer(IDNO);
        EXPECT_EQ(MWINDOW::messageBox(IDS_CAPTION, IDS_LONG200, MB_YESNO | MB_ICONQUESTION), IDNO);
        ASSERT_EQ(answer.seen.size(), 1u) << answer.describe();
        // Converted to cp1250 before cutting, so 30 counts characters of one byte each; cutting
        // the UTF-8 text would count accented letters twice.
        EXPECT_EQ(answer.seen[0].caption,
                  ansi("TG 500 - Zkouška titulku, delší než třicet znaků").substr(0, 30));
        EXPECT_EQ(answer.seen[0].text, kLong200.substr(0, 126));
        EXPECT_EQ(answer.seen[0].owner, mainWindow.hwnd);
    }
    {
        DialogAnswer answer(IDOK);
        // An explicit null owner is kept as null, although ui::mainHandle is still set.
        EXPECT_EQ(MWINDOW::messageBox(nullptr, IDS_CAPTION, IDS_CZECH, MB_OK | MB_ICONSTOP), IDOK);
        ASSERT_EQ(answer.seen.size(), 1u) << answer.describe();
        EXPECT_EQ(answer.seen[0].text, ansi("Příliš žluťoučký kůň"));
        EXPECT_EQ(answer.seen[0].owner, nullptr);
    }
    {
        DialogAnswer answer(IDCANCEL);
        // Strings that cannot be loaded do not suppress the box; it opens with empty caption and
        // text and still returns the answer.
        EXPECT_EQ(MWINDOW::messageBox(nullptr, IDS_MISSING, IDS_MISSING, MB_OKCANCEL), IDCANCEL);
        ASSERT_EQ(answer.seen.size(), 1u) << answer.describe();
        EXPECT_EQ(answer.seen[0].caption, "");
        EXPECT_EQ(answer.seen[0].text, "");
    }
    ui::mainHandle = nullptr;
}
