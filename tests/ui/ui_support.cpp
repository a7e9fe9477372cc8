/*
 * Supplies the recording side of the window tests: each override notes what reached it, and the
 * two message overrides then pass the message on to MWINDOW, so recording does not change the
 * behaviour under test.
 */
#include "tests/ui/ui_support.h"

#include <algorithm>

#include "util/cp1250.h"

std::string ansi(const char* utf8) {
    return cp1250::fromUtf8(utf8);
}

LRESULT RecordingWindow::handleMessage(const MMSG& msg) {
    if (!gotFirst) {
        gotFirst = true;
        firstMessage = msg.message;
        hwndAtFirstMessage = hwnd;
    }
    return MWINDOW::handleMessage(msg);
}

LRESULT RecordingWindow::defaultMessage(const MMSG& msg) {
    defaults.push_back(msg.message);
    return MWINDOW::defaultMessage(msg);
}

void RecordingWindow::fillClass(WNDCLASSEXA& record) {
    ++fillClassCalls;
    // RegisterClassExA rejects a record whose cbSize is wrong, so zero forces the failure.
    if (spoilClass)
        record.cbSize = 0;
}

void RecordingWindow::onPaint(HDC dc) {
    calls.push_back("onPaint");
    paintDc = dc;
}

void RecordingWindow::onCommand(HWND control, unsigned id, unsigned code) {
    calls.push_back("onCommand");
    commandControl = control;
    commandId = id;
    commandCode = code;
}

bool RecordingWindow::sawDefault(UINT message) const {
    return std::find(defaults.begin(), defaults.end(), message) != defaults.end();
}
