/*
 * Moves the fields of the shared record into the controls of five dialog pages and back. Each
 * loadRecord fills the controls from the record, and storeRecord writes them back under the same
 * offsets, except on the identification page, which shows its data and stores nothing. Edits
 * arrive in onPageCommand, which reports them through host.markModified and leaves the record
 * alone until storeRecord runs. Numeric fields are described by table rows of control id, record
 * field, minimum and maximum, so loading, storing and clamping share one set of limits.
 */
#include "config/win/pages.h"

#include <cstdio>
#include <cstring>

#include "config/win/resource_ids.h"
#include "config/win/texts.h"

using namespace cfgwin;

namespace {

const DLGPAGE::Tip kIdentTips[] = {{100, IDS_TIP_DEVICE_TYPE}, {101, IDS_TIP_SW_VERSION}, {-1, -1}};
const DLGPAGE::Tip kDialTips[] = {{101, IDS_TIP_DIAL_PREFIX},
                                  {102, IDS_TIP_DIAL_STRIP},
                                  {103, IDS_TIP_DIAL_EXTENSION},
                                  {104, IDS_TIP_DIAL_MAX},
                                  {-1, -1}};
const DLGPAGE::Tip kTimeTips[] = {{100, IDS_TIP_TIME_RING},      {101, IDS_TIP_TIME_DELAY},
                                  {102, IDS_TIP_TIME_WAIT},      {103, IDS_TIP_TIME_DIGIT},
                                  {104, IDS_TIP_TIME_EXTENSION}, {-1, -1}};
const DLGPAGE::Tip kCommonTips[] = {{101, IDS_TIP_SILENCE},
                                    {102, IDS_TIP_HASH},
                                    {103, IDS_TIP_STAR},
                                    {108, IDS_TIP_TARIFF_NONE},
                                    {109, IDS_TIP_TARIFF_POLARITY},
                                    {110, IDS_TIP_TARIFF_FLASH},
                                    {111, IDS_TIP_TARIFF_PULSE},
                                    {112, IDS_TIP_TARIFF_PULSES},
                                    {113, IDS_TIP_TARIFF_INTERVAL},
                                    {-1, -1}};
const DLGPAGE::Tip kSmsTips[] = {{100, IDS_TIP_SMS_SERIAL}, {102, IDS_TIP_SMS_INFO}, {-1, -1}};

const DLGPAGE::Number kMaxDigits = {104, maxDigits, 3, 24};
// The rows follow the control ids without a gap from 100, because onPageCommand finds a row as id
// - 100. A new row in the wrong place would clamp a field to another field's limits.
const DLGPAGE::Number kTimes[] = {{100, ringAfterInit, 0, 20},
                                  {101, delayBeforeDial, 0, 20},
                                  {102, dialWaitTime, 10, 99},
                                  {103, digitTimeout, 1, 20},
                                  {104, extensionTime, 0, 25}};
// Shares its byte with the tariff radio buttons: 1 to 60 is an interval, while 0 and 61 to 63 are
// the modes without one.
const DLGPAGE::Number kInterval = {113, tariffMode, 1, 60};

// Indexed by radio button minus 108, so button 110 gives index 2 and value 62. The 60 for button
// 112 stands in until storeRecord replaces it with the interval typed in field 113.
constexpr uint8_t kTariffValues[] = {0, 61, 62, 63, 60};

} // namespace

IDENTPAR::IDENTPAR(PAGEHOST& h) : DLGPAGE(h, IDD_IDENTPAR, kIdentTips) {}

void IDENTPAR::loadRecord() {
    // One byte more than the 128 the loop may copy, so a device type that fills its field without
    // a zero still gets a terminator.
    char type[129];
    size_t n = 0;
    while (n < 128 && ident[deviceType.offset + n] != 0) {
        type[n] = static_cast<char>(ident[deviceType.offset + n]);
        ++n;
    }
    type[n] = 0;
    SetDlgItemTextA(hwnd, 100, type);
    char version[16];
    // The minor number is padded to two digits: major 2 and minor 5 show as 2.05.
    std::snprintf(version, sizeof version, "%u.%02u", ident[swMajor.offset], ident[swMinor.offset]);
    SetDlgItemTextA(hwnd, 101, version);
}

DIALPAR::DIALPAR(PAGEHOST& h) : DLGPAGE(h, IDD_DIALPAR, kDialTips) {}

void DIALPAR::loadRecord() {
    loadText(101, dialPrefix.offset, dialPrefix.size);
    loadText(102, stripNumber.offset, stripNumber.size);
    loadText(103, fixedExtension.offset, fixedExtension.size);
    loadNumber(kMaxDigits);
}

void DIALPAR::storeRecord() {
    storeText(101, dialPrefix.offset, dialPrefix.size);
    storeText(102, stripNumber.offset, stripNumber.size);
    storeText(103, fixedExtension.offset, fixedExtension.size);
    storeNumber(kMaxDigits);
}

bool DIALPAR::onPageCommand(int id, int code, HWND) {
    if (id < 101 || id > 104)
        return false;
    if (code == EN_CHANGE) {
        host.markModified();
        return true;
    }
    // The three text fields need no check on leaving; the digit count in 104 has limits and is
    // clamped then.
    if (code == EN_KILLFOCUS && id == 104) {
        clampField(kMaxDigits);
        return true;
    }
    return false;
}

TIMEPAR::TIMEPAR(PAGEHOST& h) : DLGPAGE(h, IDD_TIMEPAR, kTimeTips) {}

void TIMEPAR::loadRecord() {
    for (const Number& n : kTimes)
        loadNumber(n);
}

void TIMEPAR::storeRecord() {
    for (const Number& n : kTimes)
        storeNumber(n);
}

bool TIMEPAR::onPageCommand(int id, int code, HWND) {
    if (id < 100 || id > 104)
        return false;
    if (code == EN_CHANGE) {
        host.markModified();
        return true;
    }
    if (code == EN_KILLFOCUS) {
        // Clamping waits until the focus leaves, since a number is out of range while it is being
        // typed: the first digit of 15 is below the minimum of 10 for field 102.
        clampField(kTimes[id - 100]);
        return true;
    }
    return false;
}

COMMONPAR::COMMONPAR(PAGEHOST& h) : DLGPAGE(h, IDD_COMMONPAR, kCommonTips) {}

void COMMONPAR::loadRecord() {
    check(101, record[silenceHangup.offset] != 0);
    // The low bit alone decides: 0 selects button 102 and 1 selects 103. storeRecord writes back a
    // plain 0 or 1.
    CheckRadioButton(hwnd, 102, 103, 102 + (record[programChar.offset] & 1));
    // One byte holds mode and interval. 0 selects 108, 1 to 60 select 112, and adding 48 maps 61,
    // 62 and 63 to 109, 110 and 111. A value above 63 falls back to 108, so the next store turns
    // it into 0.
    const unsigned t = record[tariffMode.offset];
    int radio = 108;
    if (t >= 1 && t <= 60)
        radio = 112;
    else if (t >= 61 && t <= 63)
        radio = static_cast<int>(t) + 48;
    CheckRadioButton(hwnd, 108, 112, radio);
    EnableWindow(GetDlgItem(hwnd, 113), radio == 112);
    char text[16];
    // The byte is shown as it is, even when it is a mode: 61 appears in the disabled field. If the
    // user then picks 112, storeRecord does not take 61 as an interval.
    std::snprintf(text, sizeof text, "%u", t);
    SetDlgItemTextA(hwnd, 113, text);
}

void COMMONPAR::storeRecord() {
    record[silenceHangup.offset] = checked(101) ? 1 : 0;
    record[programChar.offset] = checked(102) ? 0 : 1;
    // If none of the five buttons is checked, the tariff byte keeps its value.
    for (int i = 0; i < 5; ++i) {
        if (checked(108 + i))
            record[tariffMode.offset] = kTariffValues[i];
    }
    // 60 means that button 112 was chosen, so the typed interval is taken now. With 25 in the
    // field the byte becomes 25; a number outside 1 to 60 leaves it at 60, which is itself a valid
    // interval.
    if (record[tariffMode.offset] == 60) {
        char text[14] = {};
        GetDlgItemTextA(hwnd, 113, text, sizeof text);
        const long n = readDecimal(text);
        if (n >= kInterval.minimum && n <= kInterval.maximum)
            record[tariffMode.offset] = static_cast<uint8_t>(n);
    }
}

bool COMMONPAR::onPageCommand(int id, int code, HWND) {
    if ((id >= 101 && id <= 103) && code == BN_CLICKED) {
        host.markModified();
        return true;
    }
    if (id >= 108 && id <= 112 && code == BN_CLICKED) {
        // Repeats the rule of loadRecord: the interval can be edited while button 112 is selected.
        EnableWindow(GetDlgItem(hwnd, 113), id == 112);
        host.markModified();
        return true;
    }
    if (id == 113 && code == EN_CHANGE) {
        host.markModified();
        return true;
    }
    if (id == 113 && code == EN_KILLFOCUS) {
        clampField(kInterval);
        return true;
    }
    return false;
}

SMSPAR::SMSPAR(PAGEHOST& h) : DLGPAGE(h, IDD_SMSPAR, kSmsTips) {}

void SMSPAR::loadRecord() {
    check(100, record[smsToSerial.offset] != 0);
    loadText(102, infoSmsNumber.offset, infoSmsNumber.size);
}

void SMSPAR::storeRecord() {
    record[smsToSerial.offset] = checked(100) ? 1 : 0;
    storeText(102, infoSmsNumber.offset, infoSmsNumber.size);
}

bool SMSPAR::onPageCommand(int id, int code, HWND) {
    // The check box reports a click and the number field a change of text; other notifications are
    // left unhandled.
    if ((id == 100 && code == BN_CLICKED) || (id == 102 && code == EN_CHANGE)) {
        host.markModified();
        return true;
    }
    return false;
}
