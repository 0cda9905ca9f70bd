// Relay frames from outside: random byte streams into a proxy link's reader, and random
// sequences of data and close frames (numbers near the session's next one, acknowledgements,
// game-message lengths that fit or run past the frame) through the reader into a live session.
// The first byte picks the mode:
//   bit 0 clear: the bytes after it are the stream, which reaches the reader in pieces of the
//                size bits 2-4 pick; with bit 1 set, every frame that is not a ping is
//                addressed to the session, so the fuzzer reaches it;
//   bit 0 set:   the bytes after it are operations of 6 bytes each (below), each built into a
//                well-formed frame.
// Whatever the session delivers must come exactly once and in order: every game message of the
// operations carries its own packet number.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "core/stdext/bytes.h"
#include "net/proxy.h"
#include "net/proxysession.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void put(std::vector<uint8_t>& out, uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One operation: kind (bits 0-1: data, data with a length that runs past the frame, close,
// a message sent by the client), the packet number as an offset from the next one due minus 8
// (uint16), the acknowledgement (uint16), the extra length of the game message (uint8).
void appendOperation(std::vector<uint8_t>& stream, const uint8_t* op, uint32_t session, uint32_t nextIn,
                     ProxySession& target)
{
    const int kind = op[0] & 3;
    const uint32_t number = nextIn - 8 + (uint32_t(op[1]) | uint32_t(op[2]) << 8);
    const uint32_t ack = uint32_t(op[3]) | uint32_t(op[4]) << 8;
    const size_t extra = op[5];
    if (kind == 3) {
        target.send(std::make_shared<proxyframe::Bytes>(extra + 1, op[5]));
        return;
    }
    if (kind == 2) {
        const auto close = proxyframe::make(session, proxyframe::CLOSE, 0);
        stream.insert(stream.end(), close->begin(), close->end());
        return;
    }
    // The game message: its length, the packet number, then filler.
    std::vector<uint8_t> message;
    const size_t length = 4 + extra;
    put(message, static_cast<uint32_t>(kind == 1 ? length + 1 + (op[0] >> 2) : length), 2);
    put(message, number, 4);
    message.resize(2 + length, op[0]);
    const auto frame = proxyframe::make(session, number, ack, message.data(), message.size());
    stream.insert(stream.end(), frame->begin(), frame->end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    asio::io_context context;
    auto keep = asio::make_work_guard(context);

    uint32_t expected = 1;
    bool ended = false;
    auto session = std::make_shared<ProxySession>(
        context, 7171,
        [&](proxyframe::Shared payload) {
            check(payload && payload->size() >= 2);
            check(payload->size() == size_t(stdext::loadLE<uint16_t>(payload->data())) + 2);
            if (mode & 1) {
                check(payload->size() >= 6);
                check(stdext::loadLE<uint32_t>(payload->data() + 2) == expected);
            }
            ++expected;
        },
        [&](std::error_code) {
            check(!ended);
            ended = true;
        });
    session->start(1);
    context.poll();
    auto proxy = std::make_shared<Proxy>(context, "127.0.0.1", 1, 0);

    std::vector<uint8_t> stream;
    if (mode & 1) {
        for (size_t at = 1; at + 6 <= size; at += 6) {
            stream.clear();
            appendOperation(stream, data + at, session->id(), expected, *session);
            // A frame that ends the link leaves the reader to start afresh, as after a reconnect.
            proxy->receiveForTest(stream);
            context.poll();
        }
    } else {
        stream.assign(data + 1, data + size);
        // Frames not pings go to the session when asked (the ids are the clock's otherwise).
        for (size_t at = 0; (mode & 2) && stream.size() - at >= 6;) {
            const size_t length = size_t(stream[at]) | size_t(stream[at + 1]) << 8;
            if (stream[at + 2] | stream[at + 3] | stream[at + 4] | stream[at + 5]) {
                const uint32_t id = session->id();
                for (int i = 0; i < 4; ++i)
                    stream[at + 2 + i] = static_cast<uint8_t>(id >> (8 * i));
            }
            at += 2 + length;
            if (at > stream.size())
                break;
        }
        static constexpr size_t PIECES[] = {SIZE_MAX, 1, 2, 3, 5, 13, 100, 4096};
        const size_t piece = PIECES[(mode >> 2) & 7];
        for (size_t at = 0; at < stream.size(); at += piece)
            if (!proxy->receiveForTest(std::span(stream).subspan(at, std::min(piece, stream.size() - at))))
                break;
    }
    session->terminate(ProxySession::endOfFile());
    context.poll();
    check(ended);
    return 0;
}
