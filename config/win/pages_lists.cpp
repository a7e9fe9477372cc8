#include <algorithm>
#include <cstring>

#include "config/cfgcheck.h"
#include "config/win/pages.h"
#include "config/win/resource_ids.h"
#include "config/win/texts.h"
#include "ui/mwindow.h"

using namespace cfgwin;

namespace {

const DLGPAGE::Tip kDirectionTips[] = {{101, IDS_TIP_DIR_LIST},
                                       {105, IDS_TIP_DIR_EDIT},
                                       {106, IDS_TIP_DIR_SIM1},
                                       {107, IDS_TIP_DIR_SIM2},
                                       {108, IDS_TIP_DIR_BOTH},
                                       {102, IDS_TIP_DIR_DELETE},
                                       {-1, -1}};
const DLGPAGE::Tip kAlarmTips[] = {{100, IDS_TIP_ALARM_SMS1},
                                   {101, IDS_TIP_ALARM_SMS2},
                                   {102, IDS_TIP_ALARM_CALL},
                                   {103, IDS_TIP_ALARM_TEXT},
                                   {-1, -1}};
const DLGPAGE::Tip kSimTips[] = {{100, IDS_TIP_SIM_ACTIVE},  {101, IDS_TIP_SIM_DEFAULT},
                                 {103, IDS_TIP_SIM_LOCKED},  {102, IDS_TIP_SIM_PIN},
                                 {104, IDS_TIP_SIM_TONE0},   {105, IDS_TIP_SIM_TONE1},
                                 {106, IDS_TIP_SIM_TONE2},   {107, IDS_TIP_SIM_TONE3},
                                 {109, IDS_TIP_SIM_MONTHLY}, {-1, -1}};

constexpr const CfgField& kDirectionList = cfgField("directions");
constexpr int kDirections = kDirectionList.count;
// A direction as the dialog and the list hold it: the editor's characters and a zero.
constexpr int kDirectionChars = kDirectionList.maxChars;
static_assert(sizeof DIRECT::buffer == kDirectionList.size);

} // namespace

DIRECT::DIRECT() {
    templateId = IDD_DIRECT;
}

bool DIRECT::handleDialogMessage(const MMSG& msg) {
    if (msg.message == WM_INITDIALOG) {
        buffer[sizeof buffer - 1] = 0;
        SetDlgItemTextA(msg.hwnd, 101, buffer);
        return true;
    }
    if (msg.message == WM_COMMAND && LOWORD(msg.wParam) == IDOK) {
        std::memset(buffer, 0, sizeof buffer);
        GetDlgItemTextA(msg.hwnd, 101, buffer, kDirectionChars + 1);
        EndDialog(msg.hwnd, IDOK);
        return true;
    }
    if (msg.message == WM_COMMAND && LOWORD(msg.wParam) == IDCANCEL) {
        EndDialog(msg.hwnd, IDCANCEL);
        return true;
    }
    if (msg.message == WM_DESTROY) {
        hwnd = nullptr;
        return true;
    }
    return false;
}

AVAILDIAL::AVAILDIAL(PAGEHOST& h, DIRECT& direct, MIMAGELIST& simImages)
    : DLGPAGE(h, IDD_AVAILDIAL, kDirectionTips), direct_(direct), simImages_(simImages) {}

bool AVAILDIAL::onInitDialog() {
    // The list wrapper needs the control's handle before the calls that follow.
    list.attach(GetDlgItem(hwnd, 101));
    list.deleteAllItems();
    list.setItemCount(kDirections);
    list.setImageLists(nullptr, simImages_.handle);
    list.insertColumn(0, -1, 300, nullptr);
    // loadRecord changes rows by index and adds none, so all sixteen are created here, before the
    // base class does its part.
    for (int i = 0; i < kDirections; ++i)
        list.insertItem(i, 0, 0, "-");
    return DLGPAGE::onInitDialog();
}

void AVAILDIAL::onPageDestroy() {
    DLGPAGE::onPageDestroy();
    // The control goes away with the page; detaching keeps the wrapper from holding a dead handle.
    list.attach(nullptr);
}

void AVAILDIAL::loadRecord() {
    for (int i = 0; i < kDirections; ++i) {
        char text[kDirectionList.size + 1] = {};
        std::memcpy(text, record + kDirectionList.at(i), kDirectionList.size);
        const int sim = record[cfgField("directionSim").at(i)];
        list.setItem(i, sim, sim, text[0] != 0 ? text : "-");
    }
    if (list.hwnd != nullptr)
        RedrawWindow(list.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_NOERASE);
}

void AVAILDIAL::storeRecord() {
    std::memset(record + kDirectionList.offset, 0, kDirectionList.size * kDirections);
    for (int i = 0; i < kDirections; ++i) {
        intptr_t value = 0;
        char text[kDirectionChars + 1] = {};
        list.getItem(i, &value, text, sizeof text);
        if (text[0] == '-')
            std::memset(text, 0, sizeof text);
        std::memcpy(record + kDirectionList.at(i), text, sizeof text);
        record[cfgField("directionSim").at(i)] = static_cast<uint8_t>(value);
    }
}

bool AVAILDIAL::onPageCommand(int id, int code, HWND) {
    if (id != 102 && (id < 105 || id > 108))
        return false;
    if (code != BN_CLICKED)
        return false;
    switch (id) {
    case 102:
        list.setItem(-1, -1, -1, "-");
        break;
    case 105: {
        const int selected = list.nextSelected(-1);
        if (selected < 0)
            return true;
        char text[kDirectionChars + 2] = {};
        list.getItem(selected, nullptr, text, kDirectionChars + 1);
        std::memset(direct_.buffer, 0, sizeof direct_.buffer);
        if (text[0] != '-')
            std::memcpy(direct_.buffer, text, kDirectionChars);
        if (direct_.runModal(host.frameWindow()) != IDOK)
            return true;
        list.setItem(selected, -1, -1, direct_.buffer[0] != 0 ? direct_.buffer : "-");
        break;
    }
    case 106:
        list.setItem(-1, 1, 1, nullptr);
        break;
    case 107:
        list.setItem(-1, 2, 2, nullptr);
        break;
    case 108:
        list.setItem(-1, 0, 0, nullptr);
        break;
    }
    list.redrawItem(-1);
    host.markModified();
    return true;
}

ALARMPAR::ALARMPAR(PAGEHOST& h) : DLGPAGE(h, IDD_ALARMPAR, kAlarmTips) {}

int ALARMPAR::input() const {
    // The bounds keep the offsets below inside the eight alarm entries even if the host's index
    // belongs to something else.
    return host.currentIndex >= 0 && host.currentIndex <= 7 ? host.currentIndex : 0;
}

void ALARMPAR::loadRecord() {
    const int a = input();
    loadText(100, cfgField("alarmSms1"), a);
    loadText(101, cfgField("alarmSms2"), a);
    loadText(102, cfgField("alarmCall"), a);
    loadText(103, cfgField("alarmText"), a);
}

void ALARMPAR::storeRecord() {
    const int a = input();
    storeText(100, cfgField("alarmSms1"), a);
    storeText(101, cfgField("alarmSms2"), a);
    storeText(102, cfgField("alarmCall"), a);
    storeText(103, cfgField("alarmText"), a);
}

bool ALARMPAR::onPageCommand(int id, int code, HWND) {
    if (id >= 100 && id <= 103 && code == EN_CHANGE) {
        host.markModified();
        return true;
    }
    return false;
}

SIMPAR::SIMPAR(PAGEHOST& h) : DLGPAGE(h, IDD_SIMPAR, kSimTips) {}

int SIMPAR::card() const {
    // The same guard for two cards: index 1 gives the second, and 2 or -1 gives the first.
    return host.currentIndex >= 0 && host.currentIndex <= 1 ? host.currentIndex : 0;
}

void SIMPAR::loadRecord() {
    const int s = card();
    check(103, record[cfgField("simPinLocked").at(s)] != 0);
    check(100, record[cfgField("simActive").at(s)] != 0);
    check(101, record[cfgField("simDefault").at(s)] != 0);
    // Typing takes digits only, at most four (a paste may still bring others).
    constexpr const CfgField& pinField = cfgField("simPin");
    HWND pin = GetDlgItem(hwnd, 102);
    SendMessageA(pin, EM_SETLIMITTEXT, pinField.maxChars, 0);
    SetWindowLongA(pin, GWL_STYLE, GetWindowLongA(pin, GWL_STYLE) | ES_NUMBER);
    loadText(102, pinField, s);
    pinEdited_ = false;
    pinWarned_ = false;
    loadText(109, cfgField("monthlyCallNumber"), s);
    const unsigned tone = record[cfgField("dialTone").at(s)];
    for (int i = 0; i < 5; ++i)
        check(104 + i, static_cast<unsigned>(i) == tone);
}

void SIMPAR::storeRecord() {
    const int s = card();
    record[cfgField("simPinLocked").at(s)] = checked(103) ? 1 : 0;
    record[cfgField("simActive").at(s)] = checked(100) ? 1 : 0;
    record[cfgField("simDefault").at(s)] = checked(101) ? 1 : 0;
    char pin[10] = {};
    GetDlgItemTextA(hwnd, 102, pin, sizeof pin);
    // A wrong PIN written to the gateway locks the card: the record keeps
    // the PIN it had. One the user did not touch stays byte for byte.
    constexpr const CfgField& pinField = cfgField("simPin");
    if (pinEdited_ && pinAccepted(pin)) {
        std::memset(record + pinField.at(s), 0, pinField.size);
        std::memcpy(record + pinField.at(s), pin,
                    std::min<size_t>(std::strlen(pin), pinField.maxChars));
    }
    for (int i = 0; i < 5; ++i) {
        if (checked(104 + i))
            record[cfgField("dialTone").at(s)] = static_cast<uint8_t>(i);
    }
    storeText(109, cfgField("monthlyCallNumber"), s);
}

bool SIMPAR::pinAccepted(const char* pin) {
    const size_t length = std::strlen(pin);
    if (validSimPin(pin, length))
        return true;
    // Not while the frame closes (it is hidden first): nobody would see it.
    if (!pinWarned_ && IsWindowVisible(host.frameWindow())) {
        pinWarned_ = true;
        MWINDOW::messageBox(host.frameWindow(), IDS_TITLE, IDS_ERR_PIN, MB_OK | MB_ICONWARNING);
    }
    return false;
}

bool SIMPAR::onPageCommand(int id, int code, HWND) {
    if (id == 102 && code == EN_KILLFOCUS) {
        if (!pinEdited_)
            return true;
        char pin[10] = {};
        GetDlgItemTextA(hwnd, 102, pin, sizeof pin);
        pinAccepted(pin);
        return true;
    }
    if (id == 102 && code == EN_CHANGE) {
        pinEdited_ = true;
        pinWarned_ = false;
    }
    const bool click = code == BN_CLICKED && (id == 100 || id == 101 || (id >= 103 && id <= 108));
    const bool edit = code == EN_CHANGE && (id == 102 || id == 109);
    if (click || edit) {
        host.markModified();
        return true;
    }
    return false;
}
