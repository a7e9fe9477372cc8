#include "tests/util/test_strings.h"

// The texts are the executable's own string table (test_strings.rc).
void installTestStrings() {}
