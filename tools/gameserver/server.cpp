#include "gameserver/server.h"

#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "gameserver/serversession.h"
#include "net/netclock.h"

namespace gameserver {

namespace {

constexpr uint8_t CLIENT_PING = 0x1D;
constexpr uint8_t CLIENT_PING_ANSWER = 0x1E;
constexpr uint8_t EXTENDED_OPCODE = 0x32;
// Little-endian, from the first four bytes, which the caller must provide: 01 00 00 80 gives
// 0x80000001.
uint32_t readU32(const std::string& bytes)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | uint8_t(bytes[size_t(i)]);
    return value;
}

} // namespace

struct GameServer::Impl
{
    // `frames` is built from options.login, which works because `options` is declared, and so
    // initialized, before it.
    explicit Impl(ServerOptions given) : options(std::move(given)), frames(options.login) { }

    ServerOptions options;
    SessionFrames frames; // the event loop's own
    asio::io_context io;
    // io must be declared before the acceptor, the socket and the timers, since each one is
    // constructed on it.
    asio::ip::tcp::acceptor acceptor{io};
    asio::ip::tcp::socket socket{io};
    NetTimer deadline{io};
    NetTimer stepTimer{io};
    NetTimer keepAliveTimer{io};
    std::thread thread;
    uint16_t port = 0;
    // Atomic because isStopped reads it from other threads without the mutex.
    std::atomic<bool> stopped{false};

    // Guarded by the mutex: what the getters read.
    mutable std::mutex mutex;
    std::vector<std::string> messages;
    std::optional<LoginCheck> loginCheck;
    std::vector<std::string> faults;
    bool done = false;
    int pingAnswers = 0;

    // The event loop's own.
    uint32_t inSequence = 0;
    bool sessionOpen = false;
    bool loggedIn = false;
    bool closing = false;
    // Sent in their order once the login is accepted.
    std::vector<std::string> pending; // commands sent before the login was accepted
    size_t step = 0;
    bool awaiting = false;
    // Each client message can satisfy only one Await, so two Await steps for the same opcode need
    // two such messages.
    size_t awaitFrom = 0; // first message an await may match
    // The frame's little-endian u16 size.
    std::array<char, 2> header{};
    std::string rest;
    std::deque<std::string> writes;
    bool writing = false;

    bool has(Qln::GameFeature feature) const { return options.login.has(feature); }

    void fault(std::string what)
    {
        const std::lock_guard lock(mutex);
        faults.push_back(std::move(what));
    }

    void start()
    {
        // With options.port 0 the system picks the port, and port() reports the one read back
        // after binding.
        const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), options.port);
        acceptor.open(endpoint.protocol());
        // The demo server listens again on its port after each session, while the last
        // session's socket may still be closing.
        acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen();
        port = acceptor.local_endpoint().port();
        // The deadline runs from start, not from the accept. A cancelled wait reports an error and
        // is ignored.
        deadline.expires_after(options.deadline);
        deadline.async_wait([this](const std::error_code& error) {
            if (!error)
                shutdown();
        });
        acceptor.async_accept(socket, [this](const std::error_code& error) { onAccept(error); });
        // io.run on this thread is where every handler and posted command runs.
        thread = std::thread([this] { io.run(); });
    }

    void shutdown()
    {
        // Errors are ignored because any of these may already be closed. io.stop makes run return,
        // so the thread can be joined.
        std::error_code ignored;
        acceptor.close(ignored);
        socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        deadline.cancel();
        stepTimer.cancel();
        keepAliveTimer.cancel();
        sessionOpen = false;
        stopped = true;
        io.stop();
    }

    void onAccept(const std::error_code& error)
    {
        // Also reached when shutdown closes the acceptor before any connection, which ends the
        // server with no session.
        if (error)
            return;
        std::error_code ignored;
        // The acceptor closes at once, so each server serves one session. no_delay sends small
        // bodies without waiting.
        acceptor.close(ignored);
        socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        sessionOpen = true;
        // The challenge is queued before the first read.
        if (has(Qln::FeatureChallenge))
            sendBody(frames.challenge());
        readHeader();
    }

    void readHeader()
    {
        asio::async_read(socket, asio::buffer(header), [this](const std::error_code& error, size_t) {
            if (error) {
                onClosed();
                return;
            }
            const uint16_t size = uint16_t(uint8_t(header[0]) | uint8_t(header[1]) << 8);
            // frameRemainder turns the size into the number of bytes still to read, using the
            // incoming block setting. A remainder of 0 ends the session with a fault.
            const size_t remainder = frameRemainder(size, frames.incoming().blocks);
            if (remainder == 0) {
                fault("empty frame");
                closeSession();
                return;
            }
            rest.assign(remainder, '\0');
            asio::async_read(socket, asio::buffer(rest), [this](const std::error_code& readError, size_t) {
                if (readError) {
                    onClosed();
                    return;
                }
                onFrame();
            });
        });
    }

    void onClosed()
    {
        sessionOpen = false;
        shutdown();
    }

    void onFrame()
    {
        if (frames.incoming().sequenced) {
            // The number sits in the first four bytes with the top bit masked off. A mismatch is
            // only recorded and the counter advances anyway, so after a skipped number every later
            // frame is also reported: with 5 due and 6 received, 6 is due next while 7 arrives.
            const uint32_t number = rest.size() >= 4 ? readU32(rest) & 0x7FFFFFFFu : 0;
            if (number != inSequence)
                fault(fmt::format("sequence number {} where {} was due", number, inSequence));
            ++inSequence;
        }
        std::string error;
        const auto body = decodeFrame(rest, frames.incoming(), error);
        if (!body) {
            fault(error);
            closeSession();
            return;
        }
        onMessage(*body);
        // No new read is queued once closing, so no message is taken after closeSession.
        if (sessionOpen && !closing)
            readHeader();
    }

    void onMessage(const std::string& body)
    {
        {
            // Every body is recorded before it is routed, the login body included.
            const std::lock_guard lock(mutex);
            messages.push_back(body);
        }
        if (!loggedIn) {
            onLogin(body);
            return;
        }
        if (body.empty())
            return;
        const uint8_t opcode = uint8_t(body[0]);
        if (opcode == CLIENT_PING && options.answerPings) {
            // The reply is 0x1E, or 0x1D with FeaturePingOpcodes.
            sendBody(std::string(1, char(has(Qln::FeaturePingOpcodes) ? 0x1E : 0x1D)));
        } else if (opcode == EXTENDED_OPCODE && body.size() >= 2 && body[1] == 2 && has(Qln::FeaturePingExtended) &&
                   options.answerPings) {
            sendBody(std::string("\x32\x02\x00\x00", 4));
        } else if (opcode == CLIENT_PING_ANSWER) {
            const std::lock_guard lock(mutex);
            ++pingAnswers;
        }
        // The hook's replies go out after any built-in reply.
        if (options.onClientMessage)
            for (const std::string& reply : options.onClientMessage(body))
                sendBody(reply);
        // A script parked on an Await is checked again after every message.
        if (awaiting)
            runScript();
    }

    void onLogin(const std::string& body)
    {
        LoginCheck check = checkLogin(body, options.login, options.rsa, options.plainRsaSize);
        const bool ok = check.ok;
        if (!ok)
            fault("login: " + check.error);
        // The key is copied before the check is moved into loginCheck. The check is stored even on
        // failure, so login() reports why.
        const XteaKey key = check.key;
        {
            const std::lock_guard lock(mutex);
            loginCheck = std::move(check);
        }
        if (!ok) {
            closeSession();
            return;
        }
        loggedIn = true;
        // The new framing is set before the pending bodies are framed, so they go out under it.
        frames.acceptLogin(key);
        for (const std::string& body : std::exchange(pending, {}))
            sendBody(body);
        keepAlive();
        runScript();
    }

    // The server's ping every options.keepAlive, from the login to the end of the session.
    void keepAlive()
    {
        // A zero or negative interval turns the keep-alive off.
        if (options.keepAlive.count() <= 0)
            return;
        keepAliveTimer.expires_after(options.keepAlive);
        keepAliveTimer.async_wait([this](const std::error_code& error) {
            // Rescheduling stops once the session ends.
            if (error || !sessionOpen || closing)
                return;
            sendBody(pingBody());
            keepAlive();
        });
    }

    // The server's own ping: 0x1E, or 0x1D with FeaturePingOpcodes (the two swap places).
    std::string pingBody() const { return std::string(1, char(has(Qln::FeaturePingOpcodes) ? 0x1D : 0x1E)); }

    // Plays steps until one has to wait.
    void runScript()
    {
        // Every return below leaves `step` at the step that has to wait. Wait and trickle share
        // stepTimer, which is safe because each returns before anything else arms it.
        awaiting = false;
        const std::vector<Step>& script = options.script;
        while (step < script.size() && !closing) {
            const Step& current = script[step];
            switch (current.kind) {
            case Step::Kind::Send:
                sendBody(current.body);
                ++step;
                break;
            case Step::Kind::Await: {
                const std::lock_guard lock(mutex);
                // The search starts at awaitFrom and skips empty messages.
                size_t at = awaitFrom;
                while (at < messages.size() && (messages[at].empty() || uint8_t(messages[at][0]) != current.opcode))
                    ++at;
                if (at == messages.size()) {
                    awaiting = true;
                    return;
                }
                awaitFrom = at + 1;
                ++step;
                break;
            }
            case Step::Kind::Wait:
                stepTimer.expires_after(current.delay);
                stepTimer.async_wait([this](const std::error_code& error) {
                    // A cancelled timer, as at shutdown, leaves the step where it is.
                    if (error)
                        return;
                    ++step;
                    runScript();
                });
                return;
            case Step::Kind::Close:
                ++step;
                markDone();
                closeSession();
                return;
            case Step::Kind::Raw: {
                // The raw bytes are built from the outgoing frame state and are sent unframed. A
                // nonzero delay sends them one byte at a time.
                const std::string bytes = current.raw(frames.outgoing());
                ++step;
                if (current.delay.count() == 0) {
                    sendRaw(bytes);
                    break;
                }
                trickle(bytes, 0, current.delay);
                return;
            }
            }
        }
        // The last step marks the script done, and the session closes unless holdOpen is set.
        if (step >= script.size() && !closing) {
            markDone();
            if (!options.holdOpen)
                closeSession();
        }
    }

    void markDone()
    {
        const std::lock_guard lock(mutex);
        done = true;
    }

    void sendBody(std::string body)
    {
        if (!sessionOpen || closing)
            return;
        // Bodies are framed as they are queued, so framing order matches send order.
        writes.push_back(frames.frame(std::move(body)));
        writeNext();
    }

    void sendRaw(std::string bytes)
    {
        if (!sessionOpen || closing)
            return;
        writes.push_back(std::move(bytes));
        writeNext();
    }

    // Byte `at` of the bytes now, the next one `every` later; the script goes on after the last.
    void trickle(std::string bytes, size_t at, std::chrono::milliseconds every)
    {
        if (at == bytes.size()) {
            runScript();
            return;
        }
        sendRaw(bytes.substr(at, 1));
        stepTimer.expires_after(every);
        stepTimer.async_wait([this, bytes = std::move(bytes), at, every](const std::error_code& error) mutable {
            if (!error)
                trickle(std::move(bytes), at + 1, every);
        });
    }

    void writeNext()
    {
        // Only one async_write runs at a time. The front string stays in the deque until its write
        // completes, which keeps the buffer alive.
        if (writing)
            return;
        // An empty queue while closing is where the shutdown happens.
        if (writes.empty()) {
            if (closing)
                shutdown();
            return;
        }
        writing = true;
        asio::async_write(socket, asio::buffer(writes.front()), [this](const std::error_code& error, size_t) {
            writing = false;
            writes.pop_front();
            if (error) {
                onClosed();
                return;
            }
            writeNext();
        });
    }

    // Sends what waits, then closes.
    void closeSession()
    {
        // If a write is in flight, writeNext returns here and the shutdown comes after the queue
        // drains.
        closing = true;
        writeNext();
    }

    // A command from another thread.
    void command(std::function<void()> work) { asio::post(io, std::move(work)); }

    void sendCommand(std::string body)
    {
        // Before the login, bodies wait in `pending`, since no framing keys exist yet.
        if (!loggedIn) {
            pending.push_back(std::move(body));
            return;
        }
        sendBody(std::move(body));
    }
};

// The server is listening, and its thread is running, by the time the constructor returns.
GameServer::GameServer(ServerOptions options) : m_impl(std::make_shared<Impl>(std::move(options))) { m_impl->start(); }

GameServer::~GameServer() { stop(); }

uint16_t GameServer::port() const { return m_impl->port; }

void GameServer::stop()
{
    Impl& d = *m_impl;
    // A server already stopped has no joinable thread, so a second stop returns at once.
    if (!d.thread.joinable())
        return;
    // The shutdown runs on the io thread, and capturing d by reference is fine because the join
    // waits for it.
    d.command([&d] { d.shutdown(); });
    d.thread.join();
}

bool GameServer::isStopped() const { return m_impl->stopped; }

void GameServer::send(std::string body)
{
    // The body is moved into the posted command and sent on the io thread.
    m_impl->command([d = m_impl.get(), body = std::move(body)]() mutable { d->sendCommand(std::move(body)); });
}

void GameServer::sendPing() { send(m_impl->pingBody()); }

void GameServer::closeSession()
{
    m_impl->command([d = m_impl.get()] { d->closeSession(); });
}

std::vector<std::string> GameServer::clientMessages() const
{
    const std::lock_guard lock(m_impl->mutex);
    // The getters return copies taken under the mutex.
    return m_impl->messages;
}

std::optional<LoginCheck> GameServer::login() const
{
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->loginCheck;
}

std::vector<std::string> GameServer::errors() const
{
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->faults;
}

bool GameServer::scriptDone() const
{
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->done;
}

int GameServer::pingAnswers() const
{
    const std::lock_guard lock(m_impl->mutex);
    return m_impl->pingAnswers;
}

} // namespace gameserver
