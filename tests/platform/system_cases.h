// Settings-file cases that differ between the platforms.
#pragma once
#include <vector>

namespace tgtest {

struct SettingsCase {
    const char* program;
    const char* settings;
};

std::vector<SettingsCase> platformSettingsCases();

} // namespace tgtest
