// Each page's load and store under the real templates: numeric ranges, the
// tariff radios and interval, directions with "-" and the SIM images, alarms
// keeping their own values, PINs, dial tones, the modified flag and mark.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstring>

#include "config/win/resource_ids.h"
#include "tests/config/win/cfg_win_support.h"

using cfgwin::cfg;

namespace {

// Puts values into a page's controls, switches pages and checks what arrives in the shared cfg
// record, and the other way round. A page loads from cfg when it is shown and stores itself when
// another replaces it, so the tests read cfg only after leaving the page, and change cfg directly
// only while the page concerned is not up. Each test begins with a new frame and no stored
// registry value.
class Pages : public CfgFixture, public testing::Test {
protected:
    void SetUp() override {
        removeRegistryValue();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on a
        // running frame.
        ASSERT_TRUE(start());
    }
    // Leaves the page so that it stores itself.
    void leave() { showPage(0); }
};

} // namespace

TEST_F(Pages, NumbersAreClampedOnFocusLossAndOnStore) {
    ASSERT_NE(showPage(2), nullptr); // Ostatní předvolby
    struct Case {
        const char* typed;
        const char* shown;
    } cases[] = {{"30", "24"}, {"1", "3"}, {"-5", "3"}, {"abc", "3"}, {" 12x", "12"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        setText(104, c.typed);
        killFocus(104);
        EXPECT_EQ(text(104), c.shown);
    }
    // Stored without losing the focus first (the toolbar's Save takes none):
    // kept within the range, not cut to its low 8 bits (300 would be 44).
    setText(104, "300");
    leave();
    EXPECT_EQ(cfg.maxDigits, 24);
    showPage(3);
    // Too large for 32 bits, yet it must end at the upper limit of 20, not at some wrapped number.
    // The 5 below tests the lower limit of the other field.
    setText(100, "99999999999");
    setText(102, "5");
    leave();
    EXPECT_EQ(cfg.ringAfterInit, 20);
    EXPECT_EQ(cfg.dialWaitTime, 10);
}

TEST_F(Pages, TextFieldsAreCutToTheirLimitsOnStore) {
    showPage(2);
    setText(101, "123456789");
    // Showing page 5 also stores page 2, so the prefix needs no separate leave().
    showPage(5);
    setText(102, "+420123456789012345");
    click(100);
    leave();
    // All 8 bytes are compared, so the rest of the field after the six kept characters must be
    // zero too.
    EXPECT_EQ(std::string(cfg.dialPrefix, 8), std::string("123456\0\0", 8));
    // 14 of the 19 typed characters are kept, the plus sign included.
    EXPECT_EQ(std::string(cfg.infoSmsNumber), "+4201234567890");
    EXPECT_EQ(cfg.smsToSerial, 1);
}

TEST_F(Pages, TariffRadiosAndTheInterval) {
    // Modes 61 and 63 have radios of their own, 60 selects the interval radio 112, and both 0 and
    // 100 show as 108. Only radio 112 enables the interval field.
    struct Load {
        uint8_t t;
        int radio;
        bool intervalEnabled;
    } loads[] = {
        {61, 109, false}, {100, 108, false}, {60, 112, true}, {0, 108, false}, {63, 111, false}};
    for (const Load& l : loads) {
        SCOPED_TRACE(l.t);
        // Has to come before the assignment: leaving page 4 stores its controls and would
        // overwrite a mode already set in cfg.
        leave();
        cfg.tariffMode = l.t;
        ASSERT_NE(showPage(4), nullptr);
        // Going through the whole group also proves that no second radio stays checked.
        for (int r = 108; r <= 112; ++r)
            EXPECT_EQ(IsDlgButtonChecked(page(), r) == BST_CHECKED, r == l.radio) << r;
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(page(), 113)) != 0, l.intervalEnabled);
        EXPECT_EQ(text(113), std::to_string(l.t));
    }
    click(112);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page(), 113)));
    // An interval of 0 is stored as 60, while the 15 entered later is kept as it is.
    setText(113, "0");
    leave();
    EXPECT_EQ(cfg.tariffMode, 60);
    showPage(4);
    setText(113, "15");
    click(103);
    leave();
    EXPECT_EQ(cfg.tariffMode, 15);
    EXPECT_EQ(cfg.programChar, 1);
}

TEST_F(Pages, DirectionsEditDeleteAndSimAssignment) {
    HWND p = showPage(1);
    ASSERT_NE(p, nullptr);
    MLISTVIEW& list = frame().directionsPage.list;
    char t[16];
    list.getItem(0, nullptr, t, sizeof t);
    EXPECT_STREQ(t, "1");
    list.getItem(12, nullptr, t, sizeof t);
    EXPECT_STREQ(t, "-");

    // Nothing selected: Směr does nothing, Smazat only marks the document.
    {
        // Set up although no dialog is expected: if one did open, it would be answered and
        // recorded instead of blocking the test.
        DialogAnswer answer(IDOK);
        click(105);
        EXPECT_TRUE(answer.seen.empty());
    }
    EXPECT_FALSE(frame().document.modified);
    click(102);
    EXPECT_TRUE(frame().document.modified);

    // The buttons act on the selected row, so each action below first selects its own.
    auto select = [&](int i) {
        ListView_SetItemState(list.hwnd, i, LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
    };
    struct Edit {
        int item;
        const char* typed;
        const char* shown;
    } edits[] = {{0, "1234567", "123456"}, {1, "", "-"}, {2, "-5", "-5"}};
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.typed);
        select(e.item);
        std::string before;
        DialogAnswer answer(IDOK, [&](HWND dialog) {
            before = itemText(dialog, 101);
            SetDlgItemTextA(dialog, 101, e.typed);
            DialogAnswer::press(dialog, IDOK);
        });
        click(105);
        ASSERT_EQ(answer.seen.size(), 1u);
        EXPECT_EQ(answer.seen[0].caption, ansi("Povolený směr"));
        list.getItem(e.item, nullptr, t, sizeof t);
        EXPECT_STREQ(t, e.shown);
    }
    // Zrušit changes nothing.
    select(3);
    {
        DialogAnswer answer(IDCANCEL, [](HWND dialog) {
            SetDlgItemTextA(dialog, 101, "999");
            DialogAnswer::press(dialog, IDCANCEL);
        });
        click(105);
    }
    list.getItem(3, nullptr, t, sizeof t);
    EXPECT_STREQ(t, "4");
    // Použít SIM 2 on item 3.
    select(2);
    click(107);
    LVITEMA item = {};
    // The mask limits the query to the image, whose index tells which SIM the row uses.
    item.mask = LVIF_IMAGE;
    item.iItem = 2;
    SendMessageA(list.hwnd, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(item.iImage, 2);
    select(4);
    click(106);
    select(5);
    click(102);
    // The edits, SIM choices and the deletion are checked in cfg only from here on, after the page
    // has stored itself.
    leave();
    EXPECT_EQ(std::string(cfg.directions[0], 8), std::string("123456\0\0", 8));
    EXPECT_EQ(std::string(cfg.directions[1], 8), std::string(8, '\0'));
    EXPECT_EQ(std::string(cfg.directions[2], 8), std::string(8, '\0')); // "-5": empty
    EXPECT_EQ(cfg.directionSim[2], 2);
    EXPECT_EQ(cfg.directionSim[4], 1);
    EXPECT_EQ(std::string(cfg.directions[5], 8), std::string(8, '\0'));
    // A row no step touched keeps its default.
    EXPECT_EQ(std::string(cfg.directions[6]), "7");
}

TEST_F(Pages, EachAlarmKeepsItsOwnValues) {
    // Alarm pages start at 6, so page 8 belongs to index 2 in cfg and page 9 to index 3. The pages
    // use the same control numbers, so values left over from one alarm would show up in the next.
    showPage(8); // Alarm 3
    EXPECT_EQ(text(103), "Alarm 3");
    setText(100, "111");
    setText(103, "Poplach\r\nsklad");
    showPage(9); // Alarm 4: stores alarm 3 first
    EXPECT_EQ(text(100), "");
    EXPECT_EQ(text(103), "Alarm 4");
    setText(100, "222");
    showPage(8);
    EXPECT_EQ(text(100), "111");
    EXPECT_EQ(text(103), "Poplach\r\nsklad");
    leave();
    EXPECT_STREQ(cfg.alarmSms1[2], "111");
    EXPECT_STREQ(cfg.alarmSms1[3], "222");
    EXPECT_STREQ(cfg.alarmText[2], "Poplach\r\nsklad");
    const std::string longText(200, 'x');
    showPage(6);
    // 200 characters are cut to 159, and the text must still be terminated, as it is read back as
    // a C string.
    setText(103, longText.c_str());
    leave();
    EXPECT_EQ(std::string(cfg.alarmText[0]), longText.substr(0, 159));
}

TEST_F(Pages, SimPinsFlagsAndDialTones) {
    showPage(14);
    EXPECT_EQ(IsDlgButtonChecked(page(), 106), BST_CHECKED); // K+K+D for SIM 1
    // Typing takes four digits at most.
    EXPECT_NE(GetWindowLongA(GetDlgItem(page(), 102), GWL_STYLE) & ES_NUMBER, 0);
    EXPECT_EQ(SendDlgItemMessageA(page(), 102, EM_GETLIMITTEXT, 0, 0), 4);
    setText(102, "4321");
    click(101); // no longer default
    leave();
    // Four bytes are given explicitly, so the comparison does not depend on a zero after the PIN.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(cfg.simPin[0]), 4), "4321");
    EXPECT_EQ(cfg.simDefault[0], 0);
    showPage(14);
    EXPECT_EQ(text(102), "4321");
    // A PIN is 4 digits or nothing: anything else is refused with a message
    // (once per text) and the record keeps the PIN it had.
    for (const char* wrong : {"12", "123456", "12a4"}) {
        SCOPED_TRACE(wrong);
        DialogAnswer answer(IDOK);
        // Setting the text from code bypasses both the typing limit and the digits-only style, so
        // the check on storing is what has to refuse it.
        setText(102, wrong);
        leave();
        ASSERT_EQ(answer.seen.size(), 1u) << answer.describe();
        EXPECT_EQ(answer.seen[0].text,
                  ansi("PIN musí mít 4 číslice, nebo zůstat prázdný. Platí dosavadní PIN."));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(cfg.simPin[0]), 4), "4321");
        // Opens the page again for the next round, filled with the PIN that was kept.
        showPage(14);
    }
    // An empty field is accepted without a message and clears all four bytes.
    setText(102, "");
    leave();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(cfg.simPin[0]), 4), std::string(4, '\0'));

    // The five radios stand for 0 to 4, so 7 matches none. Leaving the page with no radio checked
    // must keep the 7 and not replace it with a default.
    cfg.dialTone[1] = 7;
    showPage(15);
    for (int r = 104; r <= 108; ++r)
        EXPECT_NE(IsDlgButtonChecked(page(), r), BST_CHECKED) << r;
    leave();
    EXPECT_EQ(cfg.dialTone[1], 7);
    showPage(15);
    click(108);
    leave();
    EXPECT_EQ(cfg.dialTone[1], 4);
}

TEST_F(Pages, ShowingAPageDoesNotMarkTheDocumentTheFirstEditDoes) {
    showPage(3);
    EXPECT_FALSE(frame().document.modified);
    EXPECT_FALSE(markShown());
    // Loading a page fills the same controls, so the frame has to tell its own filling from an
    // edit like this one.
    setText(100, "9");
    EXPECT_TRUE(frame().document.modified);
    EXPECT_TRUE(markShown());
}

TEST_F(Pages, IdentificationShowsTypeAndVersion) {
    showPage(0);
    EXPECT_EQ(text(100), "");
    EXPECT_EQ(text(101), "0.00");
    leave();
    cfgwin::identification.swMajor = 1;
    // The minor number is shown with two digits: 1 and 9 give "1.09", not "1.9".
    cfgwin::identification.swMinor = 9;
    std::strcpy(cfgwin::identification.deviceType, "TG 500 GSM");
    // Going by way of another page makes page 0 load again with the new identification.
    showPage(2);
    showPage(0);
    EXPECT_EQ(text(100), "TG 500 GSM");
    EXPECT_EQ(text(101), "1.09");
}
