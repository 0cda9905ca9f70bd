#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "script/luaobject.h"

namespace asio {
class io_context;
}

class Connection;
struct Deadline;
using ConnectionPtr = std::shared_ptr<Connection>;

// One client TCP connection on the network event loop of the logic task: it resolves, connects,
// reads exact byte counts and writes, all asynchronously, with a 30-second timeout on every
// step (on the network clock), and reports through callbacks.
//
// Nothing runs this event loop but poll(), which the logic task calls once per pass; every
// completion and callback therefore runs on the logic task, and no field needs a lock. Each
// pending operation holds the connection, so it lives until its last operation has ended.
//
// A pass costs as few system calls as it can: at its start the writes of the last pass leave
// and the sockets whose readers wait are read directly (no readiness wait for bytes already
// there); a socket found empty waits for readiness on the loop, and is not read again in the
// pass that emptied it.
//
// Errors are asio's codes; a timeout is asio::error::timed_out, and operation_aborted (a
// cancelled operation) is never reported. An error is reported once, then the connection
// closes, which drops the callbacks.
class Connection : public LuaObject
{
public:
    using ConnectCallback = std::function<void()>;
    using ErrorCallback = std::function<void(const std::error_code&)>;
    // The bytes stay valid during the call only.
    using RecvCallback = std::function<void(const uint8_t* bytes, uint16_t size)>;
    // Receives reads without a callback object made for each (a protocol reads every frame
    // so). Whoever owns a reader closes its connection before the reader goes.
    class Reader
    {
    public:
        // The bytes stay valid during the call only.
        virtual void onRead(const uint8_t* bytes, uint16_t size) = 0;

    protected:
        ~Reader() = default;
    };

    static constexpr int TIMEOUT_SECONDS = 30;

    Connection();
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs every ready handler without waiting, then sends what the handlers wrote; timed into
    // g_stats as "PollConnection". A handler that throws is logged and the poll goes on.
    static void poll();
    // Stops the event loop (poll clears the stop again) and empties the pool of write buffers.
    static void terminate();
    // Runs the work at once when called from inside poll(), otherwise at the next poll.
    static void dispatch(std::function<void()> work);
    static void post(std::function<void()> work);
    // The loop itself. Work for it goes through dispatch and post: a pass runs the loop only
    // while an operation started by this class or the server is in flight or a timeout is due.
    static asio::io_context& ioContext();
    // Socket writes started since the program began (diagnostics, tests).
    static uint64_t socketWrites();

    // Resolves the host (a numeric address is used as it is) and connects to the first address
    // found; callback on success, the error callback otherwise.
    void connect(std::string_view host, uint16_t port, ConnectCallback callback);
    // Sends what is waiting, then shuts the socket down and drops the callbacks; pending
    // operations end silently. Nothing happens on a connection that is idle.
    void close();
    // Queues bytes; every write made before the end of the current poll pass leaves in one
    // socket write, after any write still in flight. Dropped while not connected.
    void write(const uint8_t* bytes, size_t size);
    // Reads exactly size bytes, then calls the callback; the owner is held until then (or until
    // the read is dropped by a close). The read times out TIMEOUT_SECONDS after it started,
    // however many of its bytes have come. Nothing happens while not connected. A read asked for
    // by a receive callback without an owner keeps the owner of the read being delivered.
    void read(uint16_t size, RecvCallback callback, LuaObjectPtr owner = nullptr);
    // The same, handing the bytes to the reader.
    void read(uint16_t size, Reader& reader, LuaObjectPtr owner = nullptr);
    // Whether a receive callback or reader of this connection runs.
    bool isDelivering() const;
    void setErrorCallback(ErrorCallback callback) { m_errorCallback = std::move(callback); }

    bool isConnected() const { return m_connected; }
    bool isConnecting() const { return m_connecting; }
    // g_clock microseconds of the last completed connect or read (construction at first).
    int64_t getActivityTime() const { return m_activityTime; }
    const std::error_code& getError() const { return m_error; }

    // The peer's IPv4 address with its first octet in the lowest byte; 0 (logged) when the
    // peer cannot be read. An IPv6 peer fails as an address-conversion error.
    int getIp();
    static uint32_t ipv4Value(const std::array<uint8_t, 4>& bytes);

    // Tests: answers resolutions without a resolver, so no test sends a DNS query. The hook
    // sees each host that is not a numeric address; no answer lets the real resolver run.
    struct ResolveAnswer
    {
        std::error_code error; // reported as the resolution's error
        std::string address;   // used when there is no error and this is set
        bool never = false;    // the resolution never completes
    };
    using ResolveHook = std::function<std::optional<ResolveAnswer>(std::string_view host)>;
    static void setResolveHook(ResolveHook hook);
    // The hook's answer for the host (none without a hook). The proxy links ask it for every
    // host, numeric ones too, so that tests can also fail the resolution of an address.
    static std::optional<ResolveAnswer> askResolveHook(std::string_view host);

    struct Impl;

private:
    friend class Server;

    void handleError(const std::error_code& error);
    // close without sending what waits.
    void shutdown();
    // Starts the timeout of a step: now + TIMEOUT_SECONDS on the network clock.
    void arm(Deadline Impl::*deadline);
    void watch(Deadline Impl::*deadline);
    void onResolved(const std::error_code& error, const std::string& address, uint16_t port);
    void onConnected(const std::error_code& error);
    // Writes what waits: directly when the socket takes it all, the rest asynchronously.
    void startWrite();
    void onWritten(const std::error_code& error);
    // Lists the connection for the next flush point of a poll pass, where pump() serves it.
    void queueRead();
    // What both reads share, once the receiver is set.
    void startRead(uint16_t size, LuaObjectPtr owner);
    // Hands out the reads whose bytes are in and reads the socket for the rest, until the
    // reader is served or the socket is empty; then waits for it or leaves it to the next pass.
    void pump();
    void waitReadable();
    // The connection as a shared pointer, to hold it in a pending operation.
    ConnectionPtr self() { return static_self_cast<Connection>(); }

    std::unique_ptr<Impl> m_impl;
    ConnectCallback m_connectCallback;
    ErrorCallback m_errorCallback;
    RecvCallback m_recvCallback;
    Reader* m_reader = nullptr; // in place of the callback
    LuaObjectPtr m_recvOwner;
    bool m_connected = false;
    bool m_connecting = false;
    std::error_code m_error;
    int64_t m_activityTime;
};
