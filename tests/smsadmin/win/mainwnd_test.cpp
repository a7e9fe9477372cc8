// The main window over a real store: first start, both views, the list's
// texts and images, selection, deleting, the edit commands and the transfer
// thread's notifications.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/file.h"
#include "smsadmin/win/display.h"
#include "smsadmin/win/resource_ids.h"
#include "tests/smsadmin/win/app_fixture.h"
#include "tests/support/failing_disk.h"

namespace {

// The time cell test below shows these bytes as "31-12-99 23:59": each byte holds two digits with
// the low half first, so 0x21 is month 12 and 0x13 is day 31. The sixth byte does not appear in
// the cell.
const uint8_t kLastMinute[6] = {0x99, 0x21, 0x13, 0x32, 0x95, 0x85};

// googletest builds a new fixture object for each TEST_F, so no test sees another's messages, view
// or selection. The tests that need their own start, such as a settings path or prepared files,
// use TEST with a local AppFixture instead.
class MainWindow : public AppFixture, public testing::Test {
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so the bodies can use the
    // window without checking that it started.
    void SetUp() override { ASSERT_TRUE(start()); }
};

} // namespace

TEST_F(MainWindow, FirstStartShowsAnEmptySentStoreAndNoLink) {
    EXPECT_EQ(ansi("SMS Administrátor pro TG 500"), windowText(hwnd()));
    EXPECT_EQ(0, rows());
    EXPECT_EQ(ansi("Počet zpráv :  0"), statusText(0));
    // The link state need not be in the status bar when start() returns, so messages are pumped
    // until it appears.
    ASSERT_TRUE(pumpUntil([this] { return statusText(1) == "Rozpojeno"; }));
    EXPECT_EQ(static_cast<unsigned>(IDB_BANNER_SENT), window().banner.bitmapId);
    EXPECT_TRUE(menuChecked(CMD_SHOW_SENT));
    EXPECT_FALSE(menuChecked(CMD_SHOW_RECEIVED));
    EXPECT_TRUE(buttonChecked(CMD_SHOW_SENT));
    EXPECT_FALSE(buttonChecked(CMD_SHOW_RECEIVED));
    // The four store files were created empty in the working directory.
    for (const char* name : {"TXHDR.SMS", "TXTXT.SMS", "RXHDR.SMS", "RXTXT.SMS"}) {
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(dir.file(name).c_str())) << name;
    }
}

// The one sent message makes the two views tell apart: the received view has to count 0 although
// the other store holds a record, and going back has to count 1 again.
TEST_F(MainWindow, ViewsSwitchBannerChecksAndCount) {
    addSent("111", "a");
    command(CMD_SHOW_RECEIVED);
    EXPECT_EQ(static_cast<unsigned>(IDB_BANNER_RECEIVED), window().banner.bitmapId);
    EXPECT_TRUE(menuChecked(CMD_SHOW_RECEIVED));
    EXPECT_FALSE(menuChecked(CMD_SHOW_SENT));
    EXPECT_TRUE(buttonChecked(CMD_SHOW_RECEIVED));
    EXPECT_EQ(0, rows());
    EXPECT_EQ(ansi("Počet zpráv :  0"), statusText(0));
    // F3 through the accelerator table goes back to the sent store.
    HACCEL table = LoadAcceleratorsA(ui::instance, MAKEINTRESOURCEA(IDA_MAIN));
    // The key message is built by hand and never queued. TranslateAcceleratorA sends the resulting
    // command straight to the window procedure, so the view has already changed when it returns.
    MSG key = {hwnd(), WM_KEYDOWN, VK_F3, 0, 0, {}};
    EXPECT_TRUE(TranslateAcceleratorA(hwnd(), table, &key));
    EXPECT_EQ(1, rows());
    EXPECT_EQ(ansi("Počet zpráv :  1"), statusText(0));
    EXPECT_EQ(static_cast<unsigned>(IDB_BANNER_SENT), window().banner.bitmapId);
}

TEST_F(MainWindow, TextWithLineBreaksShowsOnOneLineCzechLettersUnchanged) {
    addSent("604111222", ansi("Dobrý den\r\nzítra\tv 8").c_str());
    ASSERT_EQ(1, rows());
    EXPECT_EQ("604111222", cell(0, 0));
    // Each control character becomes one space: the CR and LF pair leaves two between "den" and
    // "zítra", the tab leaves one before "v". They are not merged, and the accented letters keep
    // their cp1250 bytes.
    EXPECT_EQ(ansi("Dobrý den  zítra v 8"), cell(0, 1));
    EXPECT_EQ(smsview::IMAGE_QUEUED, image(0));
}

TEST_F(MainWindow, TimeStampShowsAsDayMonthYearHourMinute) {
    command(CMD_SHOW_RECEIVED);
    addReceived(kLastMinute, "+420777", "Ahoj");
    ASSERT_EQ(1, rows());
    EXPECT_EQ("+420777", cell(0, 0));
    EXPECT_EQ("Ahoj", cell(0, 1));
    EXPECT_EQ("31-12-99 23:59", cell(0, 2));
    EXPECT_EQ(smsview::IMAGE_NEW, image(0));
}

TEST_F(MainWindow, SelectingANewReceivedMessageMarksItReadAtOnce) {
    command(CMD_SHOW_RECEIVED);
    addReceived(kLastMinute, "111", "first");
    addReceived(kLastMinute, "222", "second");
    ASSERT_EQ(smsview::IMAGE_NEW, image(1));
    // Row 1 is chosen rather than row 0 so that a change made to the wrong record shows: row 0 has
    // to keep its "new" image.
    select({1}, 1);
    EXPECT_EQ(smsview::IMAGE_PLAIN, image(1));
    EXPECT_EQ(smsview::IMAGE_NEW, image(0));
    uint8_t status = 0;
    uint8_t time[6];
    char number[512];
    char text[512];
    // The image alone could come from the list's own state. Reading the record back proves that
    // the new status reached the store.
    ASSERT_TRUE(window().readReceived(1, &status, time, number, text));
    EXPECT_EQ(RX_READ, status);
    EXPECT_EQ(0, std::memcmp(time, kLastMinute, 6)); // the time stamp stays
    // Selecting also loads the message into the window's edit buffers, the number and the text of
    // the selected record.
    EXPECT_STREQ("222", window().editNumber);
    EXPECT_STREQ("second", window().editText);
}

// Deleting a record moves the later ones down by one. With n0 to n6, removing index 2 leaves n5 at
// index 4, so the second delete has to use 4. An uncorrected 5 would remove n6 and keep n5.
TEST_F(MainWindow, DeletingRows2And5DeletesRecords2AndThen4) {
    for (int i = 0; i < 7; ++i) {
        addSent(("n" + std::to_string(i)).c_str(), "t");
    }
    select({2, 5}, 5);
    // The question stands in the middle of the window it speaks of, not of
    // the screen.
    ShowWindow(hwnd(), SW_SHOWNORMAL);
    // At 10,10 with a size of 500 by 400 the window's centre is at 260,210, far from the middle of
    // an ordinary screen, so a box centred on the screen would miss the check below.
    SetWindowPos(hwnd(), nullptr, 10, 10, 500, 400, SWP_NOZORDER);
    RECT box = {}, owner = {};
    // Both rectangles are taken while the question is still open, because the box is gone once
    // command() returns. Only then is the answer pressed.
    DialogAnswer yes(IDYES, [&](HWND d) {
        GetWindowRect(d, &box);
        GetWindowRect(hwnd(), &owner);
        DialogAnswer::press(d, IDYES);
    });
    command(CMD_DELETE);
    ASSERT_EQ(1u, yes.seen.size());
    // Two pixels of tolerance absorb the halves lost when the sums of the edges are divided as
    // integers.
    EXPECT_NEAR((box.left + box.right) / 2, (owner.left + owner.right) / 2, 2);
    EXPECT_NEAR((box.top + box.bottom) / 2, (owner.top + owner.bottom) / 2, 2);
    EXPECT_EQ(ansi("Chcete opravdu smazat SMS zprávu ?"), yes.seen[0].text);
    EXPECT_EQ(ansi("SMS Administrátor pro TG 500"), yes.seen[0].caption);
    ASSERT_EQ(5, rows());
    const char* expected[] = {"n0", "n1", "n3", "n4", "n6"};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(expected[row], cell(row, 0)) << row;
    }
    EXPECT_EQ(ansi("Počet zpráv :  5"), statusText(0));
}

// A delete the disk refuses is told, naming the file and the reason; the
// rows stay as the store holds them.
TEST_F(MainWindow, ADeleteThatCannotBeMadeSaysWhyAndKeepsTheRows) {
    for (int i = 0; i < 3; ++i) {
        addSent(("n" + std::to_string(i)).c_str(), "t");
    }
    select({0}, 0);
    int answered = 0;
    // Two boxes are expected in turn and one answerer serves both: the counter makes the first
    // press "yes" to the question and each later one "OK" to the error message.
    DialogAnswer answer(0, [&](HWND d) { DialogAnswer::press(d, answered++ == 0 ? IDYES : IDOK); });
    {
        // The block limits the failing disk to the delete command, so its object is gone before
        // the rows are read back.
        tgtest::FailingDisk disk;
        disk.arm(1, true); // every change fails
        command(CMD_DELETE);
    }
    ASSERT_EQ(2u, answer.seen.size());
    EXPECT_EQ(ansi("Chcete opravdu smazat SMS zprávu ?"), answer.seen[0].text);
    const std::string told = answer.seen[1].text;
    // A result of 0 from find means that the message begins with this sentence. The file is
    // checked only by its ".SMS" ending, so the test does not fix which store file fails first.
    EXPECT_EQ(0u, told.find(ansi("SMS zprávu nelze smazat: "))) << told;
    EXPECT_NE(std::string::npos, told.find(".SMS")) << told;
    ASSERT_EQ(3, rows());
    EXPECT_EQ("n0", cell(0, 0));
}

TEST_F(MainWindow, DeleteAnsweredNoOrWithoutSelectionKeepsEverything) {
    addSent("1", "a");
    addSent("2", "b");
    {
        // This answerer has its own block so that it is gone before the next one is created. It is
        // there although no box is expected: a question asked by mistake is recorded and answered
        // instead of blocking the test.
        DialogAnswer none(IDNO);
        command(CMD_DELETE); // nothing selected: not even asked
        EXPECT_TRUE(none.seen.empty());
    }
    select({0}, 0);
    DialogAnswer no(IDNO);
    command(CMD_DELETE);
    command(CMD_DELETE_ALL);
    // Each command asks once, which makes two questions. Delete all needs no selection, and a "no"
    // to either keeps both messages.
    EXPECT_EQ(2u, no.seen.size());
    EXPECT_EQ(2u, window().countSent());
}

TEST_F(MainWindow, DeleteAllEmptiesTheShownStoreAndANewMessageShowsItsOwnTexts) {
    command(CMD_SHOW_RECEIVED);
    addReceived(kLastMinute, "111", "old one");
    addReceived(kLastMinute, "222", "old two");
    (void)cell(1, 1); // formatted and windowed
    {
        DialogAnswer yes(IDYES);
        command(CMD_DELETE_ALL);
        ASSERT_EQ(1u, yes.seen.size());
        EXPECT_EQ(ansi("Chcete opravdu smazat všechny SMS zprávy ?"), yes.seen[0].text);
    }
    EXPECT_EQ(0, rows());
    EXPECT_EQ(ansi("Počet zpráv :  0"), statusText(0));
    EXPECT_EQ(0u, window().countReceived());
    // The lengths count the terminating zero: "333" is 4 bytes and "fresh" is 6. Row 0 was "old
    // one" before the store was emptied, so a text kept from then would show up in the cells
    // below.
    ASSERT_TRUE(window().addReceived(kLastMinute, reinterpret_cast<const uint8_t*>("333"), 4,
                                     reinterpret_cast<const uint8_t*>("fresh"), 6));
    // The test plays the transfer thread's part: the record is stored first and the notice
    // follows, since the window looks into the store when told. SendMessageA to a window of the
    // same thread returns after the notice is handled, so no pumping is needed.
    SendMessageA(hwnd(), WM_USER, SN_RECEIVED, 0);
    ASSERT_EQ(1, rows());
    EXPECT_EQ("333", cell(0, 0));
    EXPECT_EQ("fresh", cell(0, 1));
}

// The same notice is sent twice to a minimised window, once with the sent store shown and once
// with the received store. The beep comes both times; the window is restored only the second time.
TEST_F(MainWindow, ReceivedWhileSentShownBeepsOnlyAndDoesNotRestore) {
    ShowWindow(hwnd(), SW_MINIMIZE);
    const uint32_t before = window().beeps;
    ASSERT_TRUE(window().addReceived(kLastMinute, reinterpret_cast<const uint8_t*>("1"), 2,
                                     reinterpret_cast<const uint8_t*>("x"), 2));
    SendMessageA(hwnd(), WM_USER, SN_RECEIVED, 0);
    EXPECT_EQ(before + 1, window().beeps);
    EXPECT_EQ(0, rows());
    EXPECT_EQ(ansi("Počet zpráv :  0"), statusText(0));
    EXPECT_TRUE(IsIconic(hwnd()));

    command(CMD_SHOW_RECEIVED);
    ASSERT_TRUE(window().addReceived(kLastMinute, reinterpret_cast<const uint8_t*>("2"), 2,
                                     reinterpret_cast<const uint8_t*>("y"), 2));
    SendMessageA(hwnd(), WM_USER, SN_RECEIVED, 0);
    EXPECT_EQ(before + 2, window().beeps);
    // Two rows, not one: the first message was stored too, although the sent view did not show it
    // when it came.
    EXPECT_EQ(2, rows());
    EXPECT_FALSE(IsIconic(hwnd())); // restored for a message in the shown store
}

TEST_F(MainWindow, EverySendingAndFinishedNoticeBeepsInEitherView) {
    addSent("1", "a");
    const uint32_t before = window().beeps;
    SendMessageA(hwnd(), WM_USER, SN_SENDING, 0);
    // The status is written to the store before the notice, and the row shows the plain image once
    // the notice has been handled.
    ASSERT_TRUE(window().setSentStatus(0, TX_SENT));
    SendMessageA(hwnd(), WM_USER, SN_FINISHED, 0);
    EXPECT_EQ(smsview::IMAGE_PLAIN, image(0));
    command(CMD_SHOW_RECEIVED);
    SendMessageA(hwnd(), WM_USER, SN_SENDING, 0);
    SendMessageA(hwnd(), WM_USER, SN_FINISHED, 0);
    // Two notices in the sent view and two in the received view make four beeps.
    EXPECT_EQ(before + 4, window().beeps);
}

TEST_F(MainWindow, NewMessageThroughTheEditDialogIsQueuedAndShown) {
    // The dialog runs inside command(CMD_NEW), so the answerer has to be in place beforehand. The
    // empty number field is checked first, because a new message must not start with an earlier
    // recipient.
    DialogAnswer send(0, [](HWND dialog) {
        EXPECT_EQ("", itemText(dialog, IDC_NUMBER));
        SetDlgItemTextA(dialog, IDC_NUMBER, "111;222");
        SetDlgItemTextA(dialog, IDC_TEXT, ansi("Příliš žluťoučký kůň").c_str());
        DialogAnswer::press(dialog, IDOK);
    });
    command(CMD_NEW);
    ASSERT_EQ(1, rows());
    // Several recipients stay one record: the list shows the number field as typed, in a single
    // row.
    EXPECT_EQ("111;222", cell(0, 0));
    EXPECT_EQ(ansi("Příliš žluťoučký kůň"), cell(0, 1));
    EXPECT_EQ(smsview::IMAGE_QUEUED, image(0));
    EXPECT_EQ(ansi("Počet zpráv :  1"), statusText(0));
}

TEST_F(MainWindow, ClosedEditDialogQueuesNothing) {
    DialogAnswer close(IDCANCEL);
    command(CMD_NEW);
    EXPECT_EQ(1u, close.seen.size());
    EXPECT_EQ(0u, window().countSent());
}

TEST_F(MainWindow, EditingAReceivedMessageQueuesANewOneToItsSender) {
    command(CMD_SHOW_RECEIVED);
    addReceived(kLastMinute, "+420604", "Kdy?");
    select({0}, 0);
    // The strings are filled inside the callback while the dialog exists and compared after it has
    // closed.
    std::string shownNumber, shownText;
    DialogAnswer send(0, [&](HWND dialog) {
        shownNumber = itemText(dialog, IDC_NUMBER);
        shownText = itemText(dialog, IDC_TEXT);
        DialogAnswer::press(dialog, IDOK);
    });
    command(CMD_EDIT);
    EXPECT_EQ("+420604", shownNumber);
    EXPECT_EQ("Kdy?", shownText);
    ASSERT_EQ(1u, window().countSent());
    EXPECT_EQ(1u, window().countReceived()); // the source stays as it was
    uint8_t status = 9;
    uint8_t time[6];
    char number[512];
    char text[512];
    ASSERT_TRUE(window().readSent(0, &status, time, number, text));
    EXPECT_EQ(TX_QUEUED, status);
    EXPECT_STREQ("+420604", number);
    EXPECT_STREQ("Kdy?", text);
}

TEST_F(MainWindow, HelpWithoutTheHelpFileOpensThePageBesideTheProgram) {
    // The lambda captures nothing, so it can reach the string only because it is static. A static
    // keeps its value between runs in one process, hence the clear().
    static std::string opened;
    opened.clear();
    window().openDocument = [](HWND, const char* path) {
        opened = path;
        return true;
    };
    command(CMD_HELP);
    // "\tgsms.html" with its backslash is 11 characters. Without this check a shorter path would
    // make size() - 11 wrap round and substr throw.
    ASSERT_GE(opened.size(), 11u);
    EXPECT_EQ("\\tgsms.html", opened.substr(opened.size() - 11));
    EXPECT_EQ(0, window().helpUsed);
}

// Del deletes as Ctrl+Del does, Ctrl+N makes a new message, F1 opens the
// help: through the accelerator table, with the modifier keys as the thread
// sees them.
TEST_F(MainWindow, DelCtrlNAndF1Keys) {
    HACCEL table = LoadAcceleratorsA(ui::instance, MAKEINTRESOURCEA(IDA_MAIN));
    // TranslateAcceleratorA takes the modifiers from the thread's key state and not from the
    // message, so Ctrl is set there first; 0x80 is the bit for a key held down. It is cleared
    // afterwards, or the next key pressed would still count as a Ctrl combination.
    const auto press = [&](WPARAM key, bool control) {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_CONTROL] = control ? 0x80 : 0;
        SetKeyboardState(keys);
        MSG m = {hwnd(), WM_KEYDOWN, key, 0, 0, {}};
        const bool translated = TranslateAcceleratorA(hwnd(), table, &m) != 0;
        keys[VK_CONTROL] = 0;
        SetKeyboardState(keys);
        return translated;
    };
    addSent("111", "a");
    addSent("222", "b");
    select({0}, 0);
    {
        DialogAnswer yes(IDYES);
        EXPECT_TRUE(press(VK_DELETE, false));
        ASSERT_EQ(1u, yes.seen.size());
        EXPECT_EQ(ansi("Chcete opravdu smazat SMS zprávu ?"), yes.seen[0].text);
    }
    ASSERT_EQ(1, rows());
    EXPECT_EQ("222", cell(0, 0));
    {
        DialogAnswer close(IDCANCEL);
        EXPECT_TRUE(press('N', true));
        ASSERT_EQ(1u, close.seen.size());
        EXPECT_EQ(ansi("SMS Zpráva"), close.seen[0].caption);
    }
    // N without Ctrl must not be translated. No answerer is active at this point, so a dialog
    // opened here would wait for input.
    EXPECT_FALSE(press('N', false));
    static std::string opened;
    opened.clear();
    window().openDocument = [](HWND, const char* path) {
        opened = path;
        return true;
    };
    EXPECT_TRUE(press(VK_F1, false));
    ASSERT_GE(opened.size(), 11u);
    EXPECT_EQ("\\tgsms.html", opened.substr(opened.size() - 11));
}

TEST_F(MainWindow, MenuHelpInTheStatusBar) {
    // The low word of WM_MENUSELECT is the item and the high word its flags. A command shows its
    // help, a submenu clears the pane, and leaving the menu brings back the link state that the
    // help had covered.
    SendMessageA(hwnd(), WM_MENUSELECT, MAKEWPARAM(CMD_EXPORT, MF_STRING), 0);
    EXPECT_EQ(ansi("Export SMS zprávy do souboru"), statusText(1));
    SendMessageA(hwnd(), WM_MENUSELECT, MAKEWPARAM(0, MF_POPUP), 0);
    EXPECT_EQ("", statusText(1));
    SendMessageA(hwnd(), WM_EXITMENULOOP, 0, 0);
    EXPECT_EQ("Rozpojeno", statusText(1));
}

TEST_F(MainWindow, ScreenshotsOfBothViews) {
    MoveWindow(hwnd(), 40, 40, 560, 320, TRUE);
    addSent("604111222", ansi("Schůzka se přesouvá na čtvrtek.").c_str());
    addSent("604333444;605555666", ansi("Přijedu v 18:00").c_str());
    ASSERT_TRUE(window().setSentStatus(0, TX_SENT));
    addSent("777888999", "Test");
    ASSERT_TRUE(window().setSentStatus(2, TX_FAILED));
    // The statuses were changed directly in the store with no notice to the window, so the list
    // has to be shown again. The picture then holds one sent, one queued and one failed message.
    reshow();
    shoot(hwnd(), "tgsms-main-sent");
    command(CMD_SHOW_RECEIVED);
    addReceived(kLastMinute, "+420604111222", ansi("Díky, budu tam.").c_str());
    addReceived(kLastMinute, "+420777000111", ansi("Zavolej mi prosím.").c_str());
    select({0}, 0);
    shoot(hwnd(), "tgsms-main-received");
}

// Two program lives share one settings file. The folder is declared outside both so that it
// outlives them, and the first has to be stopped before its file is read.
TEST(MainWindowSettings, PlacementColumnsAndLinkComeBackAtTheNextStart) {
    tgtest::TempDir folder;
    const std::string path = folder.file("tgsms.cfg");
    {
        AppFixture first;
        ASSERT_TRUE(first.start(path)); // the file is created empty: defaults
        EXPECT_EQ(120, first.window().list.columnWidth(0));
        EXPECT_EQ(160, first.window().list.columnWidth(1));
        EXPECT_EQ(100, first.window().list.columnWidth(2));
        MoveWindow(first.hwnd(), 50, 60, 500, 300, TRUE);
        first.window().list.setColumnWidth(1, 222);
        LINK_SETTINGS link = first.window().linkSettings();
        std::strcpy(link.comPortName, "TGNOPORT");
        link.port = 6000;
        first.window().changeLinkSettings(link); // mode none: nothing is opened
        ShowWindow(first.hwnd(), SW_MINIMIZE);
        first.stop();
    }
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary); // closed again: the program opens it unshared
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_EQ(112u, bytes.size());
    EXPECT_EQ(1, bytes[0]) << "the file read at start was empty: the marker stays 1";
    // Nine bytes are compared, the eight letters of the name and its terminating zero, so a longer
    // name with the same beginning would fail.
    EXPECT_EQ(0, std::memcmp(bytes.data() + 2, "TGNOPORT", 9));
    AppFixture second;
    ASSERT_TRUE(second.start(path));
    EXPECT_STREQ("TGNOPORT", second.window().linkSettings().comPortName);
    EXPECT_EQ(6000u, second.window().linkSettings().port);
    EXPECT_EQ(222, second.window().list.columnWidth(1));
    EXPECT_TRUE(IsIconic(second.hwnd())) << "closed while minimised, started minimised";
    WINDOWPLACEMENT placement = {};
    // GetWindowPlacement needs the length field filled in. The normal position is used because the
    // window is minimised, and its current rectangle would not show the size it returns to.
    placement.length = sizeof placement;
    GetWindowPlacement(second.hwnd(), &placement);
    EXPECT_EQ(50, placement.rcNormalPosition.left);
    EXPECT_EQ(60, placement.rcNormalPosition.top);
    EXPECT_EQ(500, placement.rcNormalPosition.right - placement.rcNormalPosition.left);
    EXPECT_EQ(300, placement.rcNormalPosition.bottom - placement.rcNormalPosition.top);
    // The whole file was read and the settings dialog never confirmed: the
    // marker written at exit is 0.
    second.stop();
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(0, in.get());
}

// A store of 100,000 records written as the store lays them out: the list
// opens at once with the right count, and painting any screenful reads only
// that screenful. The times are recorded, not asserted.
TEST(MainWindowLargeStore, HundredThousandRecordsOpenAtOnceAndScroll) {
    constexpr uint32_t kRecords = 100000;
    AppFixture fixture;
    {
        std::string headers;
        std::string texts;
        // A header takes 19 bytes: 1 for the status, 6 for the time, then three 4-byte values, the
        // offset into the text file and the lengths of number and text.
        headers.reserve(kRecords * 19);
        for (uint32_t i = 0; i < kRecords; ++i) {
            const std::string number = "60" + std::to_string(1000000 + i);
            const std::string text = "Zprava cislo " + std::to_string(i);
            // The offset is taken before this record's texts are appended. Record 0 has
            // "601000000" and "Zprava cislo 0", 10 and 15 bytes with their zeros, so record 1
            // starts at offset 25.
            const uint32_t offset = static_cast<uint32_t>(texts.size());
            const uint32_t lengths[2] = {static_cast<uint32_t>(number.size() + 1),
                                         static_cast<uint32_t>(text.size() + 1)};
            unsigned char header[19] = {2, 0x42, 0x10, 0x50, 0x90, 0x70, 0x30};
            std::memcpy(header + 7, &offset, 4);
            std::memcpy(header + 11, &lengths[0], 4);
            std::memcpy(header + 15, &lengths[1], 4);
            headers.append(reinterpret_cast<const char*>(header), sizeof header);
            texts += number;
            texts += '\0';
            texts += text;
            texts += '\0';
        }
        // Each stream is a temporary, closed at the end of its statement, so both files are
        // complete before the program opens them.
        std::ofstream(fixture.dir.file("TXHDR.SMS"), std::ios::binary) << headers;
        std::ofstream(fixture.dir.file("TXTXT.SMS"), std::ios::binary) << texts;
    }
    const ULONGLONG begin = GetTickCount64();
    ASSERT_TRUE(fixture.start());
    ASSERT_TRUE(pumpUntil([&] { return fixture.rows() == static_cast<int>(kRecords); }));
    // Painting is forced here so that the measured opening time includes the first screenful.
    UpdateWindow(fixture.hwnd());
    const ULONGLONG opened = GetTickCount64();
    EXPECT_EQ(ansi("Počet zpráv :  100000"), fixture.statusText(0));

    const uint64_t readsBefore = fixture.window().windowReads;
    for (int row : {50000, 99999, 0, 73123}) {
        // Each jump is followed by an immediate repaint. Without it the pending paints would
        // merge, and only the last of the four positions would be read and measured.
        SendMessageA(fixture.list(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
        UpdateWindow(fixture.list());
    }
    const ULONGLONG scrolled = GetTickCount64();
    EXPECT_EQ("601099999", fixture.cell(99999, 0));
    EXPECT_EQ("Zprava cislo 73123", fixture.cell(73123, 1));
    const uint64_t reads = fixture.window().windowReads - readsBefore;
    // The limit allows 200 records for each of the four jumps, 800 in all against 100000 in the
    // store. The two cells read above fall within the counted span as well.
    EXPECT_LT(reads, 4u * 200u) << "only the screenfuls shown are read";
    RecordProperty("open_ms", static_cast<int>(opened - begin));
    RecordProperty("four_jumps_ms", static_cast<int>(scrolled - opened));
    RecordProperty("records_read", static_cast<int>(reads));
    std::printf("100000 records: open %llu ms, four jumps %llu ms, %llu records read\n",
                opened - begin, scrolled - opened, static_cast<unsigned long long>(reads));
}

// Settings that restart the link keep the store open and this program its
// lock: it does not lock itself out.
TEST_F(MainWindow, NewLinkSettingsKeepTheStoreWritable) {
    LINK_SETTINGS link;
    link.connectionMode = LINK_NONE;
    window().changeLinkSettings(link);
    // The restart request is waited for until it is back at 0, so the message is added after the
    // restart was taken up and not before it.
    ASSERT_TRUE(pumpUntil([this] { return window().restartRequested.load() == 0; }));
    addSent("111", "a");
    EXPECT_EQ(1, rows());
    plat::FileLock other;
    // A second lock object finds the file busy, which shows that the program still holds its lock
    // after the restart.
    EXPECT_EQ(plat::FileLock::Busy, other.tryLock(dir.file("TGSMS.LCK").c_str()));
}

// Another program holds the store folder: a message box says so and names
// the folder, the transfer thread ends without the store, nothing is shown.
TEST(MainWindowStoreInUse, AMessageNamesTheFolderAndNothingIsShown) {
    AppFixture f;
    plat::FileLock other;
    // The lock has to be taken before launch(), otherwise the program would get it first. It is
    // declared after the fixture and therefore released before the fixture goes.
    ASSERT_EQ(plat::FileLock::Taken, other.tryLock(f.dir.file("TGSMS.LCK").c_str()));
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof folder, folder);
    DialogAnswer ok(IDOK);
    ASSERT_TRUE(f.launch());
    ASSERT_TRUE(pumpUntil([&] { return !ok.seen.empty(); })) << ok.describe();
    EXPECT_EQ(ansi("SMS Administrátor pro TG 500"), ok.seen[0].caption);
    EXPECT_NE(std::string::npos,
              ok.seen[0].text.find(ansi("Zprávy v této složce používá jiný program:")))
        << ok.describe();
    EXPECT_NE(std::string::npos, ok.seen[0].text.find(folder)) << ok.describe();
    // The box count is checked only after the thread has ended, so a second message from it would
    // still be noticed.
    ASSERT_TRUE(pumpUntil([&] { return !f.window().transferRunning(); }));
    EXPECT_EQ(0, f.window().storeOpen.load());
    EXPECT_EQ(0, f.rows());
    EXPECT_EQ(1u, ok.seen.size());
}

// A store file that cannot be opened (here a folder stands in its place): the
// user is told which file, the thread ends, nothing is shown.
TEST(MainWindowStoreFailed, AMessageNamesTheFile) {
    AppFixture f;
    // A folder with the name of a store file makes opening that file fail while the other names
    // stay free, so the message has to name exactly this one.
    ASSERT_TRUE(CreateDirectoryA(f.dir.file("RXHDR.SMS").c_str(), nullptr));
    DialogAnswer ok(IDOK);
    ASSERT_TRUE(f.launch());
    ASSERT_TRUE(pumpUntil([&] { return !ok.seen.empty(); })) << ok.describe();
    EXPECT_EQ(ansi("SMS Administrátor pro TG 500"), ok.seen[0].caption);
    EXPECT_EQ(0u, ok.seen[0].text.find(ansi("Nelze otevřít soubor") + "\n")) << ok.describe();
    EXPECT_NE(std::string::npos, ok.seen[0].text.find("RXHDR.SMS")) << ok.describe();
    ASSERT_TRUE(pumpUntil([&] { return !f.window().transferRunning(); }));
    EXPECT_EQ(0, f.rows());
    EXPECT_EQ(1u, ok.seen.size());
}
