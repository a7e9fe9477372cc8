// The edit dialog, the about dialog and the banner, made from tgsms.exe's
// own resources and driven by messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "smsadmin/win/aboutdlg.h"
#include "smsadmin/win/bmpwnd.h"
#include "smsadmin/win/editdlg.h"
#include "smsadmin/win/resource_ids.h"
#include "tests/smsadmin/win/sms_win_support.h"
#include "util/version.h"

namespace {

// These tests run the edit dialog, the about dialog and the banner control as real windows and
// check what they show and return. The edit fixture hands its two buffers to the dialog by pointer
// in SetUp, so a test fills them before the dialog opens and reads them back once it has ended.
// Counter tests use a modeless copy through open() and pump messages themselves. Tests of how the
// dialog ends use runModal, which blocks, so a DialogAnswer must be set up first to act from
// inside the modal loop.
class EditDialog : public testing::Test {
protected:
    void SetUp() override {
        dialog.editNumber = number;
        dialog.editText = text;
    }
    void TearDown() override { dialog.destroy(); }

    // A modeless copy of the dialog, counters filled.
    HWND open() {
        EXPECT_TRUE(dialog.createWindow(nullptr));
        // Waiting for text in the "left" box keeps a test from reading the counters before they
        // are first filled.
        EXPECT_TRUE(pumpUntil([this] { return !itemText(dialog.hwnd, IDC_LEFT).empty(); }));
        return dialog.hwnd;
    }
    // As typing does: replaces the box's text and notifies the change (a set
    // text does not notify a multi-line box).
    void type(const std::string& value) {
        HWND box = GetDlgItem(dialog.hwnd, IDC_TEXT);
        // Selecting from 0 to -1 takes in the whole text, so the next message replaces it instead
        // of inserting at the caret.
        SendMessageA(box, EM_SETSEL, 0, -1);
        SendMessageA(box, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(value.c_str()));
        pumpMessages();
    }
    std::string used() { return itemText(dialog.hwnd, IDC_USED); }
    std::string left() { return itemText(dialog.hwnd, IDC_LEFT); }

    // 512 bytes hold the 511 characters that the dialog accepts and the closing zero.
    char number[512] = {};
    char text[512] = {};
    EDITDLG dialog;
};

// Words that wrap in the text box: each line of the box takes about 50 of them.
std::string words(size_t characters) {
    // Whole words are added until the length is reached, then the excess is cut: words(12) grows
    // through 5, 11 and 17 characters and ends as "slovo slovo " with its trailing space.
    std::string out;
    while (out.size() < characters) {
        out += out.empty() ? "slovo" : " slovo";
    }
    out.resize(characters);
    return out;
}

// A multi-line edit control marks a wrap it made itself as CR CR LF; a line end the user typed is
// CR LF and is not counted here.
size_t softBreaks(const std::string& reported) {
    size_t n = 0;
    for (size_t at = reported.find("\r\r\n"); at != std::string::npos;
         at = reported.find("\r\r\n", at + 3)) {
        ++n;
    }
    return n;
}

} // namespace

TEST_F(EditDialog, NewMessageShowsEmptyBoxesAndCounters0And511) {
    HWND hwnd = open();
    EXPECT_EQ(ansi("SMS Zpráva"), windowText(hwnd));
    EXPECT_EQ("", itemText(hwnd, IDC_NUMBER));
    EXPECT_EQ("", itemText(hwnd, IDC_TEXT));
    EXPECT_EQ("0", used());
    EXPECT_EQ("511", left());
    EXPECT_EQ(ansi("&Odeslat"), itemText(hwnd, IDOK));
    EXPECT_EQ(ansi("&Zavřít"), itemText(hwnd, IDCANCEL));
    // "Zavřít" is the default button: Enter in the number box closes.
    EXPECT_EQ(static_cast<LRESULT>(MAKELONG(IDCANCEL, DC_HASDEFID)),
              SendMessageA(hwnd, DM_GETDEFID, 0, 0));
}

TEST_F(EditDialog, ShowsTheCallersMessageAndCountsIt) {
    // The buffers are filled before open(), because the dialog takes its texts from them when it
    // is created. 120 characters used leave 511 - 120 = 391.
    std::strcpy(number, "111;222");
    const std::string body(120, 'x');
    std::strcpy(text, body.c_str());
    HWND hwnd = open();
    EXPECT_EQ("111;222", itemText(hwnd, IDC_NUMBER));
    EXPECT_EQ("120", used());
    EXPECT_EQ("391", left());
    shoot(hwnd, "tgsms-edit");
}

TEST_F(EditDialog, TextBoxTakes511CharactersAndNoMore) {
    HWND hwnd = open();
    type(std::string(600, 'a'));
    EXPECT_EQ("511", used());
    EXPECT_EQ("0", left());
    HWND box = GetDlgItem(hwnd, IDC_TEXT);
    // With the box full, the caret is put at the very end and one more character is inserted;
    // neither the length nor the counter may move.
    SendMessageA(box, EM_SETSEL, 511, 511);
    SendMessageA(box, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("b"));
    pumpMessages();
    EXPECT_EQ(511, GetWindowTextLengthA(box));
    EXPECT_EQ("511", used());
}

TEST_F(EditDialog, SoftLineBreaksAreReportedAndCounted) {
    HWND hwnd = open();
    const std::string body = words(120);
    type(body);
    const std::string reported = itemText(hwnd, IDC_TEXT);
    const size_t breaks = softBreaks(reported);
    if (breaks == 0) {
        GTEST_SKIP() << "this platform's text box reports no soft line breaks (Wine)";
    }
    // Each soft break adds three characters to the reported text, and the counters follow the
    // reported length: 120 characters with two breaks give 126 used and 385 left.
    EXPECT_EQ(body.size() + 3 * breaks, reported.size());
    EXPECT_EQ(std::to_string(reported.size()), used());
    EXPECT_EQ(std::to_string(511 - reported.size()), left());
}

TEST_F(EditDialog, SoftBreaksPastTheLimitShowZeroFreeAndLoseNothing) {
    // 505 characters fit the limit by themselves, but three soft breaks bring the reported length
    // to 514. The free count must then stop at 0 and not go below it.
    const std::string body = words(505);
    bool wrapped = false;
    DialogAnswer answer(0, [&](HWND hwnd) {
        SetDlgItemTextA(hwnd, IDC_NUMBER, "777");
        SetDlgItemTextA(hwnd, IDC_TEXT, body.c_str());
        // Setting the text does not notify a multi-line box, so the change is reported by hand to
        // have the counters worked out again.
        SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDC_TEXT, EN_CHANGE), 0);
        wrapped = GetWindowTextLengthA(GetDlgItem(hwnd, IDC_TEXT)) > 511;
        if (wrapped) {
            EXPECT_EQ("0", itemText(hwnd, IDC_LEFT));
        }
        DialogAnswer::press(hwnd, IDOK);
    });
    EXPECT_EQ(1, dialog.runModal(nullptr));
    EXPECT_STREQ("777", number);
    EXPECT_EQ(body, std::string(text)); // every character the user typed
    if (!wrapped) {
        GTEST_SKIP() << "this platform's text box reports no soft line breaks (Wine)";
    }
}

TEST_F(EditDialog, SendTakesBothBoxesUpTo511Characters) {
    std::strcpy(number, "old");
    std::strcpy(text, "old text");
    // Exactly 511 characters fill the buffer to its last usable byte, so a copy that cut one
    // character too early would show here.
    const std::string body(511, 'z');
    DialogAnswer answer(0, [&](HWND hwnd) {
        SetDlgItemTextA(hwnd, IDC_NUMBER, "604111222, 604333444");
        SetDlgItemTextA(hwnd, IDC_TEXT, body.c_str());
        DialogAnswer::press(hwnd, IDOK);
    });
    EXPECT_EQ(1, dialog.runModal(nullptr));
    EXPECT_STREQ("604111222, 604333444", number);
    EXPECT_EQ(body, std::string(text));
}

TEST_F(EditDialog, CloseEscapeAndCloseBoxEndWith2AndKeepTheBuffers) {
    std::strcpy(number, "123");
    std::strcpy(text, "Ahoj");
    // One dialog object is run three times, so this also covers opening it again after it was
    // closed. The text box is changed each time to prove that the edit is dropped.
    for (const UINT how : {0u, 1u, 2u}) {
        SCOPED_TRACE(how);
        DialogAnswer answer(0, [how](HWND hwnd) {
            SetDlgItemTextA(hwnd, IDC_TEXT, "changed");
            if (how == 0) {
                DialogAnswer::press(hwnd, IDCANCEL);
            } else if (how == 1) {
                // The key is posted, not sent: the dialog manager turns Escape into IDCANCEL only
                // for messages that the modal loop takes from the queue.
                PostMessageA(GetDlgItem(hwnd, IDC_NUMBER), WM_KEYDOWN, VK_ESCAPE, 0);
            } else {
                PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
        });
        EXPECT_EQ(2, dialog.runModal(nullptr));
        EXPECT_STREQ("123", number);
        EXPECT_STREQ("Ahoj", text);
    }
}

TEST(AboutDialog, ShowsTitleAndVersionAndEndsWithOk) {
    ABOUTDLG about;
    std::vector<std::string> statics;
    DialogAnswer answer(0, [&](HWND hwnd) {
        // Walks all direct children, so the list holds button captions as well as the static
        // texts; the checks below look for a match anywhere in it.
        for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            statics.push_back(windowText(child));
        }
        EXPECT_EQ(ansi("O Aplikaci..."), windowText(hwnd));
        shoot(hwnd, "tgsms-about");
        DialogAnswer::press(hwnd, IDOK);
    });
    EXPECT_EQ(IDOK, about.runModal(nullptr));
    EXPECT_NE(statics.end(),
              std::find(statics.begin(), statics.end(), ansi("SMS Administrátor pro TG 500")));
    // The suite's version, as every program's --version and the centre's info give it.
    EXPECT_NE(statics.end(),
              std::find(statics.begin(), statics.end(), std::string("verze ") + TG_VERSION));
}

TEST(Banner, Shows153By24AndOwnsOneBitmapAtATime) {
    HWND parent = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 60, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, parent);
    BMPWND banner;
    banner.x = 10;
    banner.y = 2;
    banner.width = 153;
    banner.height = 24;
    ASSERT_TRUE(banner.createWindow(parent));
    banner.setBitmap(IDB_BANNER_SENT);
    ASSERT_NE(nullptr, banner.bitmap);
    HBITMAP first = banner.bitmap;
    BITMAP info = {};
    ASSERT_NE(0, GetObjectA(first, sizeof info, &info));
    EXPECT_EQ(149, info.bmWidth);
    EXPECT_EQ(20, info.bmHeight);
    // A static control showing a bitmap may resize itself to the picture. The picture is 149 by
    // 20, so the window is checked to have kept the 153 by 24 it was given.
    RECT r = {};
    GetWindowRect(banner.hwnd, &r);
    EXPECT_EQ(153, r.right - r.left);
    EXPECT_EQ(24, r.bottom - r.top);
    EXPECT_EQ(reinterpret_cast<LRESULT>(first),
              SendMessageA(banner.hwnd, STM_GETIMAGE, IMAGE_BITMAP, 0));

    banner.setBitmap(IDB_BANNER_RECEIVED);
    // GetObjectType gives 0 for a handle that no longer names a GDI object. A static control does
    // not free a bitmap it was given, so without this deletion each change of banner would leak
    // one.
    EXPECT_EQ(0u, GetObjectType(first)); // the old one is deleted
    EXPECT_EQ(reinterpret_cast<LRESULT>(banner.bitmap),
              SendMessageA(banner.hwnd, STM_GETIMAGE, IMAGE_BITMAP, 0));
    banner.destroy();
    DestroyWindow(parent);
}

// A number the gateway cannot dial is named before anything is queued; the
// dialog stays open with both texts for the user to put it right.
TEST_F(EditDialog, SendWithAWrongNumberSaysWhichAndKeepsTheTexts) {
    std::strcpy(number, "old");
    std::strcpy(text, "old text");
    // Counts the dialogs as they appear: the edit dialog, the message about the wrong number, then
    // the message about the empty one. The edit dialog stays open throughout and is not counted
    // again.
    int step = 0;
    std::string numberAfter, textAfter, selected;
    DialogAnswer answer(0, [&](HWND d) {
        switch (++step) {
        case 1:
            SetDlgItemTextA(d, IDC_NUMBER, "111;603111222x");
            SetDlgItemTextA(d, IDC_TEXT, "Ahoj");
            DialogAnswer::press(d, IDOK);
            break;
        case 2: { // the message; then the number put right
            // The message box is owned by the edit dialog, which is how the callback gets back to
            // the boxes behind it.
            HWND edit = GetWindow(d, GW_OWNER);
            numberAfter = itemText(edit, IDC_NUMBER);
            textAfter = itemText(edit, IDC_TEXT);
            DWORD from = 0, to = 0;
            SendDlgItemMessageA(edit, IDC_NUMBER, EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                                reinterpret_cast<LPARAM>(&to));
            // The faulty number should be left selected: in "111;603111222x" that is from 4 to 14,
            // which cuts out "603111222x".
            selected = numberAfter.substr(from, to - from);
            DialogAnswer::press(d, IDOK);
            SetDlgItemTextA(edit, IDC_NUMBER, "");
            DialogAnswer::press(edit, IDOK);
            break;
        }
        case 3: { // no number at all
            HWND edit = GetWindow(d, GW_OWNER);
            DialogAnswer::press(d, IDOK);
            SetDlgItemTextA(edit, IDC_NUMBER, "111;603111222");
            DialogAnswer::press(edit, IDOK);
            break;
        }
        default:
            // Any further dialog is cancelled, so an unexpected one fails the checks below instead
            // of blocking the test.
            DialogAnswer::press(d, IDCANCEL);
        }
    });
    EXPECT_EQ(1, dialog.runModal(nullptr));
    // The count is asserted before seen[1] and seen[2] are read, since those entries exist only if
    // both messages appeared.
    ASSERT_EQ(3u, answer.seen.size()) << answer.describe();
    EXPECT_EQ(ansi("\"603111222x\" není telefonní číslo: 1 až 15 znaků 0-9 + * #, více čísel "
                   "oddělte ; nebo ,"),
              answer.seen[1].text);
    EXPECT_EQ(ansi("Zadejte telefonní číslo příjemce."), answer.seen[2].text);
    EXPECT_EQ("111;603111222x", numberAfter);
    EXPECT_EQ("Ahoj", textAfter);
    EXPECT_EQ("603111222x", selected);
    EXPECT_STREQ("111;603111222", number);
    EXPECT_STREQ("Ahoj", text);
}
