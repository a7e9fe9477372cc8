// What a person would see wrong in a window's controls, found without looking
// at pixels: a visible control that lies partly outside its parent's client
// area, and a label, check box, radio button, button or group box whose text
// does not fit the control in the control's own font.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace tgtest {

// One line per problem, naming the control by id, class and text; empty when
// every visible control below window (at any depth) is whole.
std::vector<std::string> layoutProblems(HWND window);

} // namespace tgtest
