// Helpers of the tgsms.exe window tests: Czech texts as the ANSI API gives
// them and screenshots; control texts, the message pump and the dialog
// answerer are the shared ones.
#pragma once
#include <windows.h>

#include <string>

#include "tests/support/win32/dialog_answer.h"

using tgtest::DialogAnswer;
using tgtest::itemText;
using tgtest::pumpMessages;
using tgtest::pumpUntil;
using tgtest::SeenDialog;
using tgtest::windowText;

// The cp1250 bytes of a UTF-8 literal.
std::string ansi(const char* utf8);

// Shows window at the top left, lets it draw, saves it as NAME.png in the
// build tree's screenshots folder.
void shoot(HWND window, const std::string& name);
