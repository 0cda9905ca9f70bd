#pragma once

// The asio side of Connection, shared by connection.cpp and server.cpp (which accepts into the
// socket). Private to the network library.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "net/connection.h"
#include "net/netclock.h"

using WriteBuffer = std::vector<uint8_t>;

namespace net {

// Rides in the completion handler of every socket operation, resolution and posted work of the
// connections' event loop, from its start until the handler is gone: while one lives, a poll
// pass runs the loop. Move-only, as the handlers that carry it.
class PendingOperation
{
public:
    PendingOperation();
    PendingOperation(PendingOperation&& other) noexcept : m_live(other.m_live) { other.m_live = false; }
    PendingOperation& operator=(PendingOperation&&) = delete;
    ~PendingOperation();

private:
    bool m_live = true;
};

// Due times of the timer waits in flight, earliest first: a timer completes through the loop
// once its due time has come.
using TimerDueTimes = std::multiset<NetClock::time_point>;
TimerDueTimes& timerDueTimes();

} // namespace net

// A timeout that is armed and disarmed by moving its due time alone. The timer underneath
// waits for the due time it saw when it started; when it fires, a due time still ahead makes
// it wait again, a disarmed one ends the wait. So arming for each read costs no timer
// operation, and a handler queued before its step completed cannot report a timeout.
struct Deadline
{
    static constexpr NetClock::time_point DISARMED = NetClock::time_point::max();

    explicit Deadline(asio::io_context& context) : timer(context) { }

    void disarm() { due = DISARMED; }
    bool armed() const { return due != DISARMED; }
    // Disarms and ends the wait (closing).
    void stop()
    {
        due = DISARMED;
        // The cancelled wait completes through the loop before its due time: a pending operation.
        if (waiting && !cancelled)
            cancelled.emplace();
        timer.cancel();
    }

    NetTimer timer;
    NetClock::time_point due = DISARMED;
    bool waiting = false; // the timer has a wait pending
    // While waiting: the wait's entry among the due times.
    net::TimerDueTimes::iterator entry;
    // Set while the completion of a cancelled wait is on its way.
    std::optional<net::PendingOperation> cancelled;
};

struct Connection::Impl
{
    explicit Impl(asio::io_context& context)
        : readDeadline(context), writeDeadline(context), resolver(context), socket(context)
    { }

    Deadline readDeadline;  // resolution, connection and each read
    Deadline writeDeadline; // each socket write
    asio::ip::tcp::resolver resolver;
    asio::ip::tcp::socket socket;

    // Counts connects and closes: work queued for an earlier session finds it changed.
    uint64_t session = 0;

    // Bytes written since the last socket write started; from the pool of write buffers.
    std::unique_ptr<WriteBuffer> output;
    bool flushQueued = false; // listed for the flush at the end of the poll pass
    bool writing = false;     // an asynchronous socket write is in flight
    bool nonBlocking = false; // the socket is in non-blocking mode for the direct reads and writes

    // Received bytes not handed out yet: [inputBegin, inputEnd) of input.
    std::vector<uint8_t> input;
    size_t inputBegin = 0;
    size_t inputEnd = 0;
    uint16_t readSize = 0;
    bool readPending = false; // a read() waits for its bytes
    bool receiving = false;   // a wait for the socket to become readable is in flight
    bool delivering = false;  // the receive callback runs
    bool readQueued = false;  // listed to be served at the next flush point of a poll pass
    // The poll pass in which a socket read last found the socket empty: it is not read again
    // before the next pass, whose start reads what arrived meanwhile.
    uint64_t drainedPass = 0;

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
