// Voice meter publication and the answers to meter requests.
#include <cmath>
#include <vector>

#include "fixture.h"
#include "module/messages.h"

namespace mirravox::testing {
namespace {

// Feeds constant signals into a processor, sends it meter requests through notify, and compares
// what the connected peer receives with the published packedMeters and meterSerial. The fixture
// has initialised and connected the processor before a test body runs; a test that needs sound
// calls start first, then processBlock, then request. Answers arrive during notify, so inbox can
// be read as soon as request returns. The serial identifies a publication and the ticket
// identifies a request, and the tests keep the two apart.
struct MeterFixture : ::testing::Test {
  ProcessorRef p;
  hostkit::HostApplication host;
  FakePeer inbox;  // the controller side of the connection
  void SetUp() override {
    ASSERT_EQ(p->initialize(static_cast<IHostApplication*>(&host)), kResultOk);
    ASSERT_EQ(p->connect(&inbox), kResultOk);
  }
  // p is declared before host and inbox and is therefore destroyed after them, so the processor is
  // terminated here, while both still exist.
  void TearDown() override { p->terminate(); }
  tresult request(int64 ticket, const char* id = voiceMeterRequest, bool withTicket = true) {
    hostkit::Message m;
    m.setMessageID(id);
    if (withTicket) m.attributes->setInt("ticket", ticket);
    return p->notify(&m);
  }
  // Blocks longer than the voices' 20 ms delay, so the voices sound in each.
  void processBlock(double level, int frames = 2048) {
    Bus<double> in(2, frames, level), out(2, frames);
    ProcessData d = blockData(&in, out, frames);
    ASSERT_EQ(p->process(d), kResultOk);
  }
};

TEST(MeterPacking, QuantisesToSixteenBitsOfFour) {
  struct Row {
    float level;
    // The level divided by 4, times 65535, rounded: 1.0 gives 16383.75 and so 16384, 2.0 gives
    // 32767.5 and so 32768, 0.00001 gives 0.16 and so 0.
    std::uint64_t q;
  } rows[] = {{4.0f, 65535}, {1.0f, 16384}, {0.00001f, 0}, {0.0f, 0}, {2.0f, 32768}, {0.5f, 8192}};
  for (const Row& r : rows) {
    // The level sits at indexes 0 and 2, which are read back from bit 0 and bit 32: 16 bits per
    // index.
    const float levels[4] = {r.level, 0, r.level, 0};
    const std::uint64_t packed = packMeters(levels);
    EXPECT_EQ(packed & 0xFFFF, r.q) << r.level;
    EXPECT_EQ((packed >> 32) & 0xFFFF, r.q) << r.level;
    EXPECT_EQ(unpackMeter(packed, 0), static_cast<double>(r.q) * (4.0 / 65535.0));
  }
  const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  EXPECT_NEAR(unpackMeter(packMeters(one), 3), 1.00001526, 1e-8);
  // Rounding 16383.75 up to 16384 makes a level of 1 read back as 65536 / 65535, slightly above 1.
  EXPECT_EQ(unpackMeter(packMeters(one), 3), 16384 * 4.0 / 65535);
}

TEST_F(MeterFixture, AnswersARequestWithTicketSerialAndLevels) {
  p->sampleRate = 48000;
  start(p.p);
  processBlock(0.5);
  ASSERT_EQ(request(7), kResultOk);
  ASSERT_EQ(inbox.received.size(), 1u);
  const auto& got = inbox.received[0];
  EXPECT_EQ(got.id, voiceMeterResponse);
  EXPECT_EQ(got.ints.at("ticket"), 7);
  EXPECT_EQ(static_cast<std::uint64_t>(got.ints.at("serial")), p->meterSerial.load());
  // No block runs between the answer and this load, so both show the same publication.
  const std::uint64_t packed = p->packedMeters.load();
  for (int v = 0; v < 4; ++v) {
    EXPECT_EQ(got.floats.at(meterKeys[v]), unpackMeter(packed, v));
    EXPECT_GT(got.floats.at(meterKeys[v]), 0.0) << "voice " << v + 1 << " carries the input";
  }
  // The response is released after sending; the request is the caller's.
  EXPECT_EQ(host.messagesMade, 1);
}

TEST_F(MeterFixture, TwoRequestsBetweenBlocksCarryTheSameSerial) {
  start(p.p);
  processBlock(0.5);
  ASSERT_EQ(request(1), kResultOk);
  ASSERT_EQ(request(2), kResultOk);
  processBlock(0.5);
  ASSERT_EQ(request(3), kResultOk);
  ASSERT_EQ(inbox.received.size(), 3u);
  EXPECT_EQ(inbox.received[0].ints.at("serial"), inbox.received[1].ints.at("serial"));
  // One block advances the serial by exactly one, and answering a request does not advance it.
  EXPECT_EQ(inbox.received[2].ints.at("serial"), inbox.received[1].ints.at("serial") + 1);
}

TEST_F(MeterFixture, DeactivationPublishesZeroLevelsWithANewSerial) {
  start(p.p);
  processBlock(0.5);
  ASSERT_EQ(request(1), kResultOk);
  ASSERT_EQ(p->setActive(false), kResultOk);
  ASSERT_EQ(request(2), kResultOk);
  ASSERT_EQ(inbox.received.size(), 2u);
  // The new serial tells this zero reading apart from a repeat of the last block's levels.
  EXPECT_NE(inbox.received[1].ints.at("serial"), inbox.received[0].ints.at("serial"));
  for (const char* key : meterKeys) EXPECT_EQ(inbox.received[1].floats.at(key), 0.0);
}

TEST_F(MeterFixture, StoppingOrTerminatingResetsTheLevels) {
  for (int way = 0; way < 2; ++way) {
    start(p.p);
    processBlock(0.5);
    // Without sound here, a missing reset would go unnoticed by the zero checks below.
    ASSERT_NE(p->packedMeters.load(), 0u);
    const std::uint64_t serial = p->meterSerial.load();
    if (way == 0) {
      ASSERT_EQ(p->setProcessing(false), kResultOk);
    } else {
      // The serial must survive termination, and terminate, initialize and connect may together
      // publish only once, or the serial + 1 check fails.
      ASSERT_EQ(p->terminate(), kResultOk);
      ASSERT_EQ(p->initialize(static_cast<IHostApplication*>(&host)), kResultOk);
      ASSERT_EQ(p->connect(&inbox), kResultOk);
    }
    EXPECT_EQ(p->packedMeters.load(), 0u);
    EXPECT_EQ(p->meterSerial.load(), serial + 1);
    for (float level : p->meter.level) EXPECT_EQ(level, 0.0f);
  }
}

TEST_F(MeterFixture, MalformedRequestsAreRefusedWithoutAnAnswer) {
  // A ticket must be present and positive, else kInvalidArgument; a null message or one without
  // the request id gives kResultFalse.
  EXPECT_EQ(request(0), kInvalidArgument);
  EXPECT_EQ(request(-3), kInvalidArgument);
  EXPECT_EQ(request(1, voiceMeterRequest, false), kInvalidArgument);
  EXPECT_EQ(request(1, voiceMeterResponse), kResultFalse);
  EXPECT_EQ(request(1, "VESTRAN.Mirravox.VoiceMeter.Request.2"), kResultFalse);
  EXPECT_EQ(p->notify(nullptr), kResultFalse);
  hostkit::Message noId;
  EXPECT_EQ(p->notify(&noId), kResultFalse);
  EXPECT_TRUE(inbox.received.empty());
  EXPECT_EQ(host.messagesMade, 0);
}

TEST_F(MeterFixture, NoPeerNoHostOrNoMessagesMeansNoAnswer) {
  host.refuseMessages = true;
  EXPECT_EQ(request(1), kResultFalse);
  host.refuseMessages = false;
  inbox.answer = kResultFalse;
  EXPECT_EQ(request(2), kResultFalse);  // the peer's own answer is passed back
  ASSERT_EQ(p->disconnect(&inbox), kResultOk);
  EXPECT_EQ(request(3), kResultFalse);
  ASSERT_EQ(p->connect(&inbox), kResultOk);
  ASSERT_EQ(p->initialize(nullptr), kResultOk);  // a context without a host application
  EXPECT_EQ(request(4), kResultFalse);
  // Only ticket 2 arrived: 1 got no message from the host, 3 had no peer and 4 had no host.
  EXPECT_EQ(inbox.received.size(), 1u);
}

TEST_F(MeterFixture, LevelsFollowTheVoicesAndDecay) {
  start(p.p);
  processBlock(1.0);
  const std::uint64_t loud = p->packedMeters.load();
  processBlock(0.0, 2048);  // the voices' delay lines (up to 36 ms with the sweep) run out
  // 5 * 2064 frames are 10320, or 215 ms at 48 kHz: five time constants of 43 ms. e^-5 is about
  // 0.0067, which is under the 1 % limit checked below.
  for (int k = 0; k < 5; ++k) processBlock(0.0, 2064);  // 215 ms of silence: below e^-5
  const std::uint64_t quiet = p->packedMeters.load();
  for (int v = 0; v < 4; ++v) {
    EXPECT_GT(unpackMeter(loud, v), 0.5);
    EXPECT_LT(unpackMeter(quiet, v), unpackMeter(loud, v) * 0.01);
  }
}

}  // namespace
}  // namespace mirravox::testing
