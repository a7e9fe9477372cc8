#include "smsadmin/recipients.h"

#include "util/phone_number.h"

namespace {

// The sender's separators (a zero byte ends the list).
bool isSeparator(char c) {
    return c == ' ' || c == ',' || c == '.' || c == ';';
}

} // namespace

RecipientCheck checkRecipients(const char* list, size_t length, std::string* wrong) {
    wrong->clear();
    size_t numbers = 0;
    size_t i = 0;
    while (i < length && list[i] != 0) {
        if (isSeparator(list[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < length && list[i] != 0 && !isSeparator(list[i]))
            ++i;
        if (!validPhoneNumber(list + start, i - start)) {
            wrong->assign(list + start, i - start);
            return RecipientCheck::Bad;
        }
        ++numbers;
    }
    return numbers == 0 ? RecipientCheck::Empty : RecipientCheck::Ok;
}
