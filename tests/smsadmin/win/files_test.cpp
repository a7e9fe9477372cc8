// Load, save and export through the main window: the exact bytes, the
// questions, the error message, and the working directory afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "smsadmin/win/resource_ids.h"
#include "tests/smsadmin/win/app_fixture.h"

namespace {

// Save, export and load are run as menu commands on a started program, and the resulting files are
// compared byte for byte. The window's file-name question is replaced by fakeDialog, which takes
// its answer from the globals below; each test sets answerName before it issues a command.
// fakeDialog also moves the working directory, and TearDown checks that the program has put it
// back. Message boxes and the edit dialog are answered by a DialogAnswer that has to exist before
// the command runs.
const uint8_t kStamp[6] = {0x99, 0x21, 0x13, 0x32, 0x95, 0x85};

// What the replaced file dialog answers: this name, after moving the working
// directory elsewhere (as a real dialog may); empty: cancelled.
std::string answerName;
std::string wanderTo;
// Lets a test tell whether a file name was asked for at all; SetUp sets it back to 0.
int dialogs = 0;

bool fakeDialog(HWND, bool, char* name, size_t size) {
    ++dialogs;
    if (!wanderTo.empty()) {
        SetCurrentDirectoryA(wanderTo.c_str());
    }
    // The directory has already moved by now, so a cancelled question also tests that it is
    // restored. A name as long as the buffer is refused too, as its closing zero would not fit.
    if (answerName.empty() || answerName.size() >= size) {
        return false;
    }
    std::memcpy(name, answerName.c_str(), answerName.size() + 1);
    return true;
}

std::string readAll(const std::string& path) {
    // Binary mode keeps CR LF as two bytes, so the comparisons see exactly what was written. A
    // file that does not exist reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string currentDirectory() {
    char buffer[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof buffer, buffer);
    return buffer;
}

class TextFiles : public AppFixture, public testing::Test {
protected:
    void SetUp() override {
        // The program is started first because the fixture moves into its temporary folder;
        // startDirectory below must record that folder.
        ASSERT_TRUE(start());
        window().askFileName = &fakeDialog;
        CreateDirectoryA(dir.file("elsewhere").c_str(), nullptr);
        wanderTo = dir.file("elsewhere");
        answerName = dir.file("out.txt");
        dialogs = 0;
        startDirectory = currentDirectory();
        // The received list is shown before the messages are added, so they are the rows 0 and 1
        // that the tests select.
        command(CMD_SHOW_RECEIVED);
        addReceived(kStamp, "111", "Ahoj");
        addReceived(kStamp, "222", "A\r\nB");
    }
    void TearDown() override { EXPECT_EQ(startDirectory, currentDirectory()); }

    std::string startDirectory;
};

} // namespace

TEST_F(TextFiles, SaveWritesBlocksOfTheSelectedRows) {
    select({0, 1}, 0);
    command(CMD_SAVE);
    EXPECT_EQ(1, dialogs);
    // A block is the number, the text and an empty line. The line end inside the second message is
    // kept as it is.
    EXPECT_EQ("111\r\nAhoj\r\n\r\n222\r\nA\r\nB\r\n\r\n", readAll(answerName));
}

TEST_F(TextFiles, ExportAsksTwiceAndWritesTabSeparatedLines) {
    // The first answer decides on quotes round the number, the second whether a tab or a space
    // parts date and time. The CR LF inside "A\r\nB" becomes two spaces, which keeps each message
    // on one line.
    const struct {
        int quotes, split;
        const char* bytes;
    } cases[] = {
        {IDYES, IDYES, "31-12-99\t23:59\t\"111\"\tAhoj\r\n31-12-99\t23:59\t\"222\"\tA  B\r\n"},
        {IDNO, IDNO, "31-12-99 23:59\t111\tAhoj\r\n31-12-99 23:59\t222\tA  B\r\n"},
    };
    select({0, 1}, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::vector<std::string> asked;
        int answers = 0;
        DialogAnswer answer(0, [&](HWND box) {
            asked.push_back(windowText(box));
            DialogAnswer::press(box, answers++ == 0 ? c.quotes : c.split);
        });
        command(CMD_EXPORT);
        ASSERT_EQ(2u, answer.seen.size());
        EXPECT_EQ(ansi("Chcete vložit tel. číslo do uvozovek ?"), answer.seen[0].text);
        EXPECT_EQ(ansi("Chcete oddělit čas od data ?"), answer.seen[1].text);
        EXPECT_EQ(c.bytes, readAll(answerName));
    }
}

TEST_F(TextFiles, CzechLettersAreWrittenUnchanged) {
    addReceived(kStamp, "333", ansi("Žluťoučký kůň").c_str());
    select({2}, 2);
    command(CMD_SAVE);
    EXPECT_EQ("333\r\n" + ansi("Žluťoučký kůň") + "\r\n\r\n", readAll(answerName));
}

TEST_F(TextFiles, OnlySelectedRowsAreWrittenAndTheFocusedRowNeedNotBeSelected) {
    // Row 1 is selected while the focus is on row 0, so a save that followed the focus would write
    // 111.
    select({1}, 0);
    command(CMD_SAVE);
    EXPECT_EQ("222\r\nA\r\nB\r\n\r\n", readAll(answerName));
}

TEST_F(TextFiles, NothingFocusedOrCancelledWritesNothing) {
    select({}, -1);
    command(CMD_SAVE);
    EXPECT_EQ(0, dialogs); // asked no file name
    select({0}, 0);
    // An empty name makes fakeDialog report a cancel. No DialogAnswer is set, so the export has to
    // end before its two questions.
    answerName.clear();
    command(CMD_EXPORT);
    EXPECT_EQ(1, dialogs);
}

TEST_F(TextFiles, AFileThatCannotBeCreatedIsReported) {
    select({0}, 0);
    answerName = dir.file("missing\\folder\\out.txt");
    DialogAnswer ok(IDOK);
    command(CMD_SAVE);
    ASSERT_EQ(1u, ok.seen.size());
    EXPECT_EQ(ansi("Nelze otevřít soubor"), ok.seen[0].text);
}

// Saving or exporting onto a file of the store folder would lose messages:
// refused with its own message, under any spelling of the name.
TEST_F(TextFiles, AFileOfTheStoreIsRefused) {
    select({0, 1}, 0);
    const std::string before = readAll(dir.file("RXHDR.SMS"));
    // The two messages take 19 bytes each, which shows that the file was filled before the
    // refusals are tried.
    ASSERT_EQ(2u * 19u, before.size());
    // The second name leads back through an existing folder and uses small letters, so comparing
    // the plain strings would miss it. The third is not a message file but is refused as well.
    for (const std::string& name :
         {dir.file("RXHDR.SMS"), dir.file("elsewhere\\..\\rxtxt.sms"), dir.file("TGSMS.LCK")}) {
        SCOPED_TRACE(name);
        answerName = name;
        DialogAnswer ok(IDOK);
        command(CMD_SAVE);
        ASSERT_EQ(1u, ok.seen.size());
        EXPECT_EQ(ansi("Do tohoto souboru se ukládají SMS zprávy programu, zvolte jiný název."),
                  ok.seen[0].text);
    }
    EXPECT_EQ(before, readAll(dir.file("RXHDR.SMS")));
    EXPECT_EQ(2, rows());
    answerName = dir.file("RXHDR.txt"); // a name beside them is fine
    command(CMD_SAVE);
    EXPECT_EQ("111\r\nAhoj\r\n\r\n222\r\nA\r\nB\r\n\r\n", readAll(answerName));
}

TEST_F(TextFiles, LoadFillsTheEditDialogAndQueuesTheMessage) {
    const std::string text600(600, 'x');
    {
        // The inner block closes the file, and so flushes it, before the program opens it.
        std::ofstream out(answerName, std::ios::binary);
        out << "\r\n" << text600; // first byte a line end: empty number
    }
    std::string shownNumber, shownText;
    DialogAnswer send(0, [&](HWND dialog) {
        shownNumber = itemText(dialog, IDC_NUMBER);
        shownText = itemText(dialog, IDC_TEXT);
        SetDlgItemTextA(dialog, IDC_NUMBER, "555");
        DialogAnswer::press(dialog, IDOK);
    });
    command(CMD_SHOW_SENT);
    command(CMD_LOAD);
    EXPECT_EQ("", shownNumber);
    // The 600 characters after the empty first line are cut to the 511 that a message can hold.
    EXPECT_EQ(std::string(511, 'x'), shownText);
    ASSERT_EQ(1, rows());
    EXPECT_EQ("555", cell(0, 0));
}

// A file that is no message text (a 0 byte; no text after 16 MB of line
// ends) is refused with its own message, having read no more than a record.
TEST_F(TextFiles, LoadOfAFileThatIsNoTextIsRefused) {
    for (const std::string& bytes :
         {std::string("123\r\nAh\0oj", 9), std::string(16u << 20, '\n')}) {
        {
            std::ofstream out(answerName, std::ios::binary);
            out << bytes;
        }
        DialogAnswer ok(IDOK);
        command(CMD_LOAD);
        ASSERT_EQ(1u, ok.seen.size());
        EXPECT_EQ(ansi("Soubor není textový soubor se zprávou"), ok.seen[0].text);
        // A refused file must not leave a message in the queue.
        EXPECT_EQ(0u, window().countSent());
    }
}

TEST_F(TextFiles, LoadOfAMissingFileIsReported) {
    answerName = dir.file("none.txt");
    DialogAnswer ok(IDOK);
    command(CMD_LOAD);
    ASSERT_EQ(1u, ok.seen.size());
    EXPECT_EQ(ansi("Nelze otevřít soubor"), ok.seen[0].text);
    EXPECT_EQ(0u, window().countSent());
}
