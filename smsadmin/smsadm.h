// SMSADM: the administrator's message stores and its transfer thread, which
// connects to the gateway as connectionMode asks (not at all, directly over a
// COM port, or through the centre), stores every SMS the link offers and sends
// every queued record of the sent store, recipient by recipient, part by part.
// It tells its owner what happened by posting WM_USER with an SN_* code.
//
// Threads
// - The user-interface thread: the store operations, startTransfer,
//   stopTransfer, requestRestart, the settings fields.
// - The transfer thread (transferMain): the sender and the receiver; it opens
//   the store when it starts and closes it when it ends.
// - The link's own thread (port reader or client worker), reached only through
//   the link's hand-over fields under the link's lock.
// storeLock (re-entrant) guards the files and sendIndex/sendState; the
// transfer thread never holds it together with a link lock. keepRunning,
// restartRequested, connectionMode and linkUp are atomic bytes.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/file.h"
#include "platform/message.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "serial/tgcom.h"
#include "smsadmin/smslink.h"
#include "smsadmin/store.h"

// Transfer notifications: message WM_USER, wParam the code, lParam as noted.
constexpr uint32_t SMS_NOTIFY_MESSAGE = 0x400; // WM_USER
enum SMS_NOTIFY : uint32_t {
    SN_STORE = 1, // 1: store opened / 0: about to close
    // SN_LINK_UP: the far end answers (linkUp 1) / SN_LINK_SILENT: the link
    // is open but the gateway does not answer (yet, or any more) / 0: not
    // connected.
    SN_LINK = 2,
    SN_RECEIVED = 3, // 0: a received SMS has been stored
    SN_SENDING = 4,  // record index: a part starts going out
    SN_FINISHED = 5, // record index: the record has its final status
    SN_IN_USE = 6,   // 0: another program holds the store; the thread has ended
    // 0: the store could not be opened, or only for reading (storeError
    // tells which file and why); the thread has ended.
    SN_STORE_FAILED = 7,
};

enum SN_LINK_STATE : intptr_t { SN_LINK_DOWN = 0, SN_LINK_UP = 1, SN_LINK_SILENT = 2 };

enum LINK_MODE : uint8_t { LINK_NONE = 0, LINK_DIRECT = 1, LINK_NETWORK = 2 };
enum SENDER_STATE : uint32_t {
    SENDER_IDLE = 0,
    SENDER_SEGMENT = 1,
    SENDER_NUMBER = 2,
    SENDER_WAIT = 3,
};

constexpr uint32_t SMS_SEGMENT_CHARS = 161;
constexpr uint32_t SMS_RECIPIENT_CHARS = 15;

class SMSADM {
public:
    SMSADM();
    ~SMSADM();
    SMSADM(const SMSADM&) = delete;
    SMSADM& operator=(const SMSADM&) = delete;

    // Wiring (before startTransfer). Not owned.
    SMSSERV_ADMIN* smsService = nullptr;
    TGNET* netClient = nullptr;
    // Where notifications go (null: none); set by the owner while the transfer
    // thread posts, hence atomic.
    std::atomic<plat::WindowHandle> notifyWindow{nullptr};
    // Folder of the four store files: "" is the working directory at open.
    std::string storeFolder;
    // Tests put fakes here; when null the links over smsService/netClient serve.
    SMSLINK* directLink = nullptr;
    SMSLINK* networkLink = nullptr;

    std::atomic<uint8_t> connectionMode{LINK_NONE};
    std::atomic<uint8_t> keepRunning{0};
    std::atomic<uint8_t> restartRequested{0};
    std::atomic<uint8_t> storeOpen{0};
    std::atomic<uint8_t> linkUp{0};

    // Message store; every operation fails (count 0) while the store is closed.
    // One program at a time writes a store folder: openStore takes the
    // folder's lock (STORE_LOCK_FILE) before any repair and holds it until
    // closeStore. A folder another program holds opens read-only, without
    // repair (storeInUse); so does one whose lock file cannot be made.
    bool openStore();
    void closeStore();
    bool addSent(char number[SMS_STRING_SIZE], char text[SMS_STRING_SIZE]);
    bool addReceived(const uint8_t time[6], const uint8_t* number, uint32_t numberLength,
                     const uint8_t* text, uint32_t textLength);
    bool readSent(uint32_t index, uint8_t* status, uint8_t time[6], char number[SMS_STRING_SIZE],
                  char text[SMS_STRING_SIZE]);
    bool readReceived(uint32_t index, uint8_t* status, uint8_t time[6],
                      char number[SMS_STRING_SIZE], char text[SMS_STRING_SIZE]);
    // SMSSTORE::readEach of the sent (or received) store, under the store lock
    // for a block of records at a time, so a long run does not hold off the
    // transfer; the visitor must not call back into SMSADM's store operations.
    bool readEach(bool sent, uint32_t first, uint32_t count,
                  const std::function<bool(uint32_t index, const SMSVIEW& record)>& visit);
    // Records first .. first+n-1 of a store, as readSent/readReceived give
    // each, in few file reads: each(index, status, time, number, text).
    template <class Each> bool readMany(bool sent, uint32_t first, uint32_t n, Each each) {
        std::lock_guard held(storeLock);
        return storeOpen.load(std::memory_order_acquire) != 0 &&
               (sent ? sent_ : received_).readMany(first, n, each);
    }
    bool setSentStatus(uint32_t index, uint8_t status);
    bool markReceivedRead(uint32_t index);
    bool deleteSent(uint32_t index);
    bool deleteReceived(uint32_t index);
    void deleteAllSent();
    void deleteAllReceived();
    uint32_t countSent();
    uint32_t countReceived();
    // After a failed openStore: the file that failed and the system's code.
    // Why the last deleteSent/deleteReceived failed: the file and the code.
    void deleteError(bool sent, std::string* path, uint32_t* code) const;
    // reason: the store's own words when the system gave no error code.
    void storeError(std::string* path, uint32_t* code, std::string* reason = nullptr) const;
    // True when that store opened read-only (its files exist but cannot be
    // written); *path and *code then tell why it could not be written.
    bool storeReadOnly(bool sent, std::string* path, uint32_t* code,
                       std::string* reason = nullptr) const;
    // True when the last openStore found the folder held by another program;
    // *folder then names it (absolute). The store opened read-only, or not at
    // all when its files could not be read.
    bool storeInUse(std::string* folder);
    // Whether path names one of the files of the store folder of the last
    // openStore (stores, journals, lock): a save or an export there would
    // destroy messages.
    bool isStoreFile(const std::string& path) const;
    // Records of the sent store that are queued or being sent.
    uint32_t countUnsent();
    // Records of the received store not read yet (RX_NEW).
    uint32_t countUnread();
    // The store lock, for a front-end that holds it across several store
    // operations (a check and the change it guards, as a delete by index and
    // fingerprint) so that the transfer thread cannot slip in between; held
    // with std::lock_guard. Re-entrant.
    plat::CriticalSection& storeMutex() { return storeLock; }

    // Transfer thread. False when it runs already, or when it could not start:
    // its thread, or its lock and events (syncFailed) could not be made.
    bool startTransfer();
    bool syncFailed() const { return syncFailed_; }
    void stopTransfer();
    void wakeTransfer();
    void requestRestart();
    // Waits until the transfer thread has ended (programs that must close the
    // store before they exit); true when it has.
    bool waitTransferEnd(uint32_t timeoutMs);
    // The longest the thread may take to end after stopTransfer: a link's stop
    // may wait for its own thread that long, and the store closes after it.
    uint32_t transferEndBoundMs() const;
    // The programs' shutdown: stops the thread and waits as long as it may
    // take. True when the thread has ended and no link's thread still runs;
    // false means something (the socket layer, the link objects) is still in
    // use and must not be torn down: the program ends without that.
    bool endTransfer();
    // True while the thread runs.
    bool transferRunning() const { return threadActive_.load(std::memory_order_acquire) != 0; }

    // Sender position, under storeLock (deletions of sent records adjust it).
    uint32_t sendIndex = 0;
    uint32_t sendState = SENDER_IDLE;

    // Retry pause after a failed connection to the centre: starts at this,
    // doubles up to the maximum.
    uint32_t retryFirstMs = 5000;
    uint32_t retryMaxMs = 60000;
    // Pause between attempts to open a port again after its line was lost (a
    // pulled cable); the centre's port reader keeps the same schedule.
    uint32_t reopenPauseMs = TGCOM::kReopenPauseMs;

    // One pass of the sender and the receiver on link (also used by tests that
    // drive a link pass by pass). True when the pass should be followed at
    // once, without waiting.
    bool transferPass(SMSLINK& link);

protected:
    void post(uint32_t code, intptr_t value);
    plat::CriticalSection storeLock;

private:
    static void threadEntry(void* self);
    bool createSync();
    void transferMain();
    void runLink(SMSLINK& link, bool network);
    bool connectLink(SMSLINK& link);
    bool reopenLink(SMSLINK& link, bool network);
    void resumeAfterLoss(SMSLINK& link);
    bool waitRestart(uint32_t ms);
    void takeReceived(SMSLINK& link);
    bool sendStep(SMSLINK& link);
    bool nextRecipient();
    void adjustSenderAfterDelete(uint32_t index);

    SMSSTORE sent_;
    SMSSTORE received_;
    // Under storeLock. Held while the store is open for writing.
    plat::FileLock folderLock_;
    bool inUse_ = false;
    std::string inUseFolder_;
    std::string openFolder_; // storeFolder made absolute at openStore
    // The lock file that could not be opened (the store then opened
    // read-only) and the system's code.
    std::string lockFailPath_;
    uint32_t lockFailError_ = 0;
    plat::Event transferEvent;
    std::atomic<uint8_t> threadActive_{0};
    plat::Event endEvent_;
    bool syncFailed_ = false;
    // The SN_LINK value posted last (-1: none yet); the transfer thread's.
    int linkPosted_ = -1;
    DIRECT_LINK* ownDirect_ = nullptr;
    NETWORK_LINK* ownNetwork_ = nullptr;

    // Sender state of the record in progress.
    char sendText[SMS_STRING_SIZE] = {};
    char sendNumbers[SMS_STRING_SIZE] = {};
    char currentNumber[SMS_RECIPIENT_CHARS + 1] = {};
    char currentSegment[SMS_SEGMENT_CHARS + 1] = {};
    uint32_t textLength_ = 0;
    uint32_t numbersLength_ = 0;
    uint32_t numbersPos = 0;
    uint32_t recipientPos_ = 0; // where the recipient being served starts
    uint32_t textPos = 0;
    uint8_t result_ = TX_FAILED;
    // Receiver scratch.
    uint8_t rxText[162] = {};
    uint8_t rxNumber[16] = {};
    uint32_t rxTextLength = 0;
    uint32_t rxNumberLength = 0;
};
