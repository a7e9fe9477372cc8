// tgcfg's show and set on any file of 0..4000 bytes: the record is loaded
// with the file's rules (leading bytes over the defaults), every element is
// described, and a value shown in range sets the same bytes again. Bytes
// beyond the record are taken as one more assignment, which either applies or
// leaves the record unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/cfgtext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4000)
        return 0;
    CFGREC rec;
    resetRecord(&rec);
    std::memcpy(rec.bytes(), data, std::min(size, CFGREC_SIZE));

    // Reused across inputs: only the values are made anew for each one.
    static std::vector<CfgValue> values;
    describeRecord(rec, &values);
    if (values.size() != 90)
        std::abort();
    std::string error;
    // Every line is formatted; one element per input (chosen by the input)
    // is set again from its shown value, which keeps the target fast.
    for (const CfgValue& v : values)
        if (formatValueLine(v).empty())
            std::abort();
    const size_t pick = size == 0 ? 0 : (size + data[size - 1]) % values.size();
    for (const CfgValue& v : {values[pick]}) {
        if (v.outOfRange)
            continue;
        CFGREC copy = rec;
        if (!applyAssignment(&copy, v.name + "=" + v.value, &error))
            std::abort();
        // The bytes up to the text's zero byte (or the number) are the same;
        // a text's tail is zero now.
        const size_t at = cfgElementOffset(*v.field, v.index);
        const uint8_t* was = rec.bytes() + at;
        const uint8_t* now = copy.bytes() + at;
        bool ended = false;
        for (size_t i = 0; i < v.field->size; ++i) {
            ended = ended || was[i] == 0;
            if (now[i] != (ended ? 0 : was[i]))
                std::abort();
        }
    }
    if (size > CFGREC_SIZE) {
        const std::string assignment(reinterpret_cast<const char*>(data) + CFGREC_SIZE,
                                     size - CFGREC_SIZE);
        CFGREC copy = rec;
        if (!applyAssignment(&copy, assignment, &error) &&
            std::memcmp(copy.bytes(), rec.bytes(), CFGREC_SIZE) != 0)
            std::abort();
    }
    return 0;
}
