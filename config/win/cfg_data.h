// The program-wide configuration data the pages, the document, the frame and
// the transfer share: the record, the identification block and the program
// settings block (config/cfgrec.h), and the pages' view of the record's
// fields as offsets into its bytes. User-interface thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "config/cfgrec.h"

namespace cfgwin {

extern CFGREC cfg;
extern IDENTREC identification;
extern APPSTATE appState;
// The bytes of cfg and identification.
extern uint8_t* const record;
extern uint8_t* const ident;

constexpr size_t kRecordSize = CFGREC_SIZE;
constexpr size_t kIdentSize = IDENTREC_SIZE;

// A field of the record: offset and size of one member (of a pair or group:
// the first member; the next follows at offset + size).
struct Field {
    size_t offset;
    size_t size;
    size_t at(size_t index) const { return offset + index * size; }
};

constexpr Field simPin{CFG_SIM_PIN, sizeof CFGREC::simPin[0]};
constexpr Field dialPrefix{CFG_DIAL_PREFIX, sizeof CFGREC::dialPrefix};
constexpr Field directions{CFG_DIRECTIONS, sizeof CFGREC::directions[0]};
constexpr Field stripNumber{CFG_STRIP_NUMBER, sizeof CFGREC::stripNumber};
constexpr Field fixedExtension{CFG_FIXED_EXTENSION, sizeof CFGREC::fixedExtension};
constexpr Field directionSim{CFG_DIRECTION_SIM, 1};
constexpr Field simActive{CFG_SIM_ACTIVE, 1};
constexpr Field simDefault{CFG_SIM_DEFAULT, 1};
constexpr Field simPinLocked{CFG_SIM_PIN_LOCKED, 1};
constexpr Field ringAfterInit{CFG_RING_AFTER_INIT, 1};
constexpr Field delayBeforeDial{CFG_DELAY_BEFORE_DIAL, 1};
constexpr Field dialWaitTime{CFG_DIAL_WAIT_TIME, 1};
constexpr Field digitTimeout{CFG_DIGIT_TIMEOUT, 1};
constexpr Field maxDigits{CFG_MAX_DIGITS, 1};
constexpr Field dialTone{CFG_DIAL_TONE, 1};
constexpr Field programChar{CFG_PROGRAM_CHAR, 1};
constexpr Field tariffMode{CFG_TARIFF_MODE, 1};
constexpr Field silenceHangup{CFG_SILENCE_HANGUP, 1};
constexpr Field extensionTime{CFG_EXTENSION_TIME, 1};
constexpr Field smsToSerial{CFG_SMS_TO_SERIAL, 1};
constexpr Field infoSmsNumber{CFG_INFO_SMS_NUMBER, sizeof CFGREC::infoSmsNumber};
constexpr Field monthlyCallNumber{CFG_MONTHLY_CALL_NUMBER, sizeof CFGREC::monthlyCallNumber[0]};
constexpr Field alarmSms1{CFG_ALARM_SMS1, sizeof CFGREC::alarmSms1[0]};
constexpr Field alarmSms2{CFG_ALARM_SMS2, sizeof CFGREC::alarmSms2[0]};
constexpr Field alarmCall{CFG_ALARM_CALL, sizeof CFGREC::alarmCall[0]};
constexpr Field alarmText{CFG_ALARM_TEXT, sizeof CFGREC::alarmText[0]};

constexpr Field deviceCode{offsetof(IDENTREC, deviceCode), 1};
constexpr Field swMajor{offsetof(IDENTREC, swMajor), 1};
constexpr Field swMinor{offsetof(IDENTREC, swMinor), 1};
constexpr Field deviceType{offsetof(IDENTREC, deviceType), sizeof IDENTREC::deviceType};

} // namespace cfgwin
