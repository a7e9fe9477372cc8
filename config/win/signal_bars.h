// The colours of the frame's six signal strength bars; which bars a strength
// lights is the record's rule (config/cfgtext.h: SIGNAL_STEPS, litBars).
#pragma once
#include <windows.h>

#include "config/cfgtext.h"

namespace strength {

constexpr int kBars = sizeof SIGNAL_STEPS / sizeof SIGNAL_STEPS[0];
constexpr COLORREF kColours[kBars] = {RGB(39, 41, 129), RGB(53, 56, 176),   RGB(63, 66, 197),
                                      RGB(87, 90, 204), RGB(114, 116, 211), RGB(121, 123, 215)};
constexpr COLORREF kUnlit = RGB(221, 222, 244);

} // namespace strength
