// The document flow with the real file dialogs and message boxes: the save
// question's three answers, Save on an unmodified document, Save As without
// an extension, a read-only file, short and long files, a file named on the
// command line.
#include <gtest/gtest.h>

#include <cstring>

#include "config/win/resource_ids.h"
#include "config/win/texts.h"
#include "config/win/tgdoc.h"
#include "tests/config/win/cfg_win_support.h"

using cfgwin::cfg;

namespace {

// CfgFixture comes first among the bases, so the temporary folder and the program object exist
// before the test framework's part is built. Each test starts with the registry value removed and
// no file named, that is, with an untitled document holding the default record.
class Document : public CfgFixture, public testing::Test {
protected:
    void SetUp() override {
        removeRegistryValue();
        ASSERT_TRUE(start());
    }
    // Changes the dial wait time from its default 60 to 77 through the page's field, then moves to
    // another page. Tests recognise the edit by 77 in cfg.dialWaitTime or in byte 184 of a saved
    // file.
    void edit() {
        showPage(3);
        setText(102, "77");
        showPage(0);
    }
};

} // namespace

TEST_F(Document, SaveAsWritesTheRecordUnderTheNameTypedWithoutExtension) {
    const std::string path = dir.file("abc");
    // Not modified: Save writes nothing and succeeds.
    command(CMD_SAVE);
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    // The answer has to exist before the command is sent: the file dialog is modal, so command()
    // does not return until something has closed it.
    DialogAnswer answer(IDOK, [&](HWND d) { DialogAnswer::chooseFile(d, path); });
    command(CMD_SAVE_AS);
    ASSERT_EQ(answer.seen.size(), 1u);
    // Read back under the very name that was typed, so an extension added by the program would
    // make this fail.
    const std::string bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 1914u);
    // The PIN is compared as four bare characters, without a terminator, in two neighbouring slots
    // at offsets 0 and 4.
    EXPECT_EQ(bytes.substr(0, 4), defaultPin());
    EXPECT_EQ(bytes.substr(4, 4), defaultPin());
    EXPECT_EQ(bytes[16], '1');
    EXPECT_EQ(static_cast<uint8_t>(bytes[184]), 60);
    // The alarm texts start at offset 626 and take 161 bytes each. The eighth is at 626 + 7 * 161
    // = 1753 and its slot ends at 1914, exactly the record's size. Building the string from a
    // pointer stops at the text's terminating zero.
    EXPECT_EQ(std::string(bytes.c_str() + 626 + 7 * 161), "Alarm 8");
    EXPECT_EQ(windowText(window()), ansi("abc TG 500 - Konfigurace"));
    EXPECT_FALSE(frame().document.untitled);
}

TEST_F(Document, TheSaveQuestionsThreeAnswers) {
    edit();
    // Cancel: record, name and flags untouched.
    {
        DialogAnswer answer(IDCANCEL);
        command(CMD_NEW);
        ASSERT_EQ(answer.seen.size(), 1u);
        EXPECT_EQ(answer.seen[0].text,
                  ansi("Konfigurace byla změněna, chcete konfiguraci uložit ?"));
    }
    EXPECT_EQ(cfg.dialWaitTime, 77);
    EXPECT_TRUE(frame().document.modified);
    // Yes on an untitled document opens Save As; cancelling it cancels New.
    {
        int seen = 0;
        DialogAnswer answer(
            IDYES, [&](HWND d) { DialogAnswer::press(d, ++seen == 1 ? IDYES : IDCANCEL); });
        command(CMD_NEW);
        // Exactly two dialogs: the save question, answered Yes, and Save As, cancelled. A third
        // would mean that New went on asking after the cancel.
        EXPECT_EQ(seen, 2);
    }
    EXPECT_EQ(cfg.dialWaitTime, 77);
    EXPECT_TRUE(frame().document.modified);
    // No: the changes are dropped.
    {
        DialogAnswer answer(IDNO);
        command(CMD_NEW);
    }
    EXPECT_EQ(cfg.dialWaitTime, 60);
    EXPECT_FALSE(frame().document.modified);
    EXPECT_FALSE(markShown());
}

TEST_F(Document, OpenTakesShortAndLongFilesAndRefusesReadOnlyOnes) {
    const std::string shortFile = dir.file("short.TG");
    writeFile(shortFile, std::string(100, 'S'));
    // A file of another size opens only when the user says so: No leaves
    // the document as it was.
    int dialogs = 0;
    DialogAnswer answer(IDNO, [&](HWND d) {
        if (++dialogs == 1)
            DialogAnswer::chooseFile(d, shortFile);
        else
            DialogAnswer::press(d, IDNO);
    });
    command(CMD_OPEN);
    ASSERT_EQ(answer.seen.size(), 2u) << answer.describe();
    EXPECT_EQ(answer.seen[1].text, ansi(("Soubor " + shortFile +
                                         " má 100 bajtů místo 1914 a asi není konfigurací. "
                                         "Otevřít ho přesto ?")
                                            .c_str()));
    EXPECT_EQ(cfg.simPin[0][0], defaultPin()[0]);
    EXPECT_EQ(windowText(window()), ansi("Bezejména TG 500 - Konfigurace"));
    // Yes: the bytes replace the record's start.
    dialogs = 0;
    // The same answer object stays in place and only its action is swapped. The counter is
    // captured by reference, so setting it back to 0 makes the next dialog count as the file
    // dialog again.
    answer.act = [&](HWND d) {
        if (++dialogs == 1)
            DialogAnswer::chooseFile(d, shortFile);
        else
            DialogAnswer::press(d, IDYES);
    };
    command(CMD_OPEN);
    EXPECT_EQ(cfg.simPin[0][0], 'S');
    // Index 99 is the last of the 100 bytes in the file; the dial wait time lies beyond it, at
    // offset 184.
    EXPECT_EQ(cfg.bytes()[99], 'S');
    EXPECT_EQ(cfg.dialWaitTime, 60); // past the file: kept
    EXPECT_EQ(windowText(window()), ansi("short TG 500 - Konfigurace"));
    EXPECT_FALSE(markShown());

    std::string longBytes(3000, 'L');
    // The mark sits on the record's last byte, 1914 - 1. Finding it there shows that a 3000 byte
    // file fills the record from its start to its end and that the surplus is cut from the tail.
    longBytes[1913] = 'E';
    const std::string longFile = dir.file("long.TG");
    writeFile(longFile, longBytes);
    dialogs = 0;
    answer.act = [&](HWND d) {
        if (++dialogs == 1)
            DialogAnswer::chooseFile(d, longFile);
        else
            DialogAnswer::press(d, IDYES);
    };
    command(CMD_OPEN);
    EXPECT_EQ(cfg.bytes()[1913], 'E');
    EXPECT_EQ(cfg.bytes()[0], 'L');

    const std::string readOnly = dir.file("ro.TG");
    // The file has the exact record size, so no size question comes up and the read-only attribute
    // alone is the reason for the refusal.
    writeFile(readOnly, std::string(1914, 'R'));
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
    bool chose = false;
    answer.act = [&](HWND d) {
        if (!chose) {
            chose = true;
            DialogAnswer::chooseFile(d, readOnly);
        } else {
            DialogAnswer::press(d, IDOK);
        }
    };
    command(CMD_OPEN);
    ASSERT_GE(answer.seen.size(), 4u);
    EXPECT_EQ(answer.seen.back().text, ansi("Soubor nelze otevřít"));
    // The record and title of the long file opened before are still there: a refused open replaces
    // nothing.
    EXPECT_EQ(cfg.bytes()[0], 'L');
    EXPECT_EQ(windowText(window()), ansi("long TG 500 - Konfigurace"));
    // Windows does not delete a read-only file, so the attribute is taken off before the temporary
    // folder is cleared away.
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Document, SaveRewritesTheOpenedFile) {
    const std::string path = dir.file("x.TG");
    // Byte 184 starts as 0 in this file, so the 77 read back later can only come from the edit.
    writeFile(path, std::string(1914, '\0'));
    DialogAnswer answer(IDOK, [&](HWND d) { DialogAnswer::chooseFile(d, path); });
    command(CMD_OPEN);
    edit();
    command(CMD_SAVE);
    const std::string bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 1914u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[184]), 77);
    EXPECT_FALSE(frame().document.modified);
}

TEST(CommandLine, AFileThatCannotBeReadIsReportedAndANewDocumentStarts) {
    removeRegistryValue();
    CfgFixture f;
    const std::string good = f.dir.file("good.TG");
    std::string bytes(1914, '\0');
    bytes[184] = 42;
    writeFile(good, bytes);
    ASSERT_TRUE(f.start(good.c_str()));
    EXPECT_EQ(cfgwin::cfg.dialWaitTime, 42);
    EXPECT_EQ(windowText(f.window()), ansi("good TG 500 - Konfigurace"));
    // Both fixtures work on the one global record, so the first program is closed before the
    // second starts.
    f.stop();

    CfgFixture g;
    // The error box appears while start() is still running, so its answer is set up beforehand.
    // start() still succeeds, because an unreadable file only leads to a new document.
    DialogAnswer answer(IDOK);
    ASSERT_TRUE(g.start(g.dir.file("missing.TG").c_str()));
    ASSERT_EQ(answer.seen.size(), 1u);
    EXPECT_EQ(answer.seen[0].text, ansi("Soubor nelze načíst"));
    EXPECT_EQ(windowText(g.window()), ansi("Bezejména TG 500 - Konfigurace"));
    // 60 rather than the 42 loaded by the first program: the defaults were set again.
    EXPECT_EQ(cfgwin::cfg.dialWaitTime, 60);
}

TEST(CommandLine, ADirectoryOrAReadOnlyFileIsReportedAndJunkIsTakenAsBytes) {
    removeRegistryValue();
    struct Case {
        const char* what;
        bool reported;
    };
    for (const Case& c : {Case{"folder", true}, Case{"ro.TG", true}, Case{"junk.TG", false}}) {
        SCOPED_TRACE(c.what);
        CfgFixture f;
        const std::string path = f.dir.file(c.what);
        if (std::strcmp(c.what, "folder") == 0) {
            ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
        } else {
            std::string junk(1914, '\0');
            // The bytes fall by 13 and wrap round: 0xFF, 0xF2 and so on to 0x08 at index 19, then
            // 0xFB at index 20. This puts values over the whole byte range into the fields.
            for (size_t i = 0; i < junk.size(); ++i)
                junk[i] = static_cast<char>(0xFF - i * 13);
            writeFile(path, junk);
        }
        if (std::strcmp(c.what, "ro.TG") == 0)
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
        DialogAnswer answer(IDOK);
        ASSERT_TRUE(f.start(path.c_str()));
        if (c.reported) {
            ASSERT_EQ(answer.seen.size(), 1u);
            EXPECT_EQ(answer.seen[0].text, ansi("Soubor nelze načíst"));
            EXPECT_EQ(windowText(f.window()), ansi("Bezejména TG 500 - Konfigurace"));
            EXPECT_EQ(cfgwin::cfg.dialWaitTime, 60);
        } else {
            EXPECT_TRUE(answer.seen.empty());
            EXPECT_EQ(static_cast<uint8_t>(cfgwin::cfg.bytes()[1]), 0xFF - 13);
            // Every page shows the junk without harm.
            for (int index = 0; index < 16; ++index)
                f.showPage(index);
        }
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// (A folder chosen in the file dialog opens in it; it never comes back.)
TEST_F(Document, SaveAsOntoAReadOnlyFileIsReportedAndKeepsTheDocument) {
    const std::string readOnly = dir.file("ro.TG");
    writeFile(readOnly, std::string(1914, 'R'));
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
    edit();
    bool chose = false;
    DialogAnswer answer(IDOK, [&](HWND d) {
        if (!chose) {
            chose = true;
            DialogAnswer::chooseFile(d, readOnly);
        } else {
            // The file dialog's own question (overwrite?), then ours.
            DialogAnswer::press(d, GetDlgItem(d, IDYES) != nullptr ? IDYES : IDOK);
        }
    });
    command(CMD_SAVE_AS);
    // The number of dialogs is left open because the file dialog may ask its own overwrite
    // question; only the last message is checked.
    ASSERT_FALSE(answer.seen.empty());
    EXPECT_EQ(answer.seen.back().text, ansi("Soubor nelze otevřít"));
    EXPECT_TRUE(frame().document.modified);
    EXPECT_TRUE(frame().document.untitled);
    EXPECT_EQ(windowText(window()), ansi("Bezejména TG 500 - Konfigurace"));
    EXPECT_EQ(cfg.dialWaitTime, 77);
    EXPECT_EQ(readFile(readOnly), std::string(1914, 'R'));
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}

namespace {

// A document whose writing breaks off after a few bytes (a full disk).
class BrokenWriteDocument : public MDOC {
public:
    bool resetRecord() override { return true; }
    bool readRecord() override { return true; }
    // Four bytes go out first, then the result is false whatever writeFile returned, so the
    // failure comes after writing has begun.
    bool writeRecord() override { return writeFile("half", 4) && false; }
};

// Counts plain files only; the "." and ".." entries are directories and drop out. A folder that
// cannot be listed gives 0.
size_t filesIn(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    size_t count = 0;
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    // FindFirstFileA has already filled in the first entry, so it is examined before the next one
    // is fetched.
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            ++count;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return count;
}

} // namespace

TEST_F(Document, AWriteThatBreaksOffLeavesTheOldFileWholeAndNoTemporaryFile) {
    const std::string path = dir.file("kept.TG");
    writeFile(path, std::string(1914, 'K'));
    BrokenWriteDocument broken;
    broken.idTitle = IDS_TITLE;
    broken.idCannotWrite = IDS_ERR_WRITE;
    broken.fileName = path;
    // With a name and the modified flag set, saving goes to the existing file without a Save As
    // dialog.
    broken.untitled = false;
    broken.modified = true;
    DialogAnswer answer(IDOK);
    EXPECT_FALSE(broken.saveDocument());
    ASSERT_EQ(answer.seen.size(), 1u);
    EXPECT_EQ(answer.seen[0].text, ansi("Soubor nelze přepsat"));
    EXPECT_TRUE(broken.modified);
    EXPECT_EQ(readFile(path), std::string(1914, 'K'));
    // The one file is kept.TG itself; a temporary file left behind would make it two.
    EXPECT_EQ(filesIn(dir.path()), 1u);

    // A whole write replaces the file, also leaving nothing beside it.
    DialogAnswer open(IDOK, [&](HWND d) { DialogAnswer::chooseFile(d, path); });
    command(CMD_OPEN);
    edit();
    command(CMD_SAVE);
    // The old content 'K' is 75 at this offset, so 77 shows that the new record reached the file.
    EXPECT_EQ(static_cast<uint8_t>(readFile(path)[184]), 77);
    EXPECT_EQ(filesIn(dir.path()), 1u);
}

TEST(CloseQuestion, CancelKeepsTheWindowOpen) {
    removeRegistryValue();
    CfgFixture f;
    ASSERT_TRUE(f.start());
    f.showPage(3);
    // The page is not left after this change, so the edit alone must be enough to bring up the
    // question.
    f.setText(100, "5");
    {
        DialogAnswer answer(IDCANCEL);
        // SendMessageA returns only after the question has been answered, so the count can be
        // checked straight away.
        SendMessageA(f.window(), WM_CLOSE, 0, 0);
        EXPECT_EQ(answer.seen.size(), 1u);
    }
    EXPECT_TRUE(IsWindow(f.window()));
    DialogAnswer answer(IDCANCEL);
    // A result of 0 tells Windows that the session must not end; cancelling the question has to
    // give that.
    EXPECT_EQ(SendMessageA(f.window(), WM_QUERYENDSESSION, 0, 0), 0);
}
