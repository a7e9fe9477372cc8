#include "smsadmin/saved_messages.h"

#include "smsadmin/recipients.h"

namespace {

// The line at from (without its CR LF) when it is a recipient list ended by
// CR LF.
bool numberLineAt(const std::string& bytes, size_t from, size_t* end) {
    const size_t eol = bytes.find("\r\n", from);
    if (eol == std::string::npos || eol == from)
        return false;
    std::string wrong;
    if (checkRecipients(bytes.data() + from, eol - from, &wrong) != RecipientCheck::Ok)
        return false;
    *end = eol;
    return true;
}

} // namespace

std::vector<SavedMessage> splitSavedMessages(const std::string& bytes) {
    std::vector<SavedMessage> out;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t numberEnd = 0;
        if (!numberLineAt(bytes, at, &numberEnd))
            return {};
        const size_t textStart = numberEnd + 2;
        size_t end = std::string::npos;
        for (size_t c = bytes.find("\r\n\r\n", textStart); c != std::string::npos;
             c = bytes.find("\r\n\r\n", c + 1)) {
            size_t next = 0;
            if (c + 4 == bytes.size() || numberLineAt(bytes, c + 4, &next)) {
                end = c;
                break;
            }
        }
        if (end == std::string::npos)
            return {};
        out.push_back({bytes.substr(at, numberEnd - at), bytes.substr(textStart, end - textStart)});
        at = end + 4;
    }
    if (out.size() < 2)
        out.clear();
    return out;
}
