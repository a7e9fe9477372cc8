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
// cfgFields() is the one table of the record's fields: name, offset, size,
// kind and the page editors' range and label. The file code, the transfer,
// the pages and tgcfg all use it (or the offsets it is built from).
#pragma once
#include <cstddef>
#include <cstdint>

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

// Offsets by name, for code that works on the raw bytes (the transfer, the
// fuzz targets) and the tests.
enum CfgOffset : uint16_t {
    CFG_SIM_PIN = 0,
    CFG_DIAL_PREFIX = 8,
    CFG_DIRECTIONS = 16,
    CFG_STRIP_NUMBER = 144,
    CFG_FIXED_EXTENSION = 152,
    CFG_DIRECTION_SIM = 160,
    CFG_SIM_ACTIVE = 176,
    CFG_SIM_DEFAULT = 178,
    CFG_SIM_PIN_LOCKED = 180,
    CFG_RING_AFTER_INIT = 182,
    CFG_DELAY_BEFORE_DIAL = 183,
    CFG_DIAL_WAIT_TIME = 184,
    CFG_DIGIT_TIMEOUT = 185,
    CFG_MAX_DIGITS = 186,
    CFG_DIAL_TONE = 187,
    CFG_PROGRAM_CHAR = 189,
    CFG_TARIFF_MODE = 190,
    CFG_SILENCE_HANGUP = 191,
    CFG_EXTENSION_TIME = 192,
    CFG_SMS_TO_SERIAL = 193,
    CFG_INFO_SMS_NUMBER = 194,
    CFG_MONTHLY_CALL_NUMBER = 210,
    CFG_ALARM_SMS1 = 242,
    CFG_ALARM_SMS2 = 370,
    CFG_ALARM_CALL = 498,
    CFG_ALARM_TEXT = 626,
};

static_assert(sizeof(CFGREC) == CFGREC_SIZE);
static_assert(offsetof(CFGREC, dialPrefix) == CFG_DIAL_PREFIX);
static_assert(offsetof(CFGREC, directions) == CFG_DIRECTIONS);
static_assert(offsetof(CFGREC, stripNumber) == CFG_STRIP_NUMBER);
static_assert(offsetof(CFGREC, fixedExtension) == CFG_FIXED_EXTENSION);
static_assert(offsetof(CFGREC, directionSim) == CFG_DIRECTION_SIM);
static_assert(offsetof(CFGREC, simActive) == CFG_SIM_ACTIVE);
static_assert(offsetof(CFGREC, simDefault) == CFG_SIM_DEFAULT);
static_assert(offsetof(CFGREC, simPinLocked) == CFG_SIM_PIN_LOCKED);
static_assert(offsetof(CFGREC, ringAfterInit) == CFG_RING_AFTER_INIT);
static_assert(offsetof(CFGREC, delayBeforeDial) == CFG_DELAY_BEFORE_DIAL);
static_assert(offsetof(CFGREC, dialWaitTime) == CFG_DIAL_WAIT_TIME);
static_assert(offsetof(CFGREC, digitTimeout) == CFG_DIGIT_TIMEOUT);
static_assert(offsetof(CFGREC, maxDigits) == CFG_MAX_DIGITS);
static_assert(offsetof(CFGREC, dialTone) == CFG_DIAL_TONE);
static_assert(offsetof(CFGREC, programChar) == CFG_PROGRAM_CHAR);
static_assert(offsetof(CFGREC, tariffMode) == CFG_TARIFF_MODE);
static_assert(offsetof(CFGREC, silenceHangup) == CFG_SILENCE_HANGUP);
static_assert(offsetof(CFGREC, extensionTime) == CFG_EXTENSION_TIME);
static_assert(offsetof(CFGREC, smsToSerial) == CFG_SMS_TO_SERIAL);
static_assert(offsetof(CFGREC, infoSmsNumber) == CFG_INFO_SMS_NUMBER);
static_assert(offsetof(CFGREC, monthlyCallNumber) == CFG_MONTHLY_CALL_NUMBER);
static_assert(offsetof(CFGREC, alarmSms1) == CFG_ALARM_SMS1);
static_assert(offsetof(CFGREC, alarmSms2) == CFG_ALARM_SMS2);
static_assert(offsetof(CFGREC, alarmCall) == CFG_ALARM_CALL);
static_assert(offsetof(CFGREC, alarmText) == CFG_ALARM_TEXT);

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
    const char* name; // the field's name, as tgcfg takes it
    uint16_t offset;  // of element 0
    uint8_t size;     // bytes of one element
    uint8_t count;    // elements: 1, 2 [s], 8 [a] or 16 (directions)
    CfgKind kind;
    uint8_t maxChars; // Text, Pin: characters the page editor stores
    int16_t min, max; // Number, Flag: the page editor's range
    CfgPage page;
    const char* label; // UTF-8 label of the control on its page (&: accelerator), or null
};

// Every field in record order; the elements tile the record without gaps.
const CfgField* cfgFields();
size_t cfgFieldCount();
// The field of that name, or null.
const CfgField* findCfgField(const char* name);
// Offset of element index of the field (index < count).
inline size_t cfgElementOffset(const CfgField& f, size_t index) {
    return f.offset + index * f.size;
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
