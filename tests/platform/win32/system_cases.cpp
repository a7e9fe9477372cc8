#include "tests/platform/system_cases.h"

namespace tgtest {

// Without ".exe" or ".EXE" there is no settings file at all.
std::vector<SettingsCase> platformSettingsCases() {
    return {
        {"C:\\SMS\\tgserver", ""},
        {"tgserver", ""},
    };
}

} // namespace tgtest
