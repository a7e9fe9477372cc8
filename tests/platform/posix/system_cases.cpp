#include "tests/platform/system_cases.h"

namespace tgtest {

// Native programs carry no extension; a name without any dot gets ".cfg".
std::vector<SettingsCase> platformSettingsCases() {
    return {
        {"/usr/bin/tgserver", "/usr/bin/tgserver.cfg"},
        {"tgserver", "tgserver.cfg"},
        {"/opt/tg.d/tgserver", "/opt/tg.d/tgserver.cfg"}, // only the file name counts
        {"/opt/tg/tgserver.bin", ""},
        {"/opt/tg/", ""},
    };
}

} // namespace tgtest
