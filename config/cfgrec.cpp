#include "config/cfgrec.h"

#include <cstring>

#include "platform/file.h"

#ifndef TG_DEFAULT_PIN
#error "TG_DEFAULT_PIN comes from the build (config/CMakeLists.txt)"
#endif

namespace {

// sizeof counts the literal's closing zero byte, so 5 means four characters, exactly what
// resetRecord() copies into each simPin element.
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
    return kCfgFields;
}

size_t cfgFieldCount() {
    return kCfgFieldCount;
}

const CfgField* findCfgField(const char* name) {
    if (name == nullptr)
        return nullptr;
    for (const CfgField& f : kCfgFields)
        if (std::strcmp(f.name, name) == 0)
            return &f;
    return nullptr;
}

const char* defaultPin() {
    return TG_DEFAULT_PIN;
}

void resetRecord(CFGREC* r) {
    // Has to come first: the lines below set only the non-zero defaults and rely on these zeros to
    // end their texts.
    std::memset(r, 0, sizeof *r);
    for (auto& pin : r->simPin)
        std::memcpy(pin, TG_DEFAULT_PIN, 4);
    // Gives the first ten directions one digit each: i = 0 gives '1', i = 8 gives '9' and i = 9
    // gives (9 + 1) % 10 = '0'. Entries 10 to 15 stay empty.
    for (int i = 0; i < 10; ++i)
        r->directions[i][0] = static_cast<char>('0' + (i + 1) % 10);
    r->simActive[0] = r->simActive[1] = 1;
    // Only the first SIM becomes the default; simDefault[1] keeps its zero.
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
        // Copies six characters without a terminator, then puts the digit at position 6: a = 0
        // gives "Alarm 1", a = 7 gives "Alarm 8".
        std::memcpy(r->alarmText[a], "Alarm ", 6);
        r->alarmText[a][6] = static_cast<char>('1' + a);
    }
}

bool loadAppState(APPSTATE* state, const void* data, size_t size, bool isBinary) {
    if (!isBinary || size != APPSTATE_SIZE || data == nullptr) {
        state->valid = 0;
        return false;
    }
    // The copy includes the valid byte, so a true result says only that the size and type fitted;
    // valid then holds whatever was stored.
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
    // The old content is gone once the open succeeds, so a later write error leaves an incomplete
    // file.
    options.disposition = plat::Disposition::CreateAlways;
    if (!file.open(path, options))
        return failed(file, CfgFileResult::CannotOpen);
    const uint8_t* data = record.bytes();
    size_t done = 0;
    while (done < CFGREC_SIZE) {
        size_t written = 0;
        // A write that succeeds but takes no bytes counts as a failure; otherwise the loop would
        // never end.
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
