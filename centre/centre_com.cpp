/*
 * Turns gateway line loss and recovery into notifications.
 */
#include "centre/centre_com.h"

#include "centre/notify_kinds.h"
#include "net/msocket.h"

// Queues only the error code; the call text is dropped.
void TGCOM_CENTRE::lineLost(uint32_t error, const char*) {
    postEvent(NOTIFY_LINE_LOST, error);
}

void TGCOM_CENTRE::lineBack() {
    postEvent(NOTIFY_LINE_BACK, 0);
}
