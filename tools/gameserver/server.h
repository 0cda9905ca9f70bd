#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gameserver/serverframing.h"
#include "gameserver/serverlogin.h"
#include "protocol/clientopcodes.h"

namespace gameserver {

// One step of the server's script, played once the login has been accepted.
struct Step
{
    enum class Kind
    {
        Send,  // a message body to the client
        Await, // wait for a client message with this opcode (received since the last await)
        Wait,  // wait this long on the network clock
        Close, // close the session; the server stops
        Raw,   // bytes on the wire as they are, framed or not: what a broken server sends
    };
    // Makes the raw bytes from the framing of the session's messages to the client.
    using RawBytes = std::function<std::string(const FrameFlags& flags)>;

    Kind kind = Kind::Send;
    std::string body;
    uint8_t opcode = 0;
    // Wait: the pause; Raw: the pause after each byte, 0 for one write of them all.
    std::chrono::milliseconds delay{0};
    RawBytes raw;

    static Step send(std::string body) { return {Kind::Send, std::move(body)}; }
    static Step await(uint8_t opcode) { return {Kind::Await, {}, opcode}; }
    static Step await(ClientOpcode opcode) { return await(static_cast<uint8_t>(opcode)); }
    static Step wait(std::chrono::milliseconds delay) { return {Kind::Wait, {}, 0, delay}; }
    static Step close() { return {Kind::Close}; }
    static Step rawBytes(RawBytes make) { return {Kind::Raw, {}, 0, {}, std::move(make)}; }
    // One byte at a time, `every` apart on the network clock.
    static Step trickle(RawBytes make, std::chrono::milliseconds every)
    {
        return {Kind::Raw, {}, 0, every, std::move(make)};
    }
};

struct ServerOptions
{
    // The port to listen on; 0 takes a free one.
    uint16_t port = 0;
    // Versions, features and the expected login fields.
    LoginSetup login;
    // The key pair that opens the login's RSA block (FeatureLoginEncryption); not owned.
    const RsaKeyPair* rsa = nullptr;
    // The RSA block's size without FeatureLoginEncryption: the size of the key the client was
    // given.
    size_t plainRsaSize = 128;
    std::vector<Step> script;
    // When the script has played its last step without closing: stop (close the session),
    // or hold the session open for commands until the deadline.
    bool holdOpen = false;
    // The server stops by itself this long after it started, on the network clock.
    std::chrono::milliseconds deadline{20000};
    // Answers the client's pings (0x1D, and extended opcode 2 with FeaturePingExtended).
    bool answerPings = true;
    // Once the login is accepted, the server's own ping this often on the network clock, for as
    // long as the session lasts; 0 for none. A client gives each read of a frame a time limit,
    // so a session with nothing else to say must still say this.
    std::chrono::milliseconds keepAlive{0};
    // A world's hook: every client message after the login, on the server thread; the bodies
    // it returns are sent at once, in order.
    std::function<std::vector<std::string>(const std::string& body)> onClientMessage;
};

// The loopback game server of the tests, the benchmarks and the demo: it listens on
// 127.0.0.1 on a free port (or the one given), on its own thread and event loop, and serves one client session.
// It frames with its own code, checks the login packet byte for byte (opening the RSA block
// with OpenSSL and taking the XTEA key from it), switches to XTEA and sequence numbers as the
// features say, answers pings, plays its script and records every client message.
//
// The commands and the getters may be called from any thread.
class GameServer
{
public:
    explicit GameServer(ServerOptions options);
    // stop().
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    uint16_t port() const;
    // Closes the session and the listener and joins the thread.
    void stop();
    bool isStopped() const;

    // --- commands -------------------------------------------------------------------------
    // A message body to the client now (after the login, or the challenge before it).
    void send(std::string body);
    // The server's own ping: 0x1E, or 0x1D with FeaturePingOpcodes.
    void sendPing();
    // Closes the client's connection; the server stops.
    void closeSession();

    // --- records --------------------------------------------------------------------------
    // Every client message body in order, the login (as the client built it, RSA block
    // opened) first.
    std::vector<std::string> clientMessages() const;
    // The result of the login check, once a login arrived.
    std::optional<LoginCheck> login() const;
    // Faults of the client's framing or order seen so far, one line each.
    std::vector<std::string> errors() const;
    // Whether the script has played to its end.
    bool scriptDone() const;
    // Answers to the server's pings (client message 0x1E).
    int pingAnswers() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

} // namespace gameserver
