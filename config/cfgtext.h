// The record as text, for tgcfg and its fuzz target: one line per field
// element with the label its page uses, assignments NAME=VALUE checked against
// the page editors' ranges and limits, the identification as the
// identification page shows it, and the signal strength as bars.
//
// Values are UTF-8 (the record holds cp1250). In text values a backslash
// starts an escape: \r \n \t \\ and \xNN; the same escapes are printed for
// control characters, so every shown value can be set again.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "config/cfgrec.h"

struct CfgValue {
    std::string name;  // "maxDigits", "directions[2]"
    std::string label; // "Ostatní předvolby / Maximální počet číslic [ 3 - 24 ] :"
    std::string value; // UTF-8, escaped
    bool outOfRange;   // beyond what the page editor would store
    std::string range; // "3..24", "at most 14 characters"
    const CfgField* field;
    size_t index;
};

// Every element of every field, in record order.
std::vector<CfgValue> describeRecord(const CFGREC& record);
// The same into *values; a vector that already holds a description keeps its
// names, labels and ranges and gets only the values anew (cheap when repeated).
void describeRecord(const CFGREC& record, std::vector<CfgValue>* values);
// name TAB label TAB value, and TAB "(out of range R)" when it is.
std::string formatValueLine(const CfgValue& v);

// Applies one "NAME=VALUE" (UTF-8). On a refusal the record is unchanged and
// *error says why, naming the field.
bool applyAssignment(CFGREC* record, const std::string& assignment, std::string* error);

// "%u.%02u" of swMajor and swMinor, as the identification page shows it.
std::string versionText(const IDENTREC& ident);
// The device type, UTF-8, up to its zero byte or the field's end.
std::string deviceTypeText(const IDENTREC& ident);

// The six signal steps: bar i is lit when the strength is at least SIGNAL_STEPS[i].
constexpr int32_t SIGNAL_STEPS[6] = {8, 14, 20, 26, 32, 38};
// Number of leading steps the strength reaches (0..6).
int litBars(int32_t strength);
// "[####..]": one character per bar, '#' lit.
std::string barsText(int32_t strength);
