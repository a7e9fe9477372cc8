// The send state machine both forms of the SMS service share (the
// administrator's single hand-over and the centre's queue), pass by pass
// through a fake connection: one typed test over both forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "centre/sms_service_centre.h"
#include "platform/sync.h"
#include "serial/sms_service_admin.h"
#include "tests/serial/fake_com.h"
#include "tests/serial/sms_frames.h"

namespace {

using Bytes = FakeCom::Bytes;
using namespace smsframes;

// The administrator's form: one request handed over, its end in txDone/txOk
// and the owner's event.
struct AdminForm {
    SMSSERV_ADMIN sms;
    plat::Event event;

    bool open(FakeCom& com) {
        if (!event.create())
            return false;
        sms.com = &com;
        sms.event = &event;
        return sms.open();
    }
    // sms is declared before event, so event is destroyed first. Clearing the pointer after close
    // keeps sms from holding one to a destroyed event.
    void close() {
        sms.close();
        sms.event = nullptr;
    }
    bool request(const Bytes& body) { return sms.handOver(body.data(), body.size()); }
    bool finished() const { return sms.txDone == 1; }
    uint8_t result() const { return sms.txOk; }
    // A zero timeout only polls: the event must already be set when the finishing pass returns.
    // txPending at 0 shows that no handed-over request is left waiting.
    bool ownerTold() { return event.wait(0) && sms.txPending == 0; }
};

// The centre's form: requests queued by client connections, each finished
// once through its source. No archive: nothing is received here.
struct CentreForm {
    struct Source : SOURCE {
        // Keeps every result, not just the last, so that a request completed twice leaves two
        // entries and fails ownerTold.
        void complete(uint8_t r) override { results.push_back(r); }
        std::vector<uint8_t> results;
    };
    SMSSERV_CENTRE sms;
    Source source;

    bool open(FakeCom& com) {
        sms.com = &com;
        return sms.open();
    }
    void close() { sms.close(); }
    // The queue owns the heap request only once enqueue has returned true; after a refusal it is
    // still ours and must be deleted here.
    bool request(const Bytes& body) {
        SMS* r = new SMS(body.data(), static_cast<uint32_t>(body.size()), &source);
        if (sms.enqueue(r))
            return true;
        delete r;
        return false;
    }
    bool finished() const { return !source.results.empty(); }
    // 0xFF means no result yet: it equals neither 0 nor 1, the two outcomes expectFinished is
    // called with.
    uint8_t result() const { return source.results.empty() ? 0xFF : source.results.back(); }
    bool ownerTold() { return source.results.size() == 1 && sms.current == nullptr; }
};

// com is declared before form, so the service is destroyed before the connection it points to.
// TearDown closes it earlier still, also after a failed assertion in the test body.
template <class Form> class SmsSendTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(form.open(com)); }
    void TearDown() override { form.close(); }

    void request() { ASSERT_TRUE(form.request(body)); }
    // takeSent empties the record it returns, so each check covers just the frames sent since the
    // one before.
    void expectSent(const std::vector<Bytes>& frames) { EXPECT_EQ(com.takeSent(), frames); }
    int state() const { return form.sms.state; }
    void expectFinished(uint8_t ok) {
        EXPECT_TRUE(form.finished());
        EXPECT_EQ(form.result(), ok);
        EXPECT_EQ(state(), SMSSERV::SEND_IDLE);
        EXPECT_TRUE(form.ownerTold());
    }

    FakeCom com;
    Form form;
    const Bytes body = {'6', '0', '2', 0, 'A', 'h', 'o', 'j', 0};
};

using Forms = ::testing::Types<AdminForm, CentreForm>;
class FormNames {
public:
    template <class T> static std::string GetName(int) {
        return std::is_same_v<T, AdminForm> ? "Admin" : "Centre";
    }
};
TYPED_TEST_SUITE(SmsSendTest, Forms, FormNames);

TYPED_TEST(SmsSendTest, SentAfterPendingStatuses) {
    this->request();
    this->com.passSilence();
    this->expectSent({sendFrameFor(this->body)});
    EXPECT_EQ(this->state(), SMSSERV::WAIT_TAKEN);
    this->com.passFrame(kTaken);
    EXPECT_EQ(this->state(), SMSSERV::QUERY_STATUS);
    this->expectSent({});
    // None of these values ends the request. Each answer puts the machine straight back to
    // QUERY_STATUS, so the next silent pass asks again without the four waiting passes an
    // unanswered query costs.
    for (uint8_t pending : {1, 2, 0x55}) {
        this->com.passSilence();
        this->expectSent({kQuery});
        this->com.passFrame(status(pending));
        EXPECT_EQ(this->state(), SMSSERV::QUERY_STATUS);
        EXPECT_FALSE(this->form.finished());
    }
    this->com.passSilence();
    this->expectSent({kQuery});
    this->com.passFrame(status(3));
    this->expectFinished(1);
    // Ten passes are twice the five-pass repeat interval, so a retry left over after the end would
    // show here.
    this->com.passSilence(10);
    this->expectSent({});
}

TYPED_TEST(SmsSendTest, CommandsGoOutOnlyInPassesWithoutAFrame) {
    this->request();
    this->com.passFrame({0xA0, 0x25, 0x40}); // unrelated reply
    this->com.passBad({0x22});               // garbled frame: still a frame
    this->expectSent({});
    this->com.passSilence();
    this->expectSent({sendFrameFor(this->body)});
    this->com.passFrame(kTaken);
    this->com.passFrame({0xA0, 0x25, 0x40});
    this->expectSent({});
    EXPECT_EQ(this->state(), SMSSERV::QUERY_STATUS);
    this->com.passSilence();
    this->expectSent({kQuery});
    this->com.passFrame(status(0)); // not sent: send again, on a silent pass only
    EXPECT_EQ(this->state(), SMSSERV::SEND_SMS);
    this->com.passFrame({0xA0, 0x25, 0x40});
    this->expectSent({});
    this->com.passSilence();
    this->expectSent({sendFrameFor(this->body)});
}

TYPED_TEST(SmsSendTest, SilentGatewayFailsAfterThreeSendsInFifteenPasses) {
    this->request();
    std::vector<int> sendPasses;
    int pass = 0;
    // The bound of 100 ends the loop if the request never finishes. Draining the sent frames in
    // each pass ties every send to its pass number.
    while (!this->form.finished() && pass < 100) {
        this->com.passSilence();
        if (!this->com.takeSent().empty())
            sendPasses.push_back(pass);
        ++pass;
    }
    // Each send is followed by four silent waiting passes, so sends come five apart. Pass 15 would
    // bring a fourth send and fails the request instead; the loop still counts that pass, which
    // makes 16 below.
    EXPECT_EQ(sendPasses, (std::vector<int>{0, 5, 10}));
    EXPECT_EQ(pass, 16); // finished in pass 15: 15 x 1.1 s after it was taken up
    this->expectFinished(0);
}

TYPED_TEST(SmsSendTest, GarbledRepliesCountAsSilence) {
    this->request();
    this->com.passSilence();
    this->com.takeSent();
    this->com.passBad({0xA0, 0x22}); // a damaged taken reply is no reply
    EXPECT_EQ(this->state(), SMSSERV::WAIT_TAKEN);
    // The count starts at 3 with the send and this damaged frame used one. The bad end below makes
    // it 1, the first silence 0, and the second silence gives up waiting: four passes, as with
    // pure silence.
    EXPECT_EQ(this->form.sms.waitPasses, 2);
    this->com.passBad({}, frame::FRAME_BAD_END);
    this->com.passSilence(2);
    EXPECT_EQ(this->state(), SMSSERV::SEND_SMS);
    this->com.passSilence();
    this->expectSent({sendFrameFor(this->body)});
}

TYPED_TEST(SmsSendTest, StatusZeroUsesTheSameThreeSends) {
    this->request();
    for (int send = 0; send < 3; ++send) {
        this->com.passSilence();
        this->expectSent({sendFrameFor(this->body)});
        this->com.passFrame(kTaken);
        this->com.passSilence();
        this->expectSent({kQuery});
        // Status 0 does not give the sends back. Even the third one leaves the request unfinished,
        // because failure is decided only when a silent pass finds no send left.
        this->com.passFrame(status(0));
    }
    EXPECT_FALSE(this->form.finished());
    this->com.passSilence(); // the fourth need to send fails the request
    this->expectSent({});
    this->expectFinished(0);
}

// A gateway that took the SMS and then stops answering fails the request
// after ten unanswered queries in a row (50 passes), rather than leaving it
// "being sent" for ever; one that answers "not yet" is asked without limit.
TYPED_TEST(SmsSendTest, StatusIsAskedWhileTheGatewayAnswers) {
    this->request();
    this->com.passSilence();
    this->com.passFrame(kTaken);
    this->com.takeSent();
    int queries = 0;
    for (int pass = 0; pass < 200; ++pass) {
        this->com.passSilence();
        const size_t sent = this->com.takeSent().size();
        queries += static_cast<int>(sent);
        if (sent != 0)
            this->com.passFrame(status(1)); // no outcome yet
    }
    EXPECT_EQ(queries, 200);
    EXPECT_FALSE(this->form.finished());

    std::vector<int> queryPasses;
    int pass = 0;
    while (!this->form.finished() && pass < 100) {
        this->com.passSilence();
        if (!this->com.takeSent().empty())
            queryPasses.push_back(pass);
        ++pass;
    }
    EXPECT_EQ(queryPasses, (std::vector<int>{0, 5, 10, 15, 20, 25, 30, 35, 40, 45}));
    EXPECT_EQ(pass, 50);
    this->expectFinished(0);
}

TYPED_TEST(SmsSendTest, ReplyShapes) {
    this->request();
    this->com.passSilence();
    this->com.passFrame({0xA0, 0x22, 0x07, 0x08}); // taken with extra bytes
    EXPECT_EQ(this->state(), SMSSERV::QUERY_STATUS);
    this->com.passSilence();
    this->com.takeSent();
    // In order: a status with a byte too many, one without its value, a taken reply that comes too
    // late, a wrong first byte and a missing one. Extra bytes are accepted after a taken reply, as
    // above, but not after a status.
    const Bytes ignored[] = {
        {0xA0, 0x24, 3, 0}, {0xA0, 0x24}, {0xA0, 0x22}, {0xA1, 0x24, 3}, {0x24, 3}};
    for (const Bytes& reply : ignored) {
        SCOPED_TRACE(reply.size());
        this->com.passFrame(reply);
        EXPECT_EQ(this->state(), SMSSERV::WAIT_STATUS);
        EXPECT_EQ(this->form.sms.waitPasses, 3); // neither a reply nor a wait pass
    }
    this->com.passFrame(status(3));
    this->expectFinished(1);
}

} // namespace
