#include "tests/support/harness.h"

namespace tgtest {

// A crashing native test just dies with its signal; nothing waits for a user.
bool installCrashGuard() {
    return true;
}

} // namespace tgtest
