#include "net/connection.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>

#include "core/clock.h"
#include "core/logger.h"
#include "core/stats.h"
#include "core/stdext/bytes.h"
#include "core/stdext/exception.h"
#include "net/connectionimpl.h"

namespace {

constexpr auto TIMEOUT = std::chrono::seconds(Connection::TIMEOUT_SECONDS);
// Received bytes are read ahead in pieces of this size, so several small frames cost one
// socket read.
constexpr size_t INPUT_CHUNK = 64 * 1024;
// Socket reads of one connection at one flush point: a peer that sends without pause cannot
// hold the logic task.
constexpr int MAX_READS_PER_PUMP = 16;

// Emptied write buffers, kept with their capacity for the next writes.
std::vector<std::unique_ptr<WriteBuffer>> g_writeBufferPool;
// Connections with bytes to send at the end of the poll pass.
std::vector<ConnectionPtr> g_pendingFlush;
// Connections whose reader waits for bytes, served at the pass's flush points.
std::vector<ConnectionPtr> g_pendingReads;
// Counts poll passes (the drained mark of a socket compares with it).
uint64_t g_pass = 1;
Connection::ResolveHook g_resolveHook;
uint64_t g_socketWrites = 0;
// Operations of the event loop in flight (net::PendingOperation). Other threads post work too;
// a pass that misses their count the moment it is raised sees it at the next pass.
std::atomic<uint64_t> g_pendingOperations{0};

bool isAborted(const std::error_code& error) { return error == asio::error::operation_aborted; }

} // namespace

net::PendingOperation::PendingOperation() { g_pendingOperations.fetch_add(1, std::memory_order_relaxed); }

net::PendingOperation::~PendingOperation()
{
    if (m_live)
        g_pendingOperations.fetch_sub(1, std::memory_order_relaxed);
}

net::TimerDueTimes& net::timerDueTimes()
{
    static TimerDueTimes times;
    return times;
}

namespace {

// Whether the event loop may have a handler to run: an operation is in flight, a timer wait
// is due, or the clock moved and the loop is to look at its timers again. Otherwise its
// reactor could report nothing, and the pass saves asking it.
bool loopHasWork()
{
    if (g_pendingOperations.load(std::memory_order_relaxed) > 0 || NetClock::wakePending(net::connectionContext()))
        return true;
    const net::TimerDueTimes& times = net::timerDueTimes();
    return !times.empty() && *times.begin() <= NetClock::now();
}

} // namespace

asio::io_context& net::connectionContext()
{
    // Never destroyed: connections held by other static objects may close after it would be.
    static asio::io_context* const context = new asio::io_context;
    return *context;
}

Connection::Connection()
    : m_impl(std::make_unique<Impl>(net::connectionContext())), m_activityTime(g_clock.micros()) { }

Connection::~Connection()
{
    // Nothing can wait to be written here: a connection with bytes to send is held by the
    // list of the pass's writes.
    if (m_connected || m_connecting)
        shutdown();
}

asio::io_context& Connection::ioContext() { return net::connectionContext(); }

uint64_t Connection::socketWrites() { return g_socketWrites; }

void Connection::poll()
{
    Stats::ScopedTimer timer(Stats::KIND_LOGIC_POLL, "PollConnection");
    // The flush point: what was written leaves, then the waiting readers read what is in.
    auto flush = [] {
        // Each list is swapped with one kept for the purpose, so neither loses its capacity.
        static std::vector<ConnectionPtr> pending;
        pending.swap(g_pendingFlush);
        for (const ConnectionPtr& connection : pending) {
            connection->m_impl->flushQueued = false;
            if (connection->m_connected && !connection->m_impl->writing)
                connection->startWrite();
        }
        pending.clear();
        static std::vector<ConnectionPtr> reading;
        reading.swap(g_pendingReads);
        for (size_t i = 0; i < reading.size(); ++i) {
            reading[i]->m_impl->readQueued = false;
            try {
                reading[i]->pump();
            } catch (const std::exception& e) {
                g_logger.error("a network handler failed: {}", e.what());
            }
        }
        reading.clear();
    };
    auto& context = net::connectionContext();
    ++g_pass;
    flush();
    if (loopHasWork()) {
        context.restart();
        for (;;) {
            try {
                context.poll();
                break;
            } catch (const std::exception& e) {
                g_logger.error("a network handler failed: {}", e.what());
            }
        }
    }
    flush();
}

void Connection::terminate()
{
    net::connectionContext().stop();
    for (const ConnectionPtr& connection : g_pendingFlush)
        connection->m_impl->flushQueued = false;
    for (const ConnectionPtr& connection : g_pendingReads)
        connection->m_impl->readQueued = false;
    g_pendingFlush.clear();
    g_pendingReads.clear();
    g_writeBufferPool.clear();
}

void Connection::dispatch(std::function<void()> work)
{
    auto& context = net::connectionContext();
    if (context.get_executor().running_in_this_thread())
        work();
    else
        post(std::move(work));
}

void Connection::post(std::function<void()> work)
{
    asio::post(net::connectionContext(), [operation = net::PendingOperation(), work = std::move(work)] { work(); });
}

void Connection::setResolveHook(ResolveHook hook) { g_resolveHook = std::move(hook); }

std::optional<Connection::ResolveAnswer> Connection::askResolveHook(std::string_view host)
{
    if (!g_resolveHook)
        return std::nullopt;
    return g_resolveHook(host);
}

void Connection::handleError(const std::error_code& error)
{
    if (isAborted(error))
        return;
    m_error = error;
    // A copy: the callback may close this connection, which drops the stored one.
    if (const ErrorCallback callback = m_errorCallback)
        callback(error);
    if (m_connected || m_connecting)
        close();
}

void Connection::arm(Deadline Impl::*which)
{
    Deadline& deadline = m_impl.get()->*which;
    deadline.due = NetClock::now() + TIMEOUT;
    if (!deadline.waiting)
        watch(which);
}

void Connection::watch(Deadline Impl::*which)
{
    Deadline& deadline = m_impl.get()->*which;
    deadline.waiting = true;
    deadline.timer.expires_at(deadline.due);
    deadline.entry = net::timerDueTimes().insert(deadline.due);
    deadline.timer.async_wait([self = self(), which](const std::error_code& error) {
        Deadline& deadline = self->m_impl.get()->*which;
        deadline.waiting = false;
        net::timerDueTimes().erase(deadline.entry);
        deadline.cancelled.reset();
        if (deadline.due == Deadline::DISARMED)
            return;
        // Cancelled by a close but armed again since, or armed for later: wait on.
        if (isAborted(error) || deadline.due > NetClock::now()) {
            self->watch(which);
            return;
        }
        deadline.disarm();
        self->handleError(asio::error::timed_out);
    });
}

void Connection::connect(std::string_view host, uint16_t port, ConnectCallback callback)
{
    Impl& impl = *m_impl;
    if (impl.socket.is_open()) {
        std::error_code ignored;
        impl.socket.close(ignored);
    }
    m_connected = false;
    m_connecting = true;
    m_error = {};
    m_connectCallback = std::move(callback);
    ++impl.session;
    impl.resetInput();
    impl.receiving = false;
    impl.writing = false;
    impl.nonBlocking = false;
    impl.drainedPass = 0;

    // Numeric addresses and the test hook's answers complete as a resolution would: later,
    // on the event loop, unless the connection was closed or connected anew meanwhile.
    auto resolvedLater = [this, port](std::error_code error, std::string address) {
        post([self = self(), session = m_impl->session, port, error, address = std::move(address)] {
            if (session == self->m_impl->session)
                self->onResolved(error, address, port);
        });
    };
    std::error_code notNumeric;
    const std::string hostText(host);
    asio::ip::make_address(hostText, notNumeric);
    std::optional<ResolveAnswer> answer;
    if (notNumeric && g_resolveHook)
        answer = g_resolveHook(host);
    if (!notNumeric) {
        resolvedLater({}, hostText);
    } else if (answer) {
        if (answer->error)
            resolvedLater(answer->error, {});
        else if (!answer->never)
            resolvedLater({}, answer->address);
    } else {
        impl.resolver.async_resolve(
            hostText, std::to_string(port), asio::ip::tcp::resolver::address_configured,
            [self = self(), session = impl.session, port, operation = net::PendingOperation()](
                const std::error_code& error, const asio::ip::tcp::resolver::results_type& results) {
                if (session != self->m_impl->session)
                    return;
                if (!error && results.empty())
                    self->onResolved(asio::error::host_not_found, {}, port);
                else
                    self->onResolved(error, error ? std::string() : results.begin()->endpoint().address().to_string(),
                                     port);
            });
    }
    arm(&Impl::readDeadline);
}

void Connection::onResolved(const std::error_code& error, const std::string& address, uint16_t port)
{
    m_impl->readDeadline.disarm();
    if (isAborted(error))
        return;
    if (error) {
        handleError(error);
        return;
    }
    std::error_code invalid;
    const asio::ip::address ip = asio::ip::make_address(address, invalid);
    if (invalid) {
        handleError(invalid);
        return;
    }
    // Only the first address is tried.
    m_impl->socket.async_connect(
        asio::ip::tcp::endpoint(ip, port),
        [self = self(), session = m_impl->session, operation = net::PendingOperation()](const std::error_code& error) {
            if (session == self->m_impl->session)
                self->onConnected(error);
        });
    arm(&Impl::readDeadline);
}

void Connection::onConnected(const std::error_code& error)
{
    m_impl->readDeadline.disarm();
    m_activityTime = g_clock.micros();
    if (isAborted(error))
        return;
    if (error) {
        handleError(error);
    } else {
        m_connected = true;
        std::error_code noDelay;
        m_impl->socket.set_option(asio::ip::tcp::no_delay(true), noDelay);
        if (noDelay)
            g_logger.debug("TCP_NODELAY could not be set: {}", noDelay.message());
        if (const ConnectCallback callback = m_connectCallback)
            callback();
    }
    m_connecting = false;
}

void Connection::close()
{
    Impl& impl = *m_impl;
    if (m_connected) {
        // What this pass wrote still leaves, unless an error ended the connection.
        if (!m_error && impl.output && !impl.output->empty() && !impl.writing)
            startWrite();
    } else if (!m_connecting) {
        return;
    }
    shutdown();
}

void Connection::shutdown()
{
    Impl& impl = *m_impl;
    m_connected = false;
    m_connecting = false;
    m_connectCallback = nullptr;
    m_errorCallback = nullptr;
    m_recvCallback = nullptr;
    m_reader = nullptr;
    m_recvOwner.reset();
    ++impl.session;
    impl.resetInput();
    impl.resolver.cancel();
    impl.readDeadline.stop();
    impl.writeDeadline.stop();
    if (impl.socket.is_open()) {
        std::error_code ignored;
        impl.socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        impl.socket.close(ignored);
    }
}

void Connection::write(const uint8_t* bytes, size_t size)
{
    if (!m_connected || size == 0)
        return;
    Impl& impl = *m_impl;
    if (!impl.output) {
        if (g_writeBufferPool.empty()) {
            impl.output = std::make_unique<WriteBuffer>();
        } else {
            impl.output = std::move(g_writeBufferPool.back());
            g_writeBufferPool.pop_back();
        }
    }
    impl.output->insert(impl.output->end(), bytes, bytes + size);
    if (!impl.flushQueued) {
        impl.flushQueued = true;
        g_pendingFlush.push_back(self());
    }
}

namespace {

// Puts the socket in non-blocking mode for the direct reads and writes, once per connection.
bool makeNonBlocking(asio::ip::tcp::socket& socket, bool& done, std::error_code& error)
{
    if (!done) {
        socket.non_blocking(true, error);
        done = !error;
    }
    return done;
}

} // namespace

void Connection::startWrite()
{
    Impl& impl = *m_impl;
    if (!impl.output || impl.output->empty())
        return;
    ++g_socketWrites;
    // A direct write first: a socket with room takes it all without a wait on the loop.
    std::error_code error;
    size_t written = 0;
    if (makeNonBlocking(impl.socket, impl.nonBlocking, error))
        written = impl.socket.write_some(asio::buffer(*impl.output), error);
    if (error && error != asio::error::would_block && error != asio::error::try_again) {
        // Reported from the loop, as a write's completion would be: never inside close().
        post([self = self(), session = impl.session, error] {
            if (session == self->m_impl->session && self->m_connected)
                self->handleError(error);
        });
        impl.output->clear();
        return;
    }
    if (written == impl.output->size()) {
        impl.output->clear();
        return;
    }
    // The rest: the buffer travels with the write and comes back to the pool when it completes.
    std::shared_ptr<WriteBuffer> buffer(impl.output.release());
    impl.writing = true;
    asio::async_write(impl.socket, asio::buffer(*buffer) + written,
                      [self = self(), session = impl.session, buffer,
                       operation = net::PendingOperation()](const std::error_code& error, size_t) {
                          if (session != self->m_impl->session)
                              return;
                          self->m_impl->writeDeadline.disarm();
                          self->m_impl->writing = false;
                          if (isAborted(error))
                              return;
                          buffer->clear();
                          g_writeBufferPool.push_back(std::make_unique<WriteBuffer>(std::move(*buffer)));
                          self->onWritten(error);
                      });
    arm(&Impl::writeDeadline);
}

void Connection::onWritten(const std::error_code& error)
{
    if (!m_connected)
        return;
    if (error) {
        handleError(error);
        return;
    }
    // Bytes written while this write was in flight leave now, in order.
    startWrite();
}

void Connection::read(uint16_t size, RecvCallback callback, LuaObjectPtr owner)
{
    if (!m_connected)
        return;
    m_recvCallback = std::move(callback);
    m_reader = nullptr;
    startRead(size, std::move(owner));
}

void Connection::read(uint16_t size, Reader& reader, LuaObjectPtr owner)
{
    if (!m_connected)
        return;
    if (m_recvCallback)
        m_recvCallback = nullptr;
    m_reader = &reader;
    startRead(size, std::move(owner));
}

bool Connection::isDelivering() const { return m_impl->delivering; }

void Connection::startRead(uint16_t size, LuaObjectPtr owner)
{
    Impl& impl = *m_impl;
    m_recvOwner = std::move(owner);
    impl.readSize = size;
    impl.readPending = true;
    // A read asked for by the receive callback goes on once the callback has returned.
    if (impl.delivering)
        return;
    // Bytes read ahead are handed out without waiting, so without a timeout.
    if (impl.inputEnd - impl.inputBegin < size)
        arm(&Impl::readDeadline);
    // Served at the pass's next flush point: the callback never runs inside read().
    queueRead();
}

void Connection::queueRead()
{
    Impl& impl = *m_impl;
    if (impl.readQueued)
        return;
    impl.readQueued = true;
    g_pendingReads.push_back(self());
}

void Connection::pump()
{
    Impl& impl = *m_impl;
    const uint64_t session = impl.session;
    // The owner of the read being delivered; a read that its callback asks for without an
    // owner keeps it, also past this pump when it waits for bytes.
    struct Held
    {
        Connection& connection;
        uint64_t session;
        LuaObjectPtr owner;
        ~Held()
        {
            if (owner && session == connection.m_impl->session && connection.m_impl->readPending &&
                !connection.m_recvOwner)
                connection.m_recvOwner = std::move(owner);
        }
    } held{*this, session, nullptr};
    for (int reads = 0;; ++reads) {
        // Reads asked for by the callback are served here while their bytes are already in.
        while (impl.readPending && impl.inputEnd - impl.inputBegin >= impl.readSize) {
            impl.readDeadline.disarm();
            m_activityTime = g_clock.micros();
            impl.readPending = false;
            if (!m_connected)
                return;
            Reader* const reader = std::exchange(m_reader, nullptr);
            RecvCallback callback;
            if (!reader && m_recvCallback) {
                callback = std::move(m_recvCallback);
                m_recvCallback = nullptr;
            }
            if (m_recvOwner)
                held.owner = std::move(m_recvOwner);
            const uint16_t size = impl.readSize;
            if (reader || callback) {
                // Cleared also when the callback throws, so later reads are not lost.
                struct Delivering
                {
                    bool& flag;
                    ~Delivering() { flag = false; }
                } delivering{impl.delivering};
                impl.delivering = true;
                if (reader)
                    reader->onRead(impl.input.data() + impl.inputBegin, size);
                else
                    callback(impl.input.data() + impl.inputBegin, size);
            }
            if (session != impl.session)
                return; // closed, or connected anew, by the callback
            impl.inputBegin += size;
            if (impl.inputBegin == impl.inputEnd)
                impl.inputBegin = impl.inputEnd = 0;
        }
        if (!impl.readPending || !m_connected || impl.receiving)
            return;
        // Each read has its time from its start: the bytes of a partial read do not win more,
        // or a peer sending a byte now and then would hold the connection for ever. A read
        // asked for by the callback starts here.
        if (!impl.readDeadline.armed())
            arm(&Impl::readDeadline);
        // Emptied in this pass, or read enough for now: the next flush point reads on.
        if (impl.drainedPass == g_pass || reads == MAX_READS_PER_PUMP) {
            queueRead();
            return;
        }
        // Room for the whole read after the unread bytes: move them to the front, or grow.
        if (impl.input.size() - impl.inputBegin < impl.readSize || impl.inputEnd == impl.input.size()) {
            std::copy(impl.input.begin() + ptrdiff_t(impl.inputBegin), impl.input.begin() + ptrdiff_t(impl.inputEnd),
                      impl.input.begin());
            impl.inputEnd -= impl.inputBegin;
            impl.inputBegin = 0;
        }
        if (impl.input.size() < std::max<size_t>(impl.readSize, INPUT_CHUNK))
            impl.input.resize(std::max<size_t>(impl.readSize, INPUT_CHUNK));
        const size_t room = impl.input.size() - impl.inputEnd;
        std::error_code error;
        size_t received = 0;
        if (makeNonBlocking(impl.socket, impl.nonBlocking, error))
            received = impl.socket.read_some(asio::buffer(impl.input.data() + impl.inputEnd, room), error);
        if (error == asio::error::would_block || error == asio::error::try_again) {
            impl.drainedPass = g_pass;
            waitReadable();
            return;
        }
        if (error) {
            impl.readDeadline.disarm();
            m_activityTime = g_clock.micros();
            handleError(error);
            return;
        }
        impl.inputEnd += received;
        if (received < room)
            impl.drainedPass = g_pass;
    }
}

void Connection::waitReadable()
{
    Impl& impl = *m_impl;
    impl.receiving = true;
    impl.socket.async_wait(
        asio::ip::tcp::socket::wait_read,
        [self = self(), session = impl.session, operation = net::PendingOperation()](const std::error_code& error) {
            Impl& impl = *self->m_impl;
            if (session != impl.session)
                return;
            impl.receiving = false;
            if (isAborted(error))
                return;
            if (error) {
                impl.readDeadline.disarm();
                self->m_activityTime = g_clock.micros();
                if (self->m_connected)
                    self->handleError(error);
                return;
            }
            // Readable now, whatever the pass.
            impl.drainedPass = 0;
            self->pump();
        });
}

int Connection::getIp()
{
    std::error_code error;
    const asio::ip::tcp::endpoint endpoint = m_impl->socket.remote_endpoint(error);
    if (error) {
        g_logger.error("Getting remote ip");
        return 0;
    }
    if (!endpoint.address().is_v4())
        throw stdext::exception("bad address cast: {} is not an IPv4 address", endpoint.address().to_string());
    return static_cast<int>(ipv4Value(endpoint.address().to_v4().to_bytes()));
}

uint32_t Connection::ipv4Value(const std::array<uint8_t, 4>& bytes) { return stdext::loadLE<uint32_t>(bytes.data()); }
