// The gateway's configuration record (CFGREC), its identification block
// (IDENTREC) and the configuration program's settings block (APPSTATE).
//
// The record is raw bytes: the gateway gives the fields their meaning, and a
// file or the gateway may deliver any byte value. Every field is a byte or an
// array of bytes, so the struct has no padding; its layout is checked below.
// Texts are cp1250, end at the first zero byte or at the field's end.
// [s] marks a pair indexed by SIM card (0, 1), [a] a group of eight indexed by
// alarm input (0..7).
//
// kCfgFields is the one table of the record's fields: name, offset, size,
// count, kind, page, label and the page editors' range or text limit.
#pragma once
#include <cstddef>
#include <cstdint>

#include "config/texts.h"

constexpr size_t CFGREC_SIZE = 1914;
constexpr size_t IDENTREC_SIZE = 132;
constexpr size_t APPSTATE_SIZE = 34;

struct CFGREC {
    uint8_t simPin[2][4];     // 0    [s] exactly 4 characters, no terminator
    char dialPrefix[8];       // 8    added in front of every number dialled into GSM
    char directions[16][8];   // 16   allowed directions, in priority order
    char stripNumber[8];      // 144  access code removed from a dialled number
    char fixedExtension[8];   // 152  extension for an incoming call without one
    uint8_t directionSim[16]; // 160  0 both SIMs, 1 SIM 1, 2 SIM 2
    uint8_t simActive[2];     // 176  [s] flag
    uint8_t simDefault[2];    // 178  [s] flag
    uint8_t simPinLocked[2];  // 180  [s] flag
    uint8_t ringAfterInit;    // 182  0..20, 0.1 s
    uint8_t delayBeforeDial;  // 183  0..20, 0.1 s
    uint8_t dialWaitTime;     // 184  10..99, 1 s
    uint8_t digitTimeout;     // 185  1..20, 1 s
    uint8_t maxDigits;        // 186  3..24
    uint8_t dialTone[2];      // 187  [s] 0 none, 1 K+D, 2 K+K+D, 3 K+K+K+D, 4 continuous
    uint8_t programChar;      // 189  0 '#', 1 '*'
    uint8_t tariffMode;     // 190  0 none, 1..60 pulses every n s, 61 polarity, 62 flash, 63 pulse
    uint8_t silenceHangup;  // 191  flag
    uint8_t extensionTime;  // 192  0..25, 1 s
    uint8_t smsToSerial;    // 193  flag
    char infoSmsNumber[16]; // 194
    char monthlyCallNumber[2][16]; // 210  [s]
    char alarmSms1[8][16];         // 242  [a]
    char alarmSms2[8][16];         // 370  [a]
    char alarmCall[8][16];         // 498  [a]
    char alarmText[8][161];        // 626  [a] lines separated by CR LF

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this); }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(this); }
};

// The layout the gateway and the files use; the field table below takes its
// offsets and sizes from the struct, so these are its only figures.
static_assert(sizeof(CFGREC) == CFGREC_SIZE);
static_assert(offsetof(CFGREC, simPin) == 0);
static_assert(offsetof(CFGREC, dialPrefix) == 8);
static_assert(offsetof(CFGREC, directions) == 16);
static_assert(offsetof(CFGREC, stripNumber) == 144);
static_assert(offsetof(CFGREC, fixedExtension) == 152);
static_assert(offsetof(CFGREC, directionSim) == 160);
static_assert(offsetof(CFGREC, simActive) == 176);
static_assert(offsetof(CFGREC, simDefault) == 178);
static_assert(offsetof(CFGREC, simPinLocked) == 180);
static_assert(offsetof(CFGREC, ringAfterInit) == 182);
static_assert(offsetof(CFGREC, delayBeforeDial) == 183);
static_assert(offsetof(CFGREC, dialWaitTime) == 184);
static_assert(offsetof(CFGREC, digitTimeout) == 185);
static_assert(offsetof(CFGREC, maxDigits) == 186);
static_assert(offsetof(CFGREC, dialTone) == 187);
static_assert(offsetof(CFGREC, programChar) == 189);
static_assert(offsetof(CFGREC, tariffMode) == 190);
static_assert(offsetof(CFGREC, silenceHangup) == 191);
static_assert(offsetof(CFGREC, extensionTime) == 192);
static_assert(offsetof(CFGREC, smsToSerial) == 193);
static_assert(offsetof(CFGREC, infoSmsNumber) == 194);
static_assert(offsetof(CFGREC, monthlyCallNumber) == 210);
static_assert(offsetof(CFGREC, alarmSms1) == 242);
static_assert(offsetof(CFGREC, alarmSms2) == 370);
static_assert(offsetof(CFGREC, alarmCall) == 498);
static_assert(offsetof(CFGREC, alarmText) == 626);

// The gateway's identification, filled by a read from the gateway; zero at
// start-up, never stored in a file.
struct IDENTREC {
    uint8_t deviceCode;   // 0  first identification byte; not shown
    uint8_t swMajor;      // 1
    uint8_t swMinor;      // 2
    char deviceType[129]; // 3  at most 128 characters and a zero byte
};
static_assert(sizeof(IDENTREC) == IDENTREC_SIZE);
static_assert(offsetof(IDENTREC, deviceType) == 3);

// The configuration program's settings, the 34-byte registry value "CfgData".
#pragma pack(push, 1)
struct APPSTATE {
    uint8_t valid;         // 0   1 when the block holds saved values
    int32_t normalRect[4]; // 1   frame's restored rectangle: left, top, right, bottom
    int32_t treeWidth;     // 17  tree pane width in pixels
    uint32_t showState;    // 21  window-placement show command
    char portName[9];      // 25  serial port for transfers, at most 7 characters
};
#pragma pack(pop)
static_assert(sizeof(APPSTATE) == APPSTATE_SIZE);
static_assert(offsetof(APPSTATE, treeWidth) == 17);
static_assert(offsetof(APPSTATE, showState) == 21);
static_assert(offsetof(APPSTATE, portName) == 25);

// Takes a stored settings value: only a binary value of exactly 34 bytes
// counts; otherwise valid becomes 0 and the rest of the block stays.
bool loadAppState(APPSTATE* state, const void* data, size_t size, bool isBinary);

// --- The field table ------------------------------------------------------

enum class CfgKind : uint8_t {
    Text,   // zero-terminated text; maxChars is the page editor's limit
    Pin,    // 4 characters, no terminator, zero bytes after a shorter PIN
    Number, // one byte, the page editor's range min..max
    Flag,   // one byte, 0 off, 1 on
};

// Which editor shows the field: the page's tree item, numbered for the
// repeated pages ("SIM karta 1", "Alarm 3").
enum class CfgPage : uint8_t { Directions, Dial, Time, Common, Sms, Alarm, Sim };

struct CfgField {
    const char* name; // the field's name, as tgcfg takes it (the member's name)
    uint16_t offset;  // of element 0
    uint8_t size;     // bytes of one element
    uint8_t count;    // elements: 1, 2 [s], 8 [a] or 16 (directions)
    CfgKind kind;
    uint8_t maxChars; // Text, Pin: characters the page editor stores
    int16_t min, max; // Number, Flag: the page editor's range
    CfgPage page;
    const char* label; // UTF-8 label of the control on its page (&: accelerator), or null

    // Offset of element index (index < count).
    constexpr size_t at(size_t index) const { return offset + index * size; }
};

// tariffMode's values: the interval editor takes 1..60 seconds; the three
// single signals lie above it.
enum CfgTariff : uint8_t {
    TARIFF_NONE = 0,
    TARIFF_INTERVAL_MIN = 1,
    TARIFF_INTERVAL_MAX = 60,
    TARIFF_POLARITY = 61,
    TARIFF_FLASH = 62,
    TARIFF_PULSE = 63,
};

// Name, offset and element size of a member of CFGREC with n elements.
#define TG_CFG_MEMBER(member, n)                                                                   \
#member, offsetof(CFGREC, member), sizeof(CFGREC::member) / (n), (n)

// The one table of the record's fields, in record order: the file code, the
// transfer, the pages and tgcfg all take names, places, ranges and limits
// from here. The elements tile the record without gaps (checked below).
inline constexpr CfgField kCfgFields[] = {
    {TG_CFG_MEMBER(simPin, 2), CfgKind::Pin, 4, 0, 0, CfgPage::Sim, cfgui::UI_SIM_PIN},
    {TG_CFG_MEMBER(dialPrefix, 1), CfgKind::Text, 6, 0, 0, CfgPage::Dial, cfgui::UI_DIAL_PREFIX},
    {TG_CFG_MEMBER(directions, 16), CfgKind::Text, 6, 0, 0, CfgPage::Directions,
     cfgui::UI_DIRECT_CAPTION},
    {TG_CFG_MEMBER(stripNumber, 1), CfgKind::Text, 6, 0, 0, CfgPage::Dial, cfgui::UI_DIAL_STRIP},
    {TG_CFG_MEMBER(fixedExtension, 1), CfgKind::Text, 6, 0, 0, CfgPage::Dial, cfgui::UI_DIAL_FIXED},
    {TG_CFG_MEMBER(directionSim, 16), CfgKind::Number, 0, 0, 2, CfgPage::Directions, nullptr},
    {TG_CFG_MEMBER(simActive, 2), CfgKind::Flag, 0, 0, 1, CfgPage::Sim, cfgui::UI_SIM_ACTIVE},
    {TG_CFG_MEMBER(simDefault, 2), CfgKind::Flag, 0, 0, 1, CfgPage::Sim, cfgui::UI_SIM_DEFAULT},
    {TG_CFG_MEMBER(simPinLocked, 2), CfgKind::Flag, 0, 0, 1, CfgPage::Sim,
     cfgui::UI_SIM_PIN_LOCKED},
    {TG_CFG_MEMBER(ringAfterInit, 1), CfgKind::Number, 0, 0, 20, CfgPage::Time,
     cfgui::UI_TIME_RING},
    {TG_CFG_MEMBER(delayBeforeDial, 1), CfgKind::Number, 0, 0, 20, CfgPage::Time,
     cfgui::UI_TIME_DELAY},
    {TG_CFG_MEMBER(dialWaitTime, 1), CfgKind::Number, 0, 10, 99, CfgPage::Time,
     cfgui::UI_TIME_WAIT},
    {TG_CFG_MEMBER(digitTimeout, 1), CfgKind::Number, 0, 1, 20, CfgPage::Time,
     cfgui::UI_TIME_DIGIT},
    {TG_CFG_MEMBER(maxDigits, 1), CfgKind::Number, 0, 3, 24, CfgPage::Dial,
     cfgui::UI_DIAL_MAX_DIGITS},
    {TG_CFG_MEMBER(dialTone, 2), CfgKind::Number, 0, 0, 4, CfgPage::Sim, cfgui::UI_SIM_TONE_GROUP},
    {TG_CFG_MEMBER(programChar, 1), CfgKind::Number, 0, 0, 1, CfgPage::Common,
     cfgui::UI_COMMON_PROGRAM_GROUP},
    {TG_CFG_MEMBER(tariffMode, 1), CfgKind::Number, 0, TARIFF_NONE, TARIFF_PULSE, CfgPage::Common,
     cfgui::UI_COMMON_TARIFF_GROUP},
    {TG_CFG_MEMBER(silenceHangup, 1), CfgKind::Flag, 0, 0, 1, CfgPage::Common,
     cfgui::UI_COMMON_SILENCE},
    {TG_CFG_MEMBER(extensionTime, 1), CfgKind::Number, 0, 0, 25, CfgPage::Time,
     cfgui::UI_TIME_EXTENSION},
    {TG_CFG_MEMBER(smsToSerial, 1), CfgKind::Flag, 0, 0, 1, CfgPage::Sms, cfgui::UI_SMS_TO_SERIAL},
    {TG_CFG_MEMBER(infoSmsNumber, 1), CfgKind::Text, 14, 0, 0, CfgPage::Sms, cfgui::UI_SMS_INFO},
    {TG_CFG_MEMBER(monthlyCallNumber, 2), CfgKind::Text, 14, 0, 0, CfgPage::Sim,
     cfgui::UI_SIM_MONTHLY},
    {TG_CFG_MEMBER(alarmSms1, 8), CfgKind::Text, 14, 0, 0, CfgPage::Alarm, cfgui::UI_ALARM_SMS1},
    {TG_CFG_MEMBER(alarmSms2, 8), CfgKind::Text, 14, 0, 0, CfgPage::Alarm, cfgui::UI_ALARM_SMS2},
    {TG_CFG_MEMBER(alarmCall, 8), CfgKind::Text, 14, 0, 0, CfgPage::Alarm, cfgui::UI_ALARM_CALL},
    {TG_CFG_MEMBER(alarmText, 8), CfgKind::Text, 159, 0, 0, CfgPage::Alarm, cfgui::UI_ALARM_TEXT},
};
#undef TG_CFG_MEMBER

inline constexpr size_t kCfgFieldCount = sizeof kCfgFields / sizeof kCfgFields[0];

namespace cfgdetail {
constexpr bool sameName(const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}
// Not constexpr: reaching it while compiling is the error for an unknown name.
const CfgField& unknownField();
constexpr bool tilesTheRecord() {
    size_t at = 0;
    for (const CfgField& f : kCfgFields) {
        if (f.offset != at || f.size == 0 || f.count == 0)
            return false;
        at += size_t(f.size) * f.count;
    }
    return at == CFGREC_SIZE;
}
} // namespace cfgdetail
static_assert(cfgdetail::tilesTheRecord(), "the fields tile the record in order");

// The field of that name, found while compiling: an unknown name does not build.
consteval const CfgField& cfgField(const char* name) {
    for (const CfgField& f : kCfgFields)
        if (cfgdetail::sameName(f.name, name))
            return f;
    return cfgdetail::unknownField();
}

// The same table for callers that iterate.
const CfgField* cfgFields();
size_t cfgFieldCount();
// The field of that name, or null.
const CfgField* findCfgField(const char* name);
// Offset of element index of the field (index < count).
inline size_t cfgElementOffset(const CfgField& f, size_t index) {
    return f.at(index);
}

// --- Defaults and the file ------------------------------------------------

// The build's default SIM PIN: four decimal digits.
const char* defaultPin();
// Fills the record with the defaults (everything else zero).
void resetRecord(CFGREC* record);

enum class CfgFileResult {
    Ok,
    CannotOpen,  // the file cannot be opened or created ("Soubor nelze otevřít")
    CannotRead,  // reading failed ("Soubor nelze načíst")
    CannotWrite, // writing failed ("Soubor nelze přepsat")
};

// Reads up to 1914 bytes of the file into the record: a shorter file replaces
// only the leading bytes, bytes beyond 1914 are ignored. forWriting opens the
// file for reading and writing as the program's Open does, so a read-only
// file cannot be opened; tgcfg's read-only commands pass false.
CfgFileResult loadRecordFile(const char* path, CFGREC* record, bool forWriting = true);
// Creates (or truncates) the file and writes exactly the 1914 bytes.
CfgFileResult saveRecordFile(const char* path, const CFGREC& record);
// The OS error code and call of the last failed file operation on this thread.
uint32_t recordFileError();
const char* recordFileCall();
// The last failed open was refused because the path is no regular file.
bool recordFileNotRegular();
