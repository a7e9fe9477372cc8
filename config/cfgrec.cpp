#include "config/cfgrec.h"

#include <cstring>

#include "config/texts.h"
#include "platform/file.h"

#ifndef TG_DEFAULT_PIN
#error "TG_DEFAULT_PIN comes from the build (config/CMakeLists.txt)"
#endif

namespace {

using K = CfgKind;
using P = CfgPage;

// Record order; the test checks that the elements tile all 1914 bytes.
constexpr CfgField kFields[] = {
    {"simPin", CFG_SIM_PIN, 4, 2, K::Pin, 4, 0, 0, P::Sim, cfgui::UI_SIM_PIN},
    {"dialPrefix", CFG_DIAL_PREFIX, 8, 1, K::Text, 6, 0, 0, P::Dial, cfgui::UI_DIAL_PREFIX},
    {"directions", CFG_DIRECTIONS, 8, 16, K::Text, 6, 0, 0, P::Directions,
     cfgui::UI_DIRECT_CAPTION},
    {"stripNumber", CFG_STRIP_NUMBER, 8, 1, K::Text, 6, 0, 0, P::Dial, cfgui::UI_DIAL_STRIP},
    {"fixedExtension", CFG_FIXED_EXTENSION, 8, 1, K::Text, 6, 0, 0, P::Dial, cfgui::UI_DIAL_FIXED},
    {"directionSim", CFG_DIRECTION_SIM, 1, 16, K::Number, 0, 0, 2, P::Directions, nullptr},
    {"simActive", CFG_SIM_ACTIVE, 1, 2, K::Flag, 0, 0, 1, P::Sim, cfgui::UI_SIM_ACTIVE},
    {"simDefault", CFG_SIM_DEFAULT, 1, 2, K::Flag, 0, 0, 1, P::Sim, cfgui::UI_SIM_DEFAULT},
    {"simPinLocked", CFG_SIM_PIN_LOCKED, 1, 2, K::Flag, 0, 0, 1, P::Sim, cfgui::UI_SIM_PIN_LOCKED},
    {"ringAfterInit", CFG_RING_AFTER_INIT, 1, 1, K::Number, 0, 0, 20, P::Time, cfgui::UI_TIME_RING},
    {"delayBeforeDial", CFG_DELAY_BEFORE_DIAL, 1, 1, K::Number, 0, 0, 20, P::Time,
     cfgui::UI_TIME_DELAY},
    {"dialWaitTime", CFG_DIAL_WAIT_TIME, 1, 1, K::Number, 0, 10, 99, P::Time, cfgui::UI_TIME_WAIT},
    {"digitTimeout", CFG_DIGIT_TIMEOUT, 1, 1, K::Number, 0, 1, 20, P::Time, cfgui::UI_TIME_DIGIT},
    {"maxDigits", CFG_MAX_DIGITS, 1, 1, K::Number, 0, 3, 24, P::Dial, cfgui::UI_DIAL_MAX_DIGITS},
    {"dialTone", CFG_DIAL_TONE, 1, 2, K::Number, 0, 0, 4, P::Sim, cfgui::UI_SIM_TONE_GROUP},
    {"programChar", CFG_PROGRAM_CHAR, 1, 1, K::Number, 0, 0, 1, P::Common,
     cfgui::UI_COMMON_PROGRAM_GROUP},
    // 0 none, 1..60 the interval, 61..63 the three single signals.
    {"tariffMode", CFG_TARIFF_MODE, 1, 1, K::Number, 0, 0, 63, P::Common,
     cfgui::UI_COMMON_TARIFF_GROUP},
    {"silenceHangup", CFG_SILENCE_HANGUP, 1, 1, K::Flag, 0, 0, 1, P::Common,
     cfgui::UI_COMMON_SILENCE},
    {"extensionTime", CFG_EXTENSION_TIME, 1, 1, K::Number, 0, 0, 25, P::Time,
     cfgui::UI_TIME_EXTENSION},
    {"smsToSerial", CFG_SMS_TO_SERIAL, 1, 1, K::Flag, 0, 0, 1, P::Sms, cfgui::UI_SMS_TO_SERIAL},
    {"infoSmsNumber", CFG_INFO_SMS_NUMBER, 16, 1, K::Text, 14, 0, 0, P::Sms, cfgui::UI_SMS_INFO},
    {"monthlyCallNumber", CFG_MONTHLY_CALL_NUMBER, 16, 2, K::Text, 14, 0, 0, P::Sim,
     cfgui::UI_SIM_MONTHLY},
    {"alarmSms1", CFG_ALARM_SMS1, 16, 8, K::Text, 14, 0, 0, P::Alarm, cfgui::UI_ALARM_SMS1},
    {"alarmSms2", CFG_ALARM_SMS2, 16, 8, K::Text, 14, 0, 0, P::Alarm, cfgui::UI_ALARM_SMS2},
    {"alarmCall", CFG_ALARM_CALL, 16, 8, K::Text, 14, 0, 0, P::Alarm, cfgui::UI_ALARM_CALL},
    {"alarmText", CFG_ALARM_TEXT, 161, 8, K::Text, 159, 0, 0, P::Alarm, cfgui::UI_ALARM_TEXT},
};
constexpr size_t kFieldCount = sizeof(kFields) / sizeof(kFields[0]);

static_assert(sizeof(TG_DEFAULT_PIN) == 5, "the default PIN has four characters");

thread_local uint32_t tError = 0;
thread_local const char* tCall = "";
thread_local bool tNotRegular = false;

CfgFileResult failed(const plat::File& file, CfgFileResult result) {
    tError = file.lastError();
    tCall = file.lastCall();
    tNotRegular = file.notRegular();
    return result;
}

} // namespace

const CfgField* cfgFields() {
    return kFields;
}

size_t cfgFieldCount() {
    return kFieldCount;
}

const CfgField* findCfgField(const char* name) {
    if (name == nullptr)
        return nullptr;
    for (const CfgField& f : kFields)
        if (std::strcmp(f.name, name) == 0)
            return &f;
    return nullptr;
}

const char* defaultPin() {
    return TG_DEFAULT_PIN;
}

void resetRecord(CFGREC* r) {
    std::memset(r, 0, sizeof *r);
    for (auto& pin : r->simPin)
        std::memcpy(pin, TG_DEFAULT_PIN, 4);
    for (int i = 0; i < 10; ++i)
        r->directions[i][0] = static_cast<char>('0' + (i + 1) % 10);
    r->simActive[0] = r->simActive[1] = 1;
    r->simDefault[0] = 1;
    r->simPinLocked[0] = r->simPinLocked[1] = 1;
    r->ringAfterInit = 8;
    r->delayBeforeDial = 3;
    r->dialWaitTime = 60;
    r->digitTimeout = 4;
    r->maxDigits = 10;
    r->dialTone[0] = 2;
    r->dialTone[1] = 3;
    r->silenceHangup = 1;
    r->extensionTime = 5;
    for (int a = 0; a < 8; ++a) {
        std::memcpy(r->alarmText[a], "Alarm ", 6);
        r->alarmText[a][6] = static_cast<char>('1' + a);
    }
}

bool loadAppState(APPSTATE* state, const void* data, size_t size, bool isBinary) {
    if (!isBinary || size != APPSTATE_SIZE || data == nullptr) {
        state->valid = 0;
        return false;
    }
    std::memcpy(state, data, APPSTATE_SIZE);
    return true;
}

CfgFileResult loadRecordFile(const char* path, CFGREC* record, bool forWriting) {
    plat::File file;
    plat::FileOptions options;
    options.write = forWriting;
    options.disposition = plat::Disposition::OpenExisting;
    options.shared = true;
    options.regularOnly = true; // a FIFO or a device would never end
    if (!file.open(path, options))
        return failed(file, CfgFileResult::CannotOpen);
    // Short reads are continued: only the end of the file ends the record.
    uint8_t* out = record->bytes();
    size_t total = 0;
    while (total < CFGREC_SIZE) {
        size_t got = 0;
        if (!file.read(out + total, CFGREC_SIZE - total, &got))
            return failed(file, CfgFileResult::CannotRead);
        if (got == 0)
            break;
        total += got;
    }
    return CfgFileResult::Ok;
}

CfgFileResult saveRecordFile(const char* path, const CFGREC& record) {
    plat::File file;
    plat::FileOptions options;
    options.write = true;
    options.disposition = plat::Disposition::CreateAlways;
    if (!file.open(path, options))
        return failed(file, CfgFileResult::CannotOpen);
    const uint8_t* data = record.bytes();
    size_t done = 0;
    while (done < CFGREC_SIZE) {
        size_t written = 0;
        if (!file.write(data + done, CFGREC_SIZE - done, &written) || written == 0)
            return failed(file, CfgFileResult::CannotWrite);
        done += written;
    }
    return CfgFileResult::Ok;
}

uint32_t recordFileError() {
    return tError;
}

const char* recordFileCall() {
    return tCall;
}

bool recordFileNotRegular() {
    return tNotRegular;
}
