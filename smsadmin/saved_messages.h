// The records of a file that "save" wrote (number CR LF, text CR LF, CR LF,
// one block after another), so that loading it queues each record again
// rather than one long message.
#pragma once
#include <string>
#include <vector>

struct SavedMessage {
    std::string number; // cp1250, as saved
    std::string text;
};

// A block ends at an empty line followed by the end of the file or by a line
// that is a recipient list; an empty line inside a text, followed by more
// text, stays in it. Empty when the bytes are not two or more such blocks:
// the file is then one message, read as before.
std::vector<SavedMessage> splitSavedMessages(const std::string& bytes);
