// The suite's version, as every program's --version and the centre's info
// dialog show it.
#pragma once

constexpr const char* TG_VERSION = "1.03.0105";
