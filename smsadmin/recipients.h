// The recipient list of a message, checked where it is entered (the edit
// dialog, tgsms queue and load, the HTTP front-end) rather than failing
// later at the gateway: one or more numbers of 1 to 15 of 0-9 + * #,
// separated by ';' or ',' (and, as the sender also splits there, by blanks
// or full stops).
#pragma once
#include <cstddef>
#include <string>

enum class RecipientCheck {
    Ok,
    Empty, // no number at all
    Bad,   // *wrong holds the first number that is not one
};

// list: cp1250 bytes, up to its first zero byte or length.
RecipientCheck checkRecipients(const char* list, size_t length, std::string* wrong);
inline RecipientCheck checkRecipients(const std::string& list, std::string* wrong) {
    return checkRecipients(list.data(), list.size(), wrong);
}
