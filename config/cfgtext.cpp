#include "config/cfgtext.h"

#include <cstdio>
#include <cstring>

#include "config/cfgcheck.h"
#include "config/texts.h"
#include "util/cp1250.h"
#include "util/digits.h"

namespace {

const char* pageName(CfgPage page) {
    switch (page) {
    case CfgPage::Directions:
        return cfgui::UI_TREE_DIRECTIONS;
    case CfgPage::Dial:
        return cfgui::UI_TREE_DIAL;
    case CfgPage::Time:
        return cfgui::UI_TREE_TIME;
    case CfgPage::Common:
        return cfgui::UI_TREE_COMMON;
    case CfgPage::Sms:
        return cfgui::UI_TREE_SMS;
    case CfgPage::Alarm:
        return cfgui::UI_TREE_ALARM;
    case CfgPage::Sim:
        return cfgui::UI_TREE_SIM;
    }
    // Reached only by a value that is none of the enumerators, as each of them has its own case
    // above.
    return "";
}

// The control's label without its accelerator mark and trailing blanks.
std::string cleanLabel(const char* label) {
    std::string out;
    for (const char* p = label; *p; ++p)
        if (*p != '&')
            out += *p;
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string labelOf(const CfgField& f, size_t index) {
    std::string page = pageName(f.page);
    const bool numberedPage = f.page == CfgPage::Alarm || f.page == CfgPage::Sim;
    // Elements count from 0 but pages from 1, so alarmText[2] belongs to the page numbered 3.
    if (numberedPage)
        page += std::to_string(index + 1);
    std::string label = f.label ? cleanLabel(f.label) : std::string();
    // Two fields share this page, the direction texts and their SIM assignments. directionSim has
    // no label in the table, so both take theirs from the list's caption, and the Number kind
    // tells the assignment apart.
    if (f.page == CfgPage::Directions) {
        // The list's item i is direction i + 1; its image shows the SIM assignment.
        label = cleanLabel(cfgui::UI_DIRECT_CAPTION) + " " + std::to_string(index + 1);
        if (f.kind == CfgKind::Number)
            label += ": SIM (0 = " + cleanLabel(cfgui::UI_DIRECT_BOTH) + ", 1, 2)";
    }
    return label.empty() ? page : page + " / " + label;
}

// Text of a field: up to its first zero byte or its end.
std::string fieldText(const uint8_t* at, size_t size) {
    // A field may be full without a zero byte, as a four-character PIN is, so the bound is tested
    // before the byte is read.
    size_t n = 0;
    while (n < size && at[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(at), n);
}

// True when the text reads the same in cp1250 and in escaped UTF-8. A backslash does not count as
// plain because it has to be doubled.
bool plainAscii(const std::string& text) {
    for (char c : text) {
        const uint8_t b = static_cast<uint8_t>(c);
        if (b < 0x20 || b >= 0x7F || c == '\\')
            return false;
    }
    return true;
}

std::string escapedUtf8(const std::string& cp1250Text) {
    // Most values (numbers, digits, plain words) need neither escapes nor conversion.
    if (plainAscii(cp1250Text))
        return cp1250Text;
    std::string plain;
    for (char c : cp1250Text) {
        // char may be signed; without the cast, letters from 0x80 up could compare as below 0x20
        // and be written as escapes.
        const uint8_t b = static_cast<uint8_t>(c);
        if (c == '\\') {
            plain += "\\\\";
        } else if (c == '\r') {
            plain += "\\r";
        } else if (c == '\n') {
            plain += "\\n";
        } else if (c == '\t') {
            plain += "\\t";
        } else if (b < 0x20 || b == 0x7F) {
            // Room for the backslash, the x, two hex digits and the closing zero: byte 0x1B
            // becomes \x1B.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            plain += hex;
        } else {
            plain += c;
        }
    }
    // Escapes are ASCII, so converting after escaping keeps them.
    return cp1250::toUtf8(plain);
}

// UTF-8 with escapes -> cp1250 bytes; false with *error for a bad escape, a
// zero byte or a character cp1250 cannot hold.
bool unescapeToCp1250(const std::string& utf8, std::string* out, std::string* error) {
    // Converting back and comparing reveals any character that was lost or replaced on the way to
    // cp1250.
    std::string cp = cp1250::fromUtf8(utf8);
    if (cp1250::toUtf8(cp) != utf8) {
        *error = "has a character that code page 1250 cannot hold";
        return false;
    }
    // After a failure further down, out holds the part decoded so far, so it is usable only when
    // the result is true.
    out->clear();
    for (size_t i = 0; i < cp.size(); ++i) {
        if (cp[i] != '\\') {
            *out += cp[i];
            continue;
        }
        if (++i >= cp.size()) {
            *error = "ends in a lone backslash";
            return false;
        }
        switch (cp[i]) {
        case '\\':
            *out += '\\';
            break;
        case 'r':
            *out += '\r';
            break;
        case 'n':
            *out += '\n';
            break;
        case 't':
            *out += '\t';
            break;
        case 'x': {
            // Each position is checked against the end before it is read, and a missing digit
            // counts as a bad one: \x4 at the end gives lo = -1.
            const int hi = i + 1 < cp.size() ? hexDigit(cp[i + 1]) : -1;
            const int lo = i + 2 < cp.size() ? hexDigit(cp[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                *error = "has \\x without two hex digits";
                return false;
            }
            // fieldText() ends a text at its first zero byte, so anything stored after one would
            // be lost on reading.
            if (hi == 0 && lo == 0) {
                *error = "cannot hold a zero byte (\\x00)";
                return false;
            }
            *out += static_cast<char>(hi * 16 + lo);
            // Skips the two digits; the loop's own step then moves past the second. For \x41, hi =
            // 4 and lo = 1 give 65, the letter A.
            i += 2;
            break;
        }
        default:
            *error = std::string("has an unknown escape \\") + cp[i];
            return false;
        }
    }
    return true;
}

// "name" or "name[i]".
bool parseTarget(const std::string& target, std::string* name, uint32_t* index, bool* indexed) {
    const size_t open = target.find('[');
    if (open == std::string::npos) {
        *name = target;
        *indexed = false;
        return !target.empty();
    }
    if (target.back() != ']' || open == 0)
        return false;
    *name = target.substr(0, open);
    *indexed = true;
    return parseUnsigned(target.substr(open + 1, target.size() - open - 2), UINT32_MAX, index);
}

} // namespace

namespace {

// Names, labels and ranges do not depend on the record: made once.
const std::vector<CfgValue>& skeleton() {
    static const std::vector<CfgValue> all = [] {
        std::vector<CfgValue> out;
        for (size_t k = 0; k < cfgFieldCount(); ++k) {
            const CfgField& f = cfgFields()[k];
            for (size_t i = 0; i < f.count; ++i) {
                CfgValue v;
                v.field = &f;
                v.index = i;
                v.name = f.count > 1 ? std::string(f.name) + "[" + std::to_string(i) + "]" : f.name;
                v.label = labelOf(f, i);
                v.outOfRange = false;
                if (f.kind == CfgKind::Pin)
                    v.range = "4 digits or empty";
                else if (f.kind == CfgKind::Text)
                    v.range = "at most " + std::to_string(f.maxChars) + " characters";
                else
                    v.range = std::to_string(f.min) + ".." + std::to_string(f.max);
                out.push_back(std::move(v));
            }
        }
        return out;
    }();
    return all;
}

} // namespace

std::vector<CfgValue> describeRecord(const CFGREC& record) {
    std::vector<CfgValue> out;
    describeRecord(record, &out);
    return out;
}

void describeRecord(const CFGREC& record, std::vector<CfgValue>* values) {
    if (values->size() != skeleton().size())
        *values = skeleton();
    for (CfgValue& v : *values) {
        const CfgField& f = *v.field;
        const uint8_t* at = record.bytes() + cfgElementOffset(f, v.index);
        if (f.kind == CfgKind::Text || f.kind == CfgKind::Pin) {
            const std::string text = fieldText(at, f.size);
            v.value = escapedUtf8(text);
            v.outOfRange = f.kind == CfgKind::Pin ? !validSimPin(text) : text.size() > f.maxChars;
        } else {
            v.value = std::to_string(*at);
            v.outOfRange = *at < f.min || *at > f.max;
        }
    }
}

std::string formatValueLine(const CfgValue& v) {
    static const char kOut[] = "\t(out of range: ";
    std::string line;
    // The 3 covers the two tabs and the closing bracket.
    line.reserve(v.name.size() + v.label.size() + v.value.size() + v.range.size() + sizeof kOut +
                 3);
    line.append(v.name).append(1, '\t').append(v.label).append(1, '\t').append(v.value);
    if (v.outOfRange)
        line.append(kOut).append(v.range).append(1, ')');
    return line;
}

bool applyAssignment(CFGREC* record, const std::string& assignment, std::string* error) {
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos) {
        *error = "'" + assignment + "' is not NAME=VALUE";
        return false;
    }
    const std::string target = assignment.substr(0, eq);
    const std::string value = assignment.substr(eq + 1);
    std::string name;
    uint32_t index = 0;
    bool indexed = false;
    if (!parseTarget(target, &name, &index, &indexed)) {
        *error = "'" + target + "' is not a field name (NAME or NAME[INDEX])";
        return false;
    }
    const CfgField* f = findCfgField(name.c_str());
    if (f == nullptr) {
        *error = "no field '" + name + "'";
        return false;
    }
    if (f->count > 1 && !indexed) {
        *error = name + " needs an index [0.." + std::to_string(f->count - 1) + "]";
        return false;
    }
    if (f->count == 1 && indexed) {
        *error = name + " takes no index";
        return false;
    }
    if (index >= f->count) {
        *error = target + ": index beyond 0.." + std::to_string(f->count - 1);
        return false;
    }
    uint8_t* at = record->bytes() + cfgElementOffset(*f, size_t(index));
    if (f->kind == CfgKind::Number || f->kind == CfgKind::Flag) {
        uint32_t v = 0;
        if (!parseUnsigned(value, static_cast<uint32_t>(f->max), &v) || v < uint32_t(f->min)) {
            *error = target + ": '" + value + "' is not a number in " + std::to_string(f->min) +
                     ".." + std::to_string(f->max);
            return false;
        }
        *at = static_cast<uint8_t>(v);
        return true;
    }
    std::string bytes;
    std::string why;
    if (!unescapeToCp1250(value, &bytes, &why)) {
        *error = target + ": the value " + why;
        return false;
    }
    if (bytes.size() > f->maxChars) {
        *error = target + ": the text has " + std::to_string(bytes.size()) +
                 " characters, at most " + std::to_string(f->maxChars) + " fit";
        return false;
    }
    if (f->kind == CfgKind::Pin && !validSimPin(bytes)) {
        // A wrong PIN written to the gateway locks the card after a few tries.
        *error = target + ": '" + value + "' is not a PIN: 4 digits, or empty for none";
        return false;
    }
    std::memset(at, 0, f->size);
    std::memcpy(at, bytes.data(), bytes.size());
    return true;
}

std::string versionText(const IDENTREC& ident) {
    char text[16];
    // The minor number is padded to two digits, so 3 and 5 give "3.05"; the longest result,
    // "255.255", fits the buffer.
    std::snprintf(text, sizeof text, "%u.%02u", unsigned(ident.swMajor), unsigned(ident.swMinor));
    return text;
}

std::string deviceTypeText(const IDENTREC& ident) {
    return escapedUtf8(
        fieldText(reinterpret_cast<const uint8_t*>(ident.deviceType), sizeof ident.deviceType));
}

// Counts the steps reached, from 0 to 6, and stops at the first one missed, so the count relies on
// SIGNAL_STEPS rising. Testing n first keeps the index within the six steps.
int litBars(int32_t strength) {
    int n = 0;
    while (n < 6 && strength >= SIGNAL_STEPS[n])
        ++n;
    return n;
}

// Gives eight characters whatever the strength; four lit bars look like "[####..]".
std::string barsText(int32_t strength) {
    const int lit = litBars(strength);
    std::string out = "[";
    for (int i = 0; i < 6; ++i)
        out += i < lit ? '#' : '.';
    return out + "]";
}
