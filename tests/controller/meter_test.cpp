// The connection to the processor and the voice meter responses it sends.
#include <cmath>
#include <optional>

#include "fakes.h"
#include "module/messages.h"

namespace mirravox::test {
namespace {

using namespace Steinberg;

// Drives a controller through its peer connection and its handling of voice meter responses, then
// reads the controller's fields directly. The Connection tests settle which peer is held and what
// disconnecting clears. The MeterResponse fixture connects a peer and raises issuedTicket to 10,
// after which send() turns a Response into a message and hands it to notify(). To be taken, a
// response needs a connected peer, the right id, a ticket above acceptedTicket and not above
// issuedTicket, a serial and four levels in range. Taking it always advances the ticket, but
// replaces the levels only when the serial differs from the last one.
TEST(Connection, OnePeerAtATime) {
  Made c;
  FakePeer first;
  FakePeer second;
  EXPECT_EQ(c->connect(nullptr), kResultFalse);
  EXPECT_EQ(c->connect(&first), kResultOk);
  // One reference belongs to the test, the second to the controller for as long as the connection
  // lasts.
  EXPECT_EQ(first.count(), 2);
  EXPECT_EQ(c->connect(&second), kResultFalse);
  // Connecting the peer that is already held is refused as well, and must not take another
  // reference: the count stays at 2.
  EXPECT_EQ(c->connect(&first), kResultFalse);
  EXPECT_EQ(c->peer, &first);
  EXPECT_EQ(first.count(), 2);
  EXPECT_EQ(second.count(), 1);

  EXPECT_EQ(c->disconnect(nullptr), kResultFalse);
  EXPECT_EQ(c->disconnect(&second), kResultFalse);
  EXPECT_EQ(c->peer, &first);
  EXPECT_EQ(c->disconnect(&first), kResultOk);
  EXPECT_EQ(c->peer, nullptr);
  EXPECT_EQ(first.count(), 1);
  EXPECT_EQ(c->disconnect(&first), kResultFalse);

  EXPECT_EQ(c->connect(&second), kResultOk);  // a new connection after the old one ended
  // No disconnect comes first, so terminate() itself has to release the peer. The peers are
  // declared after the controller and are destroyed before it, so it may not hold either of them
  // by then.
  EXPECT_EQ(c->terminate(), kResultOk);
  EXPECT_EQ(second.count(), 1);
  EXPECT_EQ(first.notified + second.notified, 0);
}

TEST(Connection, DisconnectForgetsTheLevelsButKeepsTheTickets) {
  Made c;
  FakePeer peer;
  c->connect(&peer);
  // These values all differ from the cleared state, so a reset can be told from a field that was
  // never touched.
  c->issuedTicket = 9;
  c->acceptedTicket = 8;
  c->lastMeterSerial = 120;
  c->levelsTime = 5000;
  c->voiceLevels = {0.5f, 1.0f, 2.0f, 4.0f};
  ASSERT_EQ(c->disconnect(&peer), kResultOk);
  EXPECT_EQ(c->levelsTime, 0u);
  // -1 stands for no serial yet, because 0 is a valid serial.
  EXPECT_EQ(c->lastMeterSerial, -1);
  EXPECT_EQ(c->voiceLevels, (std::array<float, 4>{}));
  // Keeping both tickets stops old responses from being taken after a reconnect: with 8 accepted
  // and 9 issued, ticket 8 stays refused and only 9 is open.
  EXPECT_EQ(c->issuedTicket, 9);
  EXPECT_EQ(c->acceptedTicket, 8);
}

// A message without an attribute list.
class BareMessage : public hostkit::Message {
 public:
  Vst::IAttributeList* PLUGIN_API getAttributes() override { return nullptr; }
};

// Each part is optional so that a test can leave it out of the message altogether, which is a
// different case from sending a bad value.
struct Response {
  std::optional<std::int64_t> ticket;
  std::optional<std::int64_t> serial;
  std::optional<double> levels[4];
};

Response good(std::int64_t ticket, std::int64_t serial, std::array<double, 4> levels = {0.5, 1.0, 0.0, 4.0}) {
  Response r;
  r.ticket = ticket;
  r.serial = serial;
  for (int k = 0; k < 4; ++k) r.levels[k] = levels[static_cast<std::size_t>(k)];
  return r;
}

class MeterResponse : public ::testing::Test {
 protected:
  // The ticket count is set by hand, without sending requests. As acceptedTicket starts at 0,
  // tickets 1 to 10 are acceptable at first.
  MeterResponse() {
    c->connect(&peer);
    c->issuedTicket = 10;
  }

  tresult send(const Response& r, const char* id = voiceMeterResponse) {
    auto* message = new hostkit::Message;
    message->setMessageID(id);
    hostkit::AttributeList& a = *message->attributes;
    if (r.ticket) a.ints["ticket"] = *r.ticket;
    if (r.serial) a.ints["serial"] = *r.serial;
    for (int k = 0; k < 4; ++k)
      if (r.levels[k]) a.floats[meterKeys[k]] = *r.levels[k];
    // The message is released straight after this call, so the levels checked later must already
    // be in the controller's own array.
    const tresult result = c->notify(message);
    message->release();
    return result;
  }

  // Nothing but acceptedTicket may change when a response is taken or refused.
  void expectMeterUnchanged(std::int64_t accepted) {
    // The other three checks compare with the starting state, so this helper fits only tests in
    // which no response has been taken yet.
    EXPECT_EQ(c->acceptedTicket, accepted);
    EXPECT_EQ(c->lastMeterSerial, -1);
    EXPECT_EQ(c->levelsTime, 0u);
    EXPECT_EQ(c->voiceLevels, (std::array<float, 4>{}));
  }

  FakePeer peer;  // outlives the controller, which lets go of it last
  Made c;
};

TEST_F(MeterResponse, TakesNewLevels) {
  // Ticket 3 is the first to arrive: tickets 1 and 2 may be skipped. The levels include both ends
  // of the range, 0 and 4.
  ASSERT_EQ(send(good(3, 17, {0.25, 1.00001526, 0.0, 4.0})), kResultOk);
  EXPECT_EQ(c->acceptedTicket, 3);
  EXPECT_EQ(c->lastMeterSerial, 17);
  EXPECT_NE(c->levelsTime, 0u);
  EXPECT_EQ(c->voiceLevels, (std::array<float, 4>{0.25f, 1.00001526f, 0.0f, 4.0f}));
  EXPECT_EQ(c->issuedTicket, 10);
  EXPECT_EQ(peer.notified, 0);  // nothing is sent back
}

TEST_F(MeterResponse, SameSerialOnlyAdvancesTheTicket) {
  ASSERT_EQ(send(good(1, 17, {0.25, 0.25, 0.25, 0.25})), kResultOk);
  c->levelsTime = 4242;  // recognisable
  // Serial 17 again means the same measurement, so the 3.0 levels are ignored and the time is not
  // refreshed, although the ticket moves from 1 to 2.
  ASSERT_EQ(send(good(2, 17, {3.0, 3.0, 3.0, 3.0})), kResultOk);
  EXPECT_EQ(c->acceptedTicket, 2);
  EXPECT_EQ(c->levelsTime, 4242u);
  EXPECT_EQ(c->voiceLevels, (std::array<float, 4>{0.25f, 0.25f, 0.25f, 0.25f}));

  ASSERT_EQ(send(good(3, 18, {3.0, 3.0, 3.0, 3.0})), kResultOk);
  EXPECT_NE(c->levelsTime, 4242u);
  EXPECT_EQ(c->voiceLevels, (std::array<float, 4>{3.0f, 3.0f, 3.0f, 3.0f}));
  // Serial 0 is a real serial, different from "none".
  ASSERT_EQ(send(good(4, 0)), kResultOk);
  // The serial went from 18 back to 0 and was still taken, so serials are compared for difference,
  // not for growth.
  EXPECT_EQ(c->lastMeterSerial, 0);
}

TEST_F(MeterResponse, TicketMustLieBetweenAcceptedAndIssued) {
  EXPECT_EQ(send(good(0, 1)), kInvalidArgument);   // never issued
  EXPECT_EQ(send(good(11, 1)), kInvalidArgument);  // above the last issued
  EXPECT_EQ(send(good(-5, 1)), kInvalidArgument);
  expectMeterUnchanged(0);
  ASSERT_EQ(send(good(5, 1)), kResultOk);
  EXPECT_EQ(send(good(5, 2)), kInvalidArgument);  // already taken
  EXPECT_EQ(send(good(4, 2)), kInvalidArgument);  // overtaken by a newer response
  EXPECT_EQ(c->acceptedTicket, 5);
  EXPECT_EQ(c->lastMeterSerial, 1);
  // Having taken 5, the controller accepts 6 to 10. The upper end is included, and 6 to 9 are
  // given up by jumping over them.
  EXPECT_EQ(send(good(10, 2)), kResultOk);
  EXPECT_EQ(c->acceptedTicket, 10);
}

TEST_F(MeterResponse, RefusesMalformedResponses) {
  struct Case {
    const char* what;
    Response response;
  };
  std::vector<Case> cases;
  auto with = [](const char* what, auto change) {
    // Each case spoils one part of a response that is otherwise good, so the refusal can have only
    // that cause.
    Response r = good(4, 9);
    change(r);
    return Case{what, r};
  };
  cases.push_back(with("no ticket", [](Response& r) { r.ticket.reset(); }));
  cases.push_back(with("no serial", [](Response& r) { r.serial.reset(); }));
  // A serial of -1 would be indistinguishable from the "none" marker in lastMeterSerial.
  cases.push_back(with("negative serial", [](Response& r) { r.serial = -1; }));
  cases.push_back(with("no voice 3", [](Response& r) { r.levels[2].reset(); }));
  cases.push_back(with("voice 2 NaN", [](Response& r) { r.levels[1] = std::nan(""); }));
  cases.push_back(with("voice 1 negative", [](Response& r) { r.levels[0] = -0.001; }));
  cases.push_back(with("voice 4 above 4", [](Response& r) { r.levels[3] = 4.0001; }));
  cases.push_back(with("voice 4 infinite", [](Response& r) { r.levels[3] = HUGE_VAL; }));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(send(k.response), kInvalidArgument);
    // Voices 1 to 3 are valid in the "voice 4" cases, so this also shows that all levels are
    // checked before the first one is stored.
    expectMeterUnchanged(0);  // a refused level does not use up the ticket either
  }
  auto* bare = new BareMessage;
  bare->setMessageID(voiceMeterResponse);
  EXPECT_EQ(c->notify(bare), kInvalidArgument);
  bare->release();
  expectMeterUnchanged(0);
  EXPECT_EQ(send(good(4, 9)), kResultOk);  // the same ticket is still good
}

TEST_F(MeterResponse, OtherMessagesAreNotForTheController) {
  // kResultFalse says that a message is not meant for the controller, while kInvalidArgument is
  // kept for a voice meter response with bad contents.
  EXPECT_EQ(c->notify(nullptr), kResultFalse);
  EXPECT_EQ(send(good(1, 1), voiceMeterRequest), kResultFalse);
  EXPECT_EQ(send(good(1, 1), "VESTRAN.Mirravox.VoiceMeter.Response.2"), kResultFalse);
  auto* anonymous = new hostkit::Message;  // no id at all
  anonymous->attributes->ints["ticket"] = 1;
  EXPECT_EQ(c->notify(anonymous), kResultFalse);
  anonymous->release();
  expectMeterUnchanged(0);

  c->disconnect(&peer);
  // Ticket 1 is still within range, since disconnecting keeps issuedTicket at 10. The missing peer
  // alone causes the refusal.
  EXPECT_EQ(send(good(1, 1)), kResultFalse);  // no peer: nobody could have answered
  expectMeterUnchanged(0);
}

}  // namespace
}  // namespace mirravox::test
