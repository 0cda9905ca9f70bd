/*
 * Checks Connection end to end against a RawPeer on the loopback: writes batched per poll pass and
 * kept in order, reads of exact counts, resolve failures through the resolve hook, one timeout per
 * step on the network clock, close and reconnect, address packing, activity time, throwing
 * handlers, the lifetime of read owners and of the connection, and work sent from other threads.
 * Each test wraps its connection in a Probe that records every callback, drives the shared loop
 * with Connection::poll, pollUntil and settle, and moves time with advanceClock. The resolve hook
 * is process-wide state; the timeout test clears it with nullptr after each case.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/error.hpp>
#include <asio/ip/address_v4.hpp>

#include "core/clock.h"
#include "fixtures/net/rawpeer.h"
#include "net/connection.h"
#include "net/netclock.h"
#include "nettest.h"
#include "script/luaobject.h"
#include "support/logcheck.h"

using fixtures::RawPeer;
using namespace nettest;
using namespace std::chrono_literals;

namespace {

// A connection with every callback counted.
struct Probe
{
    // A test may swap in a fresh connection; the destructor then closes only the new one.
    ConnectionPtr connection = std::make_shared<Connection>();
    int connects = 0;
    // Every error in the order delivered; each failing case expects exactly one.
    std::vector<std::error_code> errors;
    // Bytes delivered to reads made through read(), joined; reads issued straight on the
    // connection do not add to it.
    std::string received;

    Probe()
    {
        connection->setErrorCallback([this](const std::error_code& error) { errors.push_back(error); });
    }
    // The callbacks point here.
    ~Probe() { connection->close(); }
    void connect(const std::string& host, uint16_t port)
    {
        connection->connect(host, port, [this] { ++connects; });
    }
    // True only when the connect callback ran once; an error first, or pollUntil giving up, gives
    // false.
    bool connectTo(const RawPeer& peer)
    {
        connect("127.0.0.1", peer.port());
        return pollUntil([&] { return connects == 1 || !errors.empty(); }) && connects == 1;
    }
    void read(uint16_t size)
    {
        connection->read(size, [this](const uint8_t* bytes, uint16_t count) { received += bytesOf(bytes, count); });
    }
    void write(const std::string& bytes)
    {
        connection->write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
};

class ConnectionThreaded : public NetTest
{ };

} // namespace

TEST_F(ConnectionThreaded, WritesOfOnePassLeaveInOneSocketWriteInOrder)
{
    RawPeer peer;
    Probe probe;
    ASSERT_TRUE(probe.connectTo(peer));
    const uint64_t before = Connection::socketWrites();
    probe.write("one,");
    probe.write("two,");
    probe.write("three");
    Connection::poll();
    // The three writes, 4 + 4 + 5 = 13 bytes, must leave as one socket write, counted by the
    // static socketWrites counter.
    EXPECT_EQ(Connection::socketWrites() - before, 1u);
    ASSERT_TRUE(peer.waitReceived(13));
    EXPECT_EQ(peer.received(), "one,two,three");
}

TEST_F(ConnectionThreaded, AWriteBeforeTheConnectionIsUpIsDroppedForGood)
{
    RawPeer peer;
    Probe probe;
    probe.connect("127.0.0.1", peer.port());
    // Written while only connecting; the peer must end with exactly "late|", so this write is
    // neither sent nor kept for when the connection is up.
    probe.write("early");
    ASSERT_TRUE(pollUntil([&] { return probe.connects == 1; }));
    probe.write("late");
    // Whatever the loop had to send has left once it settled: a mark written after it comes last.
    settle();
    probe.write("|");
    ASSERT_TRUE(pollUntil([&] { return peer.received().ends_with("|"); }));
    EXPECT_EQ(peer.received(), "late|");
}

TEST_F(ConnectionThreaded, WritesMadeWhileOneIsInFlightFollowItWithoutInterleaving)
{
    RawPeer peer;
    Probe probe;
    ASSERT_TRUE(probe.connectTo(peer));
    // Large enough that the first write is still in flight when the next passes write.
    std::string expected;
    for (int i = 0; i < 6; ++i) {
        // Sizes are 1 << (16 + i % 4): 64, 128, 256, 512, 64 and 128 KiB, letters a to f, 1152 KiB
        // in all; a poll after each write lets one leave before the next is written.
        const std::string chunk(size_t(1) << (16 + i % 4), char('a' + i));
        probe.write(chunk);
        expected += chunk;
        Connection::poll();
    }
    ASSERT_TRUE(pollUntil([&] { return peer.received().size() >= expected.size(); }, 20s));
    // EXPECT_TRUE on == rather than EXPECT_EQ, so a failure does not print both megabyte strings.
    EXPECT_TRUE(peer.received() == expected);
}

TEST_F(ConnectionThreaded, ReadsDeliverExactCountsWhateverTheSplit)
{
    RawPeer peer;
    Probe probe;
    ASSERT_TRUE(probe.connectTo(peer));
    // "abcdef" arrives one byte at a time, "ghijkl" in one piece; reads of 3 must still cut them
    // into four pieces of three.
    peer.sendBytewise("abcdef").send("ghijkl");
    std::vector<std::string> pieces;
    // A std::function so the read callback can call it again to chain the next read; the chain
    // stops after the fourth piece.
    std::function<void()> next = [&] {
        probe.connection->read(3, [&](const uint8_t* bytes, uint16_t count) {
            pieces.push_back(bytesOf(bytes, count));
            if (pieces.size() < 4)
                next();
        });
    };
    next();
    ASSERT_TRUE(pollUntil([&] { return pieces.size() == 4; }));
    EXPECT_EQ(pieces, (std::vector<std::string>{"abc", "def", "ghi", "jkl"}));
    EXPECT_TRUE(probe.errors.empty());
}

TEST_F(ConnectionThreaded, AHostThatDoesNotResolveGivesOneErrorAndNoConnect)
{
    Connection::setResolveHook([](std::string_view host) -> std::optional<Connection::ResolveAnswer> {
        if (host == "no-such-host.invalid")
            return Connection::ResolveAnswer{asio::error::host_not_found};
        return std::nullopt;
    });
    Probe probe;
    probe.connect("no-such-host.invalid", 7171);
    // Resolving runs on the loop, so right after connect the connection already counts as
    // connecting.
    EXPECT_TRUE(probe.connection->isConnecting());
    ASSERT_TRUE(pollUntil([&] { return !probe.errors.empty(); }));
    settle();
    ASSERT_EQ(probe.errors.size(), 1u);
    EXPECT_EQ(probe.errors[0], asio::error::host_not_found);
    EXPECT_EQ(probe.connects, 0);
    EXPECT_FALSE(probe.connection->isConnected());
    EXPECT_FALSE(probe.connection->isConnecting());
    EXPECT_EQ(probe.connection->getError(), asio::error::host_not_found);
}

TEST_F(ConnectionThreaded, EachStepTimesOutOnceOnTheNetworkClock)
{
    struct Case
    {
        const char* step;
        RawPeer::Options peer;
        int connects; // the step comes after the connection
        std::function<void(Probe&, const RawPeer&)> start;
    };
    // Each case stalls one step: the hook's answer for resolve, a peer that does not accept, a
    // read of 2 the peer never answers, and a 64 MiB write to a peer that does not read.
    const Case cases[] = {
        {"resolve",
         {},
         0,
         [](Probe& probe, const RawPeer&) {
             Connection::setResolveHook([](std::string_view) { return Connection::ResolveAnswer{{}, {}, true}; });
             probe.connect("slow-resolver.invalid", 7171);
         }},
        {"connect",
         {.accepting = false},
         0,
         [](Probe& probe, const RawPeer& peer) { probe.connect("127.0.0.1", peer.port()); }},
        {"read",
         {},
         1,
         [](Probe& probe, const RawPeer& peer) {
             // ASSERT_TRUE inside a lambda returning void only leaves the lambda; a failed connect
             // is recorded and the case still runs on.
             ASSERT_TRUE(probe.connectTo(peer));
             probe.read(2);
         }},
        {"write",
         {.reading = false},
         1,
         [](Probe& probe, const RawPeer& peer) {
             ASSERT_TRUE(probe.connectTo(peer));
             // More than the socket buffers of both ends hold.
             probe.write(std::string(size_t(64) << 20, 'w'));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        RawPeer peer(c.peer);
        Probe probe;
        // The clock stands still: the step's timeout is due 30 s from here.
        c.start(probe, peer);
        settle();
        // With 30 s due, 29 s must pass without an error, the 30th brings one, and 60 s more must
        // not add a second.
        advanceClock(std::chrono::seconds(Connection::TIMEOUT_SECONDS) - 1s);
        EXPECT_TRUE(probe.errors.empty()) << "a step timed out before its time";
        advanceClock(1s);
        ASSERT_TRUE(pollUntil([&] { return !probe.errors.empty(); }));
        advanceClock(60s);
        ASSERT_EQ(probe.errors.size(), 1u);
        EXPECT_EQ(probe.errors[0], asio::error::timed_out);
        EXPECT_EQ(probe.connects, c.connects);
        EXPECT_FALSE(probe.connection->isConnected());
        EXPECT_FALSE(probe.connection->isConnecting());
        Connection::setResolveHook(nullptr);
    }
}

TEST_F(ConnectionThreaded, AReadInTimeCancelsItsTimeout)
{
    RawPeer peer;
    Probe probe;
    ASSERT_TRUE(probe.connectTo(peer));
    probe.read(2);
    peer.send("ok");
    ASSERT_TRUE(pollUntil([&] { return probe.received == "ok"; }));
    // Once the read is served its timeout must not fire, even after twice the timeout.
    advanceClock(std::chrono::seconds(Connection::TIMEOUT_SECONDS) * 2);
    EXPECT_TRUE(probe.errors.empty());
    EXPECT_TRUE(probe.connection->isConnected());
}

// A peer that sends a byte a second would hold a timeout that starts again at each byte
// for ever: the read's time runs from its start, also for a read that a callback asks for.
TEST_F(ConnectionThreaded, AReadTimesOutFromItsStartHoweverItsBytesTrickle)
{
    struct Case
    {
        const char* name;
        std::function<void(Probe&)> read;
    };
    const Case cases[] = {
        {"a read", [](Probe& probe) { probe.read(64); }},
        {"a read asked for by the callback of the first byte's",
         [](Probe& probe) { probe.connection->read(1, [&probe](const uint8_t*, uint16_t) { probe.read(64); }); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer;
        Probe probe;
        ASSERT_TRUE(probe.connectTo(peer));
        c.read(probe);
        int seconds = 0;
        // One byte per simulated second, up to three timeouts' worth; the error must come within
        // TIMEOUT_SECONDS + 2 rounds, e.g. 32 for 30, and the 64-byte read never fills, so
        // received stays empty.
        for (; probe.errors.empty() && seconds < 3 * Connection::TIMEOUT_SECONDS; ++seconds) {
            peer.send("x");
            ASSERT_TRUE(peer.waitIdle());
            // The byte is read before the clock moves on.
            settle();
            advanceClock(1s);
        }
        ASSERT_EQ(probe.errors.size(), 1u);
        EXPECT_EQ(probe.errors[0], asio::error::timed_out);
        EXPECT_LE(seconds, Connection::TIMEOUT_SECONDS + 2);
        EXPECT_EQ(probe.received, "");
        EXPECT_FALSE(probe.connection->isConnected());
    }
}

TEST_F(ConnectionThreaded, ThePeerClosingIsOneErrorThenSilence)
{
    RawPeer peer;
    Probe probe;
    ASSERT_TRUE(probe.connectTo(peer));
    probe.read(4);
    // Two of the four bytes asked for, then the peer cuts: the read never completes, so one eof
    // error and no bytes; the later write must not add a second error.
    peer.send("ab").cut();
    ASSERT_TRUE(pollUntil([&] { return !probe.errors.empty(); }));
    probe.write("after");
    settle();
    ASSERT_EQ(probe.errors.size(), 1u);
    EXPECT_EQ(probe.errors[0], asio::error::eof);
    EXPECT_EQ(probe.received, "");
    EXPECT_FALSE(probe.connection->isConnected());
}

TEST_F(ConnectionThreaded, CloseIsIdempotentAndSilent)
{
    Probe idle;
    idle.connection->close();
    idle.connection->close();
    EXPECT_FALSE(idle.connection->isConnected());

    RawPeer peer;
    Probe probe;
    ASSERT_TRUE(probe.connectTo(peer));
    // A pending read and an unsent write, then two closes; even 60 s later no timeout error may
    // follow.
    probe.read(10);
    probe.write("bye");
    probe.connection->close();
    probe.connection->close();
    settle();
    advanceClock(60s);
    EXPECT_TRUE(probe.errors.empty());
    EXPECT_EQ(probe.received, "");
    // What was written before the close still left.
    EXPECT_TRUE(pollUntil([&] { return peer.received().size() >= 3; }));
    EXPECT_EQ(peer.received(), "bye");

    // Closed while connecting: the connect never completes.
    Probe connecting;
    // Closed before the connect completes: neither callback may run.
    connecting.connect("127.0.0.1", peer.port());
    connecting.connection->close();
    settle();
    EXPECT_EQ(connecting.connects, 0);
    EXPECT_TRUE(connecting.errors.empty());
}

TEST_F(ConnectionThreaded, AClosedConnectionConnectsAgain)
{
    RawPeer peer;
    Probe probe;
    ASSERT_TRUE(probe.connectTo(peer));
    probe.connection->close();
    probe.connection->setErrorCallback([&](const std::error_code& error) { probe.errors.push_back(error); });
    probe.connects = 0;
    ASSERT_TRUE(probe.connectTo(peer));
    // waitAccepted(2) means the peer took a second connection; received(1) holds what that one
    // got.
    ASSERT_TRUE(peer.waitAccepted(2));
    probe.write("again");
    ASSERT_TRUE(pollUntil([&] { return peer.received(1).size() >= 5; }));
    EXPECT_EQ(peer.received(1), "again");
}

TEST_F(ConnectionThreaded, GetIpGivesTheFirstOctetInTheLowestByte)
{
    RawPeer peer;
    Probe probe;
    EXPECT_EQ(probe.connection->getIp(), 0);
    EXPECT_TRUE(logged(Fw::LogError, "Getting remote ip"));
    ASSERT_TRUE(probe.connectTo(peer));
    EXPECT_EQ(probe.connection->getIp(), 16777343);

    const std::pair<const char*, uint32_t> addresses[] = {
        {"1.2.3.4", 67305985u}, {"192.168.0.1", 0x0100A8C0u}, {"127.0.0.1", 16777343u}, {"0.0.0.255", 0xFF000000u}};
    for (const auto& [text, value] : addresses)
        EXPECT_EQ(Connection::ipv4Value(asio::ip::make_address_v4(text).to_bytes()), value) << text;
}

TEST_F(ConnectionThreaded, ActivityTimeMovesWithConnectsAndReads)
{
    RawPeer peer;
    Probe probe;
    // The frozen clock makes the stamps exact: the connect at 1 s gives 1'000'000 µs and the read
    // served at 2 s gives 2'000'000; the clock is unfrozen at the end.
    g_clock.freeze(true);
    g_clock.setMicros(1'000'000);
    ASSERT_TRUE(probe.connectTo(peer));
    EXPECT_EQ(probe.connection->getActivityTime(), 1'000'000);
    g_clock.setMicros(2'000'000);
    probe.read(1);
    peer.send("x");
    ASSERT_TRUE(pollUntil([&] { return probe.received == "x"; }));
    EXPECT_EQ(probe.connection->getActivityTime(), 2'000'000);
    g_clock.freeze(false);
}

TEST_F(ConnectionThreaded, PollOutlivesAHandlerThatThrows)
{
    bool later = false;
    Connection::post([] { throw std::runtime_error("a handler gave up"); });
    Connection::post([&] { later = true; });
    // The throwing handler is logged with its message, and the same poll still runs the handler
    // posted after it.
    Connection::poll();
    EXPECT_TRUE(later);
    EXPECT_TRUE(logged(Fw::LogError, "a handler gave up"));
}

TEST_F(ConnectionThreaded, AReadAskedForByACallbackKeepsTheOwnerOfTheDelivery)
{
    RawPeer peer;
    Probe probe;
    ASSERT_TRUE(probe.connectTo(peer));
    auto owner = std::make_shared<LuaObject>();
    const std::weak_ptr<LuaObject> watched = owner;
    std::vector<std::string> pieces;
    // owner goes only to the first read; the read its callback asks for gets none, yet must keep
    // the owner alive until served and then release it.
    probe.connection->read(
        2,
        [&](const uint8_t* bytes, uint16_t count) {
            pieces.push_back(bytesOf(bytes, count));
            probe.connection->read(3,
                                   [&](const uint8_t* more, uint16_t size) { pieces.push_back(bytesOf(more, size)); });
        },
        owner);
    owner.reset();
    peer.send("ab");
    ASSERT_TRUE(pollUntil([&] { return pieces.size() == 1; }));
    settle();
    EXPECT_FALSE(watched.expired()) << "the read waiting for its bytes lost the owner";
    peer.send("cde");
    ASSERT_TRUE(pollUntil([&] { return pieces.size() == 2; }));
    EXPECT_EQ(pieces, (std::vector<std::string>{"ab", "cde"}));
    EXPECT_TRUE(watched.expired()) << "the owner outlived the last read";
}

TEST_F(ConnectionThreaded, AClosedConnectionIsReleasedAtTheNextPass)
{
    // What the connection was waiting for when it closed.
    const char* const cases[] = {"bytes on the socket", "only the timeout of a read served"};
    for (const char* waiting : cases) {
        SCOPED_TRACE(waiting);
        RawPeer peer;
        Probe probe;
        ASSERT_TRUE(probe.connectTo(peer));
        // Compares pointers: waiting is itself an element of cases.
        if (waiting == cases[0]) {
            probe.read(4);
            settle();
        } else {
            // The served read leaves only its timeout for the connection to wait on.
            probe.read(1);
            peer.send("x");
            ASSERT_TRUE(pollUntil([&] { return probe.received == "x"; }));
        }
        const std::weak_ptr<Connection> watched = probe.connection;
        probe.connection->close();
        // The Probe's pointer moves to a fresh connection, so the only holders left are the
        // handlers of the closed one's ended waits.
        probe.connection = std::make_shared<Connection>();
        // The ended waits complete at once; their handlers hold the connection until they ran.
        Connection::poll();
        EXPECT_TRUE(watched.expired());
    }
}

TEST_F(ConnectionThreaded, WorkFromAnotherThreadRunsAtTheNextPass)
{
    using Send = void (*)(std::function<void()>);
    const std::pair<const char*, Send> ways[] = {{"post", &Connection::post}, {"dispatch", &Connection::dispatch}};
    for (const auto& [name, send] : ways) {
        SCOPED_TRACE(name);
        bool ran = false;
        // The thread is joined before poll, so the work stays queued until the pass on this
        // thread.
        std::thread([&, send = send] { send([&] { ran = true; }); }).join();
        Connection::poll();
        EXPECT_TRUE(ran);
    }
}
