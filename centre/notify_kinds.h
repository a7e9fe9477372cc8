// The centre's own notification kinds, queued through the socket layer beside
// the layer's kinds (NOTIFY_ERROR, NOTIFY_LISTENING, NOTIFY_STOPPED). Each has
// its log text in centre/texts.def.
#pragma once
#include <cstdint>

#include "net/msocket.h"

enum : uint32_t {
    NOTIFY_CLIENT_CONNECTED = NOTIFY_PROGRAM_FIRST,
    NOTIFY_READ_SMS = 33,
    NOTIFY_SEND_SMS = 34, // text: the recipient, as the request names it
    NOTIFY_CLIENT_DISCONNECTED = 35,
    NOTIFY_DELETE_SMS = 36,
    NOTIFY_READ_COUNT = 37,
    NOTIFY_UNMARK_SMS = 38,
    // code: routine requests (read count, read SMS) of one client that the
    // log did not list one by one while it was behind
    NOTIFY_REQUESTS_SUMMARY = 40,
    NOTIFY_LINE_LOST = 48,      // code: the system's error of the failed read
    NOTIFY_LINE_BACK = 49,      // code 0
    NOTIFY_SMS_ARCHIVED = 50,   // code: records in the archive after the append; text: the sender
    NOTIFY_ARCHIVE_FAILED = 51, // code: the system's error of the failed append
    // The outcome of a send; text: the recipient. code: the reason, a string
    // id of texts.def (IDS_SEND_...).
    NOTIFY_SMS_SENT = 52,    // code 0
    NOTIFY_SMS_FAILED = 53,  // the gateway did not send it
    NOTIFY_SMS_REFUSED = 54, // the centre did not hand it to the gateway
};
