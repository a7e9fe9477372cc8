#include "smsadmin/adm_settings.h"

#include <cstring>

#include "platform/file.h"
#include "platform/system.h"
#include "util/le_bytes.h"

namespace {

// The thirteen fields in file order: offset and size.
struct Field {
    size_t at;
    size_t size;
};
// The fields follow each other without gaps and end at byte 112, so the number of complete fields
// also tells how many bytes to use. The offsets are repeated as literals in both conversion
// functions and must stay in step.
constexpr Field kFields[13] = {{0, 1},  {1, 1},  {2, 10}, {12, 64}, {76, 4},  {80, 4}, {84, 4},
                               {88, 4}, {92, 4}, {96, 4}, {100, 4}, {104, 4}, {108, 4}};

// Regular files only (a FIFO would hang the read), owner-only when made.
bool openSettingsFile(plat::File& file, const std::string& path) {
    plat::FileOptions options;
    options.write = true;
    options.disposition = plat::Disposition::OpenAlways;
    options.shared = false;
    options.regularOnly = true;
    options.ownerOnly = true;
    return !path.empty() && file.open(path.c_str(), options);
}

} // namespace

void settingsToBytes(const SMS_SETTINGS& s, uint8_t out[SMS_SETTINGS_SIZE]) {
    out[0] = s.settingsChanged;
    out[1] = s.connectionMode;
    std::memcpy(out + 2, s.comPortName, sizeof s.comPortName);
    std::memcpy(out + 12, s.hostAddress, sizeof s.hostAddress);
    le::put32(out + 76, s.port);
    const int32_t ints[8] = {s.left,
                             s.top,
                             s.width,
                             s.height,
                             s.showCommand,
                             s.columnWidths[0],
                             s.columnWidths[1],
                             s.columnWidths[2]};
    for (int i = 0; i < 8; ++i)
        le::put32(out + 80 + 4 * i, static_cast<uint32_t>(ints[i]));
}

int settingsFromBytes(const uint8_t* bytes, size_t count, SMS_SETTINGS* s) {
    int fields = 0;
    while (fields < 13 && kFields[fields].at + kFields[fields].size <= count)
        ++fields;
    uint8_t record[SMS_SETTINGS_SIZE];
    settingsToBytes(*s, record);
    size_t take = fields == 0 ? 0 : kFields[fields - 1].at + kFields[fields - 1].size;
    std::memcpy(record, bytes, take);
    s->settingsChanged = record[0];
    s->connectionMode = record[1];
    std::memcpy(s->comPortName, record + 2, sizeof s->comPortName);
    std::memcpy(s->hostAddress, record + 12, sizeof s->hostAddress);
    // Texts are used only up to the end of their fields.
    s->comPortName[sizeof s->comPortName - 1] = 0;
    s->hostAddress[sizeof s->hostAddress - 1] = 0;
    s->port = le::get32(record + 76);
    int32_t* ints[8] = {&s->left,
                        &s->top,
                        &s->width,
                        &s->height,
                        &s->showCommand,
                        &s->columnWidths[0],
                        &s->columnWidths[1],
                        &s->columnWidths[2]};
    for (int i = 0; i < 8; ++i)
        *ints[i] = static_cast<int32_t>(le::get32(record + 80 + 4 * i));
    return fields;
}

std::string smsSettingsPath() {
    return plat::settingsPathFor(plat::programPath());
}

bool loadSettings(const std::string& path, SMS_SETTINGS* settings) {
    settings->settingsChanged = 1;
    plat::File file;
    if (!openSettingsFile(file, path))
        return false;
    uint8_t bytes[SMS_SETTINGS_SIZE];
    size_t got = 0;
    // A failed read counts as an empty file: the settings stay as they were, apart from the marker
    // set above.
    if (!file.read(bytes, sizeof bytes, &got))
        got = 0;
    // The marker is the first field: a short file leaves the file's value (or
    // the 1 above when not even that was there).
    int fields = settingsFromBytes(bytes, got, settings);
    // A complete record counts as unchanged whatever marker value was stored in it.
    if (fields == 13)
        settings->settingsChanged = 0;
    return fields == 13;
}

bool saveSettings(const std::string& path, SMS_SETTINGS* settings, std::string* reason) {
    if (reason != nullptr)
        reason->clear();
    if (path.empty())
        return false;
    // A file of another size is no settings file of ours (say a text file
    // named by mistake): it is never written over.
    plat::File existing;
    plat::FileOptions look;
    look.shared = true;
    look.regularOnly = true;
    uint64_t size = 0;
    if (existing.open(path.c_str(), look)) {
        if (!existing.size(&size) || (size != 0 && size != SMS_SETTINGS_SIZE)) {
            if (reason != nullptr)
                *reason = "not a settings file (" + std::to_string(size) + " bytes, not " +
                          std::to_string(SMS_SETTINGS_SIZE) + "); kept as it is";
            return false;
        }
    } else if (existing.notRegular()) {
        if (reason != nullptr)
            *reason = "not a regular file";
        return false;
    }
    existing.close();
    uint8_t bytes[SMS_SETTINGS_SIZE];
    settingsToBytes(*settings, bytes);
    // Replaced whole: a power cut leaves the old settings or the new ones.
    uint32_t error = 0;
    if (!plat::writeFileReplacing(path.c_str(), bytes, sizeof bytes, &error)) {
        if (reason != nullptr)
            *reason = plat::errorText(error);
        return false;
    }
    settings->settingsChanged = 0;
    return true;
}
