#pragma once

// The asio side of Connection, shared by connection.cpp and server.cpp (which accepts into the
// socket). Private to the network library.

#include <cstdint>
#include <memory>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "net/connection.h"
#include "net/netclock.h"

using WriteBuffer = std::vector<uint8_t>;

// A timer whose expiry handlers know whether they are still the current arming: a handler
// that was already queued when its operation completed must not report a timeout.
struct Deadline
{
    explicit Deadline(asio::io_context& context) : timer(context) {}

    void cancel()
    {
        ++generation;
        timer.cancel();
    }

    NetTimer timer;
    uint64_t generation = 0;
};

struct Connection::Impl
{
    explicit Impl(asio::io_context& context) : readDeadline(context), writeDeadline(context), resolver(context), socket(context) {}

    Deadline readDeadline;  // resolution, connection and each read
    Deadline writeDeadline; // each socket write
    asio::ip::tcp::resolver resolver;
    asio::ip::tcp::socket socket;

    // Counts connects and closes: work queued for an earlier session finds it changed.
    uint64_t session = 0;

    // Bytes written since the last socket write started; from the pool of write buffers.
    std::unique_ptr<WriteBuffer> output;
    bool flushQueued = false; // listed for the flush at the end of the poll pass
    bool writing = false;     // a socket write is in flight

    // Received bytes not handed out yet: [inputBegin, inputEnd) of input.
    std::vector<uint8_t> input;
    size_t inputBegin = 0;
    size_t inputEnd = 0;
    uint16_t readSize = 0;
    bool readPending = false;  // a read() waits for its bytes
    bool receiving = false;    // a socket read is in flight
    bool delivering = false;   // the receive callback runs

    void resetInput()
    {
        inputBegin = inputEnd = 0;
        readPending = false;
    }
};

namespace net {
// The event loop that Connection::poll runs.
asio::io_context& connectionContext();
} // namespace net
