// Random record files read by the packet player and played to a protocol to the end, on a
// hand-set clock: every played message reaches the protocol whole, and the playback ends with
// exactly one end-of-file error.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "net/connection.h"
#include "net/packetplayer.h"
#include "net/protocol.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

class CountingProtocol : public Protocol
{
public:
    size_t messages = 0;
    size_t bytes = 0;
    int errors = 0;

protected:
    void onConnect() override { }
    void onRecv(const InputMessagePtr& in) override
    {
        ++messages;
        bytes += size_t(in->getUnreadSize());
    }
    void onError(const std::error_code&) override
    {
        ++errors;
        disconnect();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
    auto player = std::make_shared<PacketPlayer>(lines);
    size_t expectedMessages = player->received().size();
    size_t expectedBytes = 0;
    for (const auto& [time, packet] : player->received()) {
        check(packet->size() <= InputMessage::BUFFER_MAXSIZE - 8);
        expectedBytes += packet->size();
    }

    g_clock.freeze(true);
    int64_t now = 0;
    g_clock.setMicros(now);
    auto protocol = std::make_shared<CountingProtocol>();
    protocol->playRecord(player);
    // Each run delivers what is due and waits at most 2^31 - 1 ms for the next.
    for (int step = 0; step < 2000 && protocol->errors == 0; ++step) {
        now += int64_t(1) << 31;
        g_clock.setMicros(now * 1000);
        g_dispatcher.poll();
        Connection::poll();
    }
    if (protocol->errors) {
        check(protocol->errors == 1);
        check(protocol->messages == expectedMessages);
        check(protocol->bytes == expectedBytes);
    }
    protocol->disconnect();
    player->stop();
    g_dispatcher.poll();
    Connection::poll();
    // The clock starts again at 0 for the next input: runs cancelled for a later time would
    // otherwise stay queued for good, and the queue would grow with every input.
    g_dispatcher.shutdown();
    g_dispatcher.init();
    return 0;
}
