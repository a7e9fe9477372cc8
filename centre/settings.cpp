#include "centre/settings.h"

#include <cstring>

#include "platform/file.h"
#include "platform/system.h"
#include "util/le_bytes.h"

namespace {

// Offsets of the packed fields: 1 byte, then 4 (1 to 4), 32 (5 to 36) and 64 (37 to 100), 101 in
// all.
constexpr size_t kChangedAt = 0;
constexpr size_t kPortAt = 1;
constexpr size_t kComAt = 5;
constexpr size_t kReaderAt = 37;

// Read and write, no sharing, created when missing: one process owns the file
// while it reads or writes it.
bool openSettingsFile(plat::File& file, const std::string& path,
                      plat::Disposition disposition = plat::Disposition::OpenAlways,
                      bool write = true) {
    plat::FileOptions options;
    options.write = write;
    options.disposition = disposition;
    options.shared = false;
    options.regularOnly = true; // a FIFO would hang the read
    options.ownerOnly = true;
    return file.open(path.c_str(), options);
}

// The bytes of an existing settings file, for a replacement that keeps what
// it does not change. False when the file is there but is no settings file
// of ours (another size, or no regular file): it is never written over.
bool currentBytes(const std::string& path, std::string* out) {
    out->clear();
    plat::File file;
    plat::FileOptions look;
    look.shared = true;
    look.regularOnly = true;
    if (!file.open(path.c_str(), look))
        return !file.notRegular();
    uint64_t size = 0;
    if (!file.size(&size) || (size != 0 && size != CENTRE_SETTINGS_SIZE &&
                              size != CENTRE_SETTINGS_SIZE + BIND_ADDRESS_SIZE))
        return false;
    out->resize(static_cast<size_t>(size));
    size_t got = 0;
    return size == 0 || (file.read(&(*out)[0], out->size(), &got) && got == out->size());
}

// Replaced whole, through a flushed temporary file and a rename.
bool replaceWith(const std::string& path, const std::string& bytes) {
    uint32_t error = 0;
    return plat::writeFileReplacing(path.c_str(), bytes.data(), bytes.size(), &error);
}

} // namespace

void defaultSettings(CENTRE_SETTINGS* settings) {
    std::memset(settings, 0, sizeof(*settings));
    settings->changed = 0;
    settings->tcpPort = DEFAULT_TCP_PORT;
    std::strcpy(settings->comPort, "COM1");
    std::strcpy(settings->readClient, "127.0.0.1");
}

void settingsToBytes(const CENTRE_SETTINGS& settings, uint8_t out[CENTRE_SETTINGS_SIZE]) {
    out[kChangedAt] = settings.changed;
    le::put32(out + kPortAt, settings.tcpPort);
    std::memcpy(out + kComAt, settings.comPort, sizeof(settings.comPort));
    std::memcpy(out + kReaderAt, settings.readClient, sizeof(settings.readClient));
}

void settingsFromBytes(const uint8_t* bytes, size_t count, CENTRE_SETTINGS* settings) {
    uint8_t record[CENTRE_SETTINGS_SIZE];
    settingsToBytes(*settings, record);
    std::memcpy(record, bytes, count < CENTRE_SETTINGS_SIZE ? count : CENTRE_SETTINGS_SIZE);
    settings->changed = record[kChangedAt];
    settings->tcpPort = le::get32(record + kPortAt);
    std::memcpy(settings->comPort, record + kComAt, sizeof(settings->comPort));
    std::memcpy(settings->readClient, record + kReaderAt, sizeof(settings->readClient));
    settings->comPort[sizeof(settings->comPort) - 1] = 0;
    settings->readClient[sizeof(settings->readClient) - 1] = 0;
}

std::string centreSettingsPath() {
    return plat::settingsPathFor(plat::programPath());
}

bool settingsFileReadable(const std::string& path, uint32_t* error) {
    plat::File file;
    if (openSettingsFile(file, path, plat::Disposition::OpenExisting, false)) {
        return true;
    }
    if (error != nullptr) {
        *error = file.lastError();
    }
    return false;
}

bool loadSettings(const std::string& path, CENTRE_SETTINGS* settings, SettingsLoad* report) {
    SettingsLoad local;
    SettingsLoad& found = report != nullptr ? *report : local;
    found = SettingsLoad{};
    // Stays 1 on the early returns below, so a later saveSettings tries to write the record.
    settings->changed = 1;
    if (path.empty()) {
        return false;
    }
    plat::File file;
    // An existing file that cannot be written is still read: replacing its
    // values by the defaults would move the centre to another port.
    if (!openSettingsFile(file, path, plat::Disposition::OpenExisting)) {
        found.error = file.lastError();
        if (openSettingsFile(file, path, plat::Disposition::OpenExisting, false)) {
            found.readOnly = true;
        } else if (openSettingsFile(file, path)) {
            found.created = true;
            found.error = 0;
        } else {
            found.error = file.lastError();
            return false;
        }
    }
    uint8_t bytes[CENTRE_SETTINGS_SIZE];
    size_t got = 0;
    if (!file.read(bytes, sizeof(bytes), &got)) {
        got = 0;
    }
    found.bytes = got;
    // Only got bytes are overlaid, so the unset rest of the buffer is not used; a new, empty file
    // leaves the caller's values as they were.
    settingsFromBytes(bytes, got, settings);
    // Must follow the overlay, which brings in the file's own changed byte, 1 in a saved file;
    // left so, the next save would write without any edit.
    settings->changed = 0;
    file.close();
    return true;
}

bool saveSettings(const std::string& path, const CENTRE_SETTINGS& settings) {
    if (settings.changed != 1) {
        return true;
    }
    if (path.empty()) {
        return true;
    }
    std::string bytes;
    if (!currentBytes(path, &bytes)) {
        return false;
    }
    uint8_t record[CENTRE_SETTINGS_SIZE];
    settingsToBytes(settings, record);
    if (bytes.size() < CENTRE_SETTINGS_SIZE) {
        bytes.resize(CENTRE_SETTINGS_SIZE);
    }
    bytes.replace(0, CENTRE_SETTINGS_SIZE, reinterpret_cast<const char*>(record),
                  CENTRE_SETTINGS_SIZE);
    return replaceWith(path, bytes);
}

std::string loadBindAddress(const std::string& path) {
    plat::File file;
    if (path.empty() || !openSettingsFile(file, path, plat::Disposition::OpenExisting, false)) {
        return std::string();
    }
    char bytes[BIND_ADDRESS_SIZE] = {};
    size_t got = 0;
    if (!file.seek(CENTRE_SETTINGS_SIZE, plat::Seek::Begin) ||
        !file.read(bytes, sizeof(bytes), &got)) {
        return std::string();
    }
    // The length stops at the first 0, at the bytes read, or at 15 when the field is full without
    // a 0.
    return std::string(bytes, strnlen(bytes, got < sizeof(bytes) ? got : sizeof(bytes) - 1));
}

bool saveBindAddress(const std::string& path, const std::string& address) {
    if (path.empty() || address.size() >= BIND_ADDRESS_SIZE) {
        return false;
    }
    std::string bytes;
    // Never behind a short record: the tail would then be read as its fields.
    if (!currentBytes(path, &bytes) || bytes.size() < CENTRE_SETTINGS_SIZE) {
        return false;
    }
    char field[BIND_ADDRESS_SIZE] = {};
    std::memcpy(field, address.data(), address.size());
    bytes.resize(CENTRE_SETTINGS_SIZE);
    bytes.append(field, sizeof(field));
    return replaceWith(path, bytes);
}
