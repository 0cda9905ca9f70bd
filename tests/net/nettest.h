#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/logger.h"
#include "net/clientversion.h"
#include "net/connection.h"
#include "net/netclock.h"
#include "net/outputmessage.h"
#include "net/protocol.h"

namespace nettest {

// Polls the network event loop until the condition holds; false when it still does not after
// the time given (loopback traffic and clock advances are seen within milliseconds).
inline bool pollUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        Connection::poll();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Polls for a while so that anything that is going to arrive has arrived.
inline void pollFor(std::chrono::milliseconds time)
{
    pollUntil([] { return false; }, time);
}

// Moves the network clock on and polls until the connections' loop has compared its timers
// with the new time, so that everything queued on it before, and every timer that came due,
// has run.
inline void advanceClock(NetClock::duration by)
{
    const uint64_t advance = NetClock::advance(by);
    ASSERT_TRUE(pollUntil([&] { return NetClock::settled(Connection::ioContext(), advance); }))
        << "the connections' loop did not look at its timers";
    Connection::poll();
}

// Polls until the connections' loop has run everything queued on it so far.
inline void settle() { advanceClock(NetClock::duration::zero()); }

inline std::string bytesOf(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A frame with the checksum on, below client version 1405.
inline std::string checksumFrame(const std::string& body)
{
    const auto checksum = uint32_t(adler32(1, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    std::string frame;
    for (const uint32_t value : {uint32_t(4 + body.size()), checksum & 0xFFFF, checksum >> 16})
        frame += {char(value & 0xFF), char((value >> 8) & 0xFF)};
    return frame + body;
}

inline OutputMessagePtr message(const std::string& body)
{
    auto out = std::make_shared<OutputMessage>();
    out->setBuffer(body);
    return out;
}

// A protocol that records its events instead of raising script fields.
class RecordingProtocol : public Protocol
{
public:
    int connects = 0;
    std::vector<std::string> bodies;
    std::vector<std::error_code> errors;
    // Read the next frame after each one.
    bool keepReading = true;

protected:
    void onConnect() override { ++connects; }
    void onRecv(const InputMessagePtr& in) override
    {
        const std::string_view whole = in->getBuffer();
        bodies.emplace_back(whole.substr(size_t(in->getReadPos() - in->getHeaderPos())));
        if (keepReading)
            recv();
    }
    void onError(const std::error_code& error) override
    {
        errors.push_back(error);
        disconnect();
    }
};

// Every network test starts below client version 1405 with an empty log and the network clock
// frozen, and leaves the event loop drained.
class NetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        net::setClientVersion(0);
        g_logger.clearHistory();
        NetClock::freeze(true);
    }
    void TearDown() override
    {
        // A protocol with a read pending is held by it until it disconnects.
        for (const ProtocolPtr& protocol : m_tracked)
            protocol->disconnect();
        m_tracked.clear();
        Connection::setResolveHook(nullptr);
        settle();
        NetClock::freeze(false);
        net::setClientVersion(0);
    }

    // Disconnects the protocol when the test ends.
    template<typename P> std::shared_ptr<P> track(std::shared_ptr<P> protocol)
    {
        m_tracked.push_back(protocol);
        return protocol;
    }

private:
    std::vector<ProtocolPtr> m_tracked;
};

} // namespace nettest
