/*
 * Drives the engine from the port side and checks what it reports. Discovery opens fake ports,
 * packets and hang-ups arrive under a channel number, and ticks move the waits along; the results
 * come out through observers, the reply dispatch, and each channel's presence and gauge. The
 * fixture shares one engine and one recorder within a test, while the session test builds its own
 * objects to check the order of shutdown.
 */
#include <gtest/gtest.h>

#include <memory>

#include "operations/engine/engine.h"
#include "operations/session.h"
#include "support/engine_access.h"
#include "support/fakes.h"
#include "support/packets.h"

using namespace korvel;
namespace kt = korvel::testing;
using kt::Bytes;
using operations::ChannelOutcome;

namespace {

// Keeps the calls in arrival order, so a test can compare the whole sequence and catch a repeated
// or extra report.
struct Recorder : operations::EngineObserver {
    std::vector<std::pair<int, ChannelOutcome>> settled;
    std::vector<std::pair<int, bool>> finished;
    int idle = 0;
    void channelSettled(int c, ChannelOutcome o) override { settled.emplace_back(c, o); }
    void operationFinished(int c, bool failed) override { finished.emplace_back(c, failed); }
    void allChannelsIdle() override { ++idle; }
};

struct RecordedReply {
    int channel;
    std::uint8_t result;
    Bytes packet;
};

// The engine owns the dispatch, so replies go to a vector of the test's, which must outlive it.
// Each packet is copied because the span doesn't own its bytes.
class RecordingDispatch : public operations::ReplyDispatch {
public:
    explicit RecordingDispatch(std::vector<RecordedReply>& out) : out_(out) {}
    void dispatchReply(int c, std::uint8_t result, std::span<const std::uint8_t> packet) override {
        out_.push_back({c, result, Bytes(packet.begin(), packet.end())});
    }

private:
    std::vector<RecordedReply>& out_;
};

class EngineEvents : public ::testing::Test {
protected:
    kt::FakePorts ports;
    kt::FakePortSource source;
    kt::RecordingSurface surface;
    kt::FixedClock clock;
    operations::Engine engine{ports, source, surface, clock};
    Recorder recorder;
    // Declared last so that it is destroyed first: the subscription ends while the recorder and
    // the engine still exist.
    operations::Engine::Subscription subscription = engine.Observe(recorder);

    // The place of a name in the list becomes its channel, so "A" is 0 and "B" is 1. Ports must be
    // listed and openable before discovery runs, and the preparing call comes before the running
    // one.
    void Discover(std::vector<std::string> names) {
        source.ports = names;
        for (auto& n : names)
            ports.openable[n] = true;
        engine.PrepareStartupDiscovery();
        engine.RunPendingDiscovery();
    }
    void Receive(int c, const Bytes& packet) { engine.onBytesReceived(c, kt::Wire(packet)); }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i)
            engine.tick();
    }
};

const std::string kIdentity = "Korvel200QMT Gang Programmer V1.06,";

} // namespace

TEST_F(EngineEvents, AJunkFrameBeforeTheIdentityDoesNotEndTheWait) {
    Discover({"A"});
    Receive(0, kt::MakePacket(0x55, {1, 2, 3}));
    Ticks(100);
    Receive(0, kt::IdentityReply(kIdentity));
    using P = std::pair<int, ChannelOutcome>;
    EXPECT_EQ(recorder.settled,
              (std::vector<P>{{0, ChannelOutcome::Rejected}, {0, ChannelOutcome::Connected}}));
    EXPECT_EQ(engine.link().devicesFound, 1);
    Ticks(2000);
    EXPECT_EQ(recorder.settled.size(), 2U) << "a connected channel is not reported silent";
}

TEST_F(EngineEvents, ASilentPortIsReportedOnceItsWaitRunsOut) {
    Discover({"A", "B"});
    Receive(1, kt::IdentityReply(kIdentity));
    Ticks(499);
    engine.onBytesReceived(0, Bytes{0xFF}); // noise restarts the wait, as any byte does
    Ticks(999);
    using P = std::pair<int, ChannelOutcome>;
    EXPECT_EQ(recorder.settled, (std::vector<P>{{1, ChannelOutcome::Connected}}));
    // The wait is 1000 ticks from the last byte: 499 pass, the noise starts it again, 999 more
    // leave it open and this one ends it. Without the restart it would have ended 501 ticks after
    // the noise.
    Ticks(1);
    EXPECT_EQ(recorder.settled.back(), (P{0, ChannelOutcome::Silent}));
    Ticks(2000);
    EXPECT_EQ(recorder.settled.size(), 2U);
}

TEST_F(EngineEvents, AHungUpPortIsGone) {
    Discover({"A"});
    engine.onHangup(0);
    ASSERT_EQ(recorder.settled.size(), 1U);
    EXPECT_EQ(recorder.settled[0].second, ChannelOutcome::Gone);
    Ticks(1000);
    EXPECT_EQ(recorder.settled.size(), 1U) << "nothing more is awaited on it";
}

TEST_F(EngineEvents, RepliesReachTheOwnedDispatchWithTheirPacket) {
    std::vector<RecordedReply> replies;
    engine.setReplyDispatch(std::make_unique<RecordingDispatch>(replies));
    operations::EngineTestAccess::Channel(engine, 3).link.connected = true;
    const Bytes data = kt::MakePacket(0x99, Bytes(64, 0xA5));
    Receive(3, data);
    // The first payload byte, 0x41, is what the dispatch gets as the result.
    Receive(3, kt::MakePacket(0x93, {0x41, 0}));
    ASSERT_EQ(replies.size(), 2U);
    EXPECT_EQ(replies[0].channel, 3);
    EXPECT_EQ(replies[0].result, 0) << "a data reply carries no status";
    EXPECT_EQ(replies[0].packet, data);
    EXPECT_EQ(replies[1].result, 0x41);

    engine.setReplyDispatch(nullptr); // back to nobody listening: dropped, no crash
    Receive(3, data);
    EXPECT_EQ(replies.size(), 2U);
}

TEST_F(EngineEvents, AllChannelsIdleWhenTheLastBusyOneFinishes) {
    operations::EngineTestAccess::Channel(engine, 0).operation.busy = true;
    operations::EngineTestAccess::Channel(engine, 5).operation.busy = true;
    engine.FinishOperation(0, false);
    EXPECT_EQ(recorder.idle, 0);
    // Channel 5 is the last busy one, and result 0x31 ends it as failed, hence {5, true} below.
    engine.ReportResult(0x31, 5);
    EXPECT_EQ(recorder.idle, 1);
    using P = std::pair<int, bool>;
    EXPECT_EQ(recorder.finished, (std::vector<P>{{0, false}, {5, true}}));
}

TEST_F(EngineEvents, AnObserverHearsNothingOnceItsSubscriptionEnds) {
    Recorder later;
    {
        // The inner block ends this subscription, so of the two finishes the later observer hears
        // one and the fixture's recorder both.
        auto s = engine.Observe(later);
        engine.FinishOperation(1, false);
    }
    engine.FinishOperation(1, false);
    EXPECT_EQ(later.finished.size(), 1U);
    EXPECT_EQ(recorder.finished.size(), 2U);
}

TEST(Session, ShutdownClosesThePortsBeforeTheLogAndRunsOnce) {
    kt::FakePorts ports;
    kt::FakePortSource source;
    kt::RecordingSurface surface;
    kt::FixedClock clock;
    operations::Session session(ports, source, surface, clock);
    ports.openable["A"] = true;
    ports.open(2, "A");
    std::vector<bool> portOpenWhenLogged;
    // The log samples the port as it is called: a single false entry shows both that the port was
    // already closed and that the second shutdown logged nothing.
    session.setShutdownLog([&] { portOpenWhenLogged.push_back(ports.isOpen(2)); });
    session.Shutdown();
    session.Shutdown();
    EXPECT_EQ(portOpenWhenLogged, std::vector<bool>{false});
    EXPECT_TRUE(session.shutDown());
}

// What each place holds after discovery and a hang-up, and its gauge: greyed
// where no unit is, never where one waits for the next batch.
TEST_F(EngineEvents, EachPlaceSaysWhetherItsUnitIsThereLostOrAbsent) {
    using operations::ChannelPresence;
    Discover({"A", "B", "C"});
    Receive(0, kt::IdentityReply(kIdentity));
    Receive(2, kt::IdentityReply(kIdentity));
    Ticks(2000); // B never answers
    engine.onHangup(2);
    // A answered; B stayed silent past its wait; C answered and then hung up; the fourth channel
    // never had a port.
    const ChannelPresence expected[] = {ChannelPresence::Connected, ChannelPresence::Absent,
                                        ChannelPresence::Lost, ChannelPresence::None};
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(engine.presence(c), expected[c]);
        EXPECT_EQ(engine.gauge(c).enabled, expected[c] == ChannelPresence::Connected);
    }
    // A new discovery starts every place afresh.
    engine.DiscoverUnits();
    EXPECT_EQ(engine.presence(2), ChannelPresence::None);
}
