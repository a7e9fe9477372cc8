#include "config/win/pages.h"

#include <cstdio>
#include <cstring>

#include "config/win/resource_ids.h"
#include "config/win/texts.h"
#include "util/digits.h"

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

constexpr const CfgField& kTariffMode = cfgField("tariffMode");

const DLGPAGE::Number kMaxDigits = {104, &cfgField("maxDigits")};
const DLGPAGE::Number kTimes[] = {{100, &cfgField("ringAfterInit")},
                                  {101, &cfgField("delayBeforeDial")},
                                  {102, &cfgField("dialWaitTime")},
                                  {103, &cfgField("digitTimeout")},
                                  {104, &cfgField("extensionTime")}};
// The interval's edit field takes only the interval values of tariffMode.
const DLGPAGE::Number kInterval = {113, &kTariffMode, TARIFF_INTERVAL_MIN, TARIFF_INTERVAL_MAX};

// tariffMode of the radio buttons 108..112; the last one takes its value
// from the interval field.
constexpr uint8_t kTariffValues[] = {TARIFF_NONE, TARIFF_POLARITY, TARIFF_FLASH, TARIFF_PULSE,
                                     TARIFF_INTERVAL_MAX};

} // namespace

IDENTPAR::IDENTPAR(PAGEHOST& h) : DLGPAGE(h, IDD_IDENTPAR, kIdentTips) {}

void IDENTPAR::loadRecord() {
    const IDENTREC& id = identification;
    char type[sizeof id.deviceType];
    size_t n = 0;
    while (n < sizeof type - 1 && id.deviceType[n] != 0) {
        type[n] = id.deviceType[n];
        ++n;
    }
    type[n] = 0;
    SetDlgItemTextA(hwnd, 100, type);
    char version[16];
    std::snprintf(version, sizeof version, "%u.%02u", id.swMajor, id.swMinor);
    SetDlgItemTextA(hwnd, 101, version);
}

DIALPAR::DIALPAR(PAGEHOST& h) : DLGPAGE(h, IDD_DIALPAR, kDialTips) {}

void DIALPAR::loadRecord() {
    loadText(101, cfgField("dialPrefix"));
    loadText(102, cfgField("stripNumber"));
    loadText(103, cfgField("fixedExtension"));
    loadNumber(kMaxDigits);
}

void DIALPAR::storeRecord() {
    storeText(101, cfgField("dialPrefix"));
    storeText(102, cfgField("stripNumber"));
    storeText(103, cfgField("fixedExtension"));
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
    check(101, record[cfgField("silenceHangup").offset] != 0);
    CheckRadioButton(hwnd, 102, 103, 102 + (record[cfgField("programChar").offset] & 1));
    const unsigned t = record[kTariffMode.offset];
    int radio = 108;
    if (t >= TARIFF_INTERVAL_MIN && t <= TARIFF_INTERVAL_MAX)
        radio = 112;
    else if (t >= TARIFF_POLARITY && t <= TARIFF_PULSE)
        radio = 109 + (t - TARIFF_POLARITY);
    CheckRadioButton(hwnd, 108, 112, radio);
    EnableWindow(GetDlgItem(hwnd, 113), radio == 112);
    char text[16];
    std::snprintf(text, sizeof text, "%u", t);
    SetDlgItemTextA(hwnd, 113, text);
}

void COMMONPAR::storeRecord() {
    record[cfgField("silenceHangup").offset] = checked(101) ? 1 : 0;
    record[cfgField("programChar").offset] = checked(102) ? 0 : 1;
    for (int i = 0; i < 5; ++i) {
        if (checked(108 + i))
            record[kTariffMode.offset] = kTariffValues[i];
    }
    if (record[kTariffMode.offset] == TARIFF_INTERVAL_MAX) {
        char text[14] = {};
        GetDlgItemTextA(hwnd, 113, text, sizeof text);
        const long n = readDecimal(text);
        if (n >= kInterval.minimum && n <= kInterval.maximum)
            record[kTariffMode.offset] = static_cast<uint8_t>(n);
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
    check(100, record[cfgField("smsToSerial").offset] != 0);
    loadText(102, cfgField("infoSmsNumber"));
}

void SMSPAR::storeRecord() {
    record[cfgField("smsToSerial").offset] = checked(100) ? 1 : 0;
    storeText(102, cfgField("infoSmsNumber"));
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
