#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "net/connection.h"
#include "net/inputmessage.h"
#include "net/outputmessage.h"
#include "net/packetplayer.h"
#include "net/packetrecorder.h"
#include "script/luaobject.h"

class Protocol;
using ProtocolPtr = std::shared_ptr<Protocol>;

// Frames of the game protocol over a transport: a TCP connection, a session over the relay
// proxies of g_proxy, or a packet player in playback. Sending puts the header fields in front of the message in place: below client
// version 1405
//   u16 size | [u32 checksum or sequence number] | [u16 inner length | body | zero padding]
// with the bracketed XTEA part encrypted, and from 1405
//   u16 block count | [u32 checksum or sequence number] | u8 padding count | body | padding
// with everything after the checksum field encrypted when XTEA is on. Receiving checks,
// decrypts and inflates one frame per recv() and hands its body to onRecv; a frame it refuses
// (a bad size, checksum, encryption or compression) ends the transport with a net::FrameError,
// reported through onError like a transport error.
//
// Every operation runs on the logic task; transport completions arrive through
// Connection::poll (the relay's frames and errors are dispatched there from the proxy thread).
// The client version is read at each operation.
class Protocol : public LuaObject, private Connection::Reader
{
public:
    Protocol();
    ~Protocol() override;

    // The hosts "proxy" and "0.0.0.0", and "127.0.0.1" while g_proxy has proxies, open a relay
    // session to the port instead of a TCP connection; onConnect then runs at once.
    void connect(std::string_view host, uint16_t port);
    void disconnect();
    bool isConnected();
    bool isConnecting();
    // The relay session carrying the protocol, 0 when it never used one; kept after disconnect.
    uint32_t getProxySessionId() const { return m_proxySessionId; }

    const ConnectionPtr& getConnection() const { return m_connection; }
    // Takes over a connection (one a Server accepted, say): its errors come to onError.
    void setConnection(const ConnectionPtr& connection);

    void setXteaKey(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3) { m_xteaKey = {k0, k1, k2, k3}; }
    std::vector<uint32_t> getXteaKey() const { return {m_xteaKey.begin(), m_xteaKey.end()}; }
    // Four words from OpenSSL's random generator.
    void generateXteaKey();
    void enableChecksum() { m_checksumEnabled = true; }
    void enabledSequencedPackets() { m_sequencedPackets = true; }
    void enableXteaEncryption() { m_xteaEncryptionEnabled = true; }

    // Frames and sends the message, then resets it. In playback nothing is sent: a message
    // starting with 0x14 (logout) ends the playback.
    virtual void send(const OutputMessagePtr& outputMessage);
    // Reads one frame; the protocol (or its script) calls it again after each onRecv. Over the
    // relay it does nothing: the session delivers every frame by itself.
    virtual void recv();

    // Playback: connected from here until the player runs out of messages.
    void playRecord(const PacketPlayerPtr& player);
    bool isPlayingRecord() const { return m_player != nullptr; }
    void setRecorder(const PacketRecorderPtr& recorder) { m_recorder = recorder; }

    // The receive path without a socket (fuzzing, benchmarks): reads the frame at the start
    // of the bytes as recv() would, and returns how many bytes it took, 0 when the frame was
    // refused or is incomplete. onRecv runs for an accepted frame.
    size_t receiveFrame(std::span<const uint8_t> bytes);
    // A played message: a body that onRecv gets as it is, without checks or decryption.
    void onPlayerPacket(const std::vector<uint8_t>& body);
    // A whole frame the relay delivered (its size field first), read as recv() reads one.
    void onProxyFrame(const std::vector<uint8_t>& frame);

    const InputMessagePtr& getInputMessage() const { return m_inputMessage; }

protected:
    // Raise the script fields "onConnect", "onRecv" (with the message) and "onError" (with
    // the error's text and value, then disconnect); the game protocol replaces them.
    virtual void onConnect();
    virtual void onRecv(const InputMessagePtr& inputMessage);
    virtual void onError(const std::error_code& error);
    // Runs when a frame is complete, before it leaves.
    virtual void onSend() { }

private:
    ProtocolPtr self() { return static_self_cast<Protocol>(); }
    // Sends the connection's errors to onError while the protocol lives.
    void watchErrors(Connection& connection);
    // Positions the input message for a frame's header.
    void prepareInput();
    // The header's size field read; the bytes of the frame that follow, 0 when refused.
    uint32_t takeHeader(const uint8_t* bytes);
    // Whether a frame body of this many bytes fits the input buffer and holds its fixed fields.
    bool bodyFits(size_t size) const;
    void connectProxy(uint16_t port);
    // Ends the relay session or closes the connection, whichever carries the protocol.
    void closeTransport();
    // The owner a read of the connection gets: none while the connection delivers, whose
    // delivery holds an owner already.
    LuaObjectPtr readOwner();
    // The connection's reads: a frame's size field, then its body.
    void onRead(const uint8_t* bytes, uint16_t size) override;
    void onRecvBody(const uint8_t* bytes, uint16_t size);
    // Checks, decrypts and inflates the frame body, then raises onRecv; the reason (logged)
    // when the frame is refused.
    std::error_code parseBody(const uint8_t* bytes, uint16_t size);
    // A refused frame: the stream is out of step, so the transport ends with the error.
    void refuseFrame(const std::error_code& error);
    bool decryptInput();
    bool inflateInput();
    // The player's and a relay's error path.
    void onRelayedError(const std::error_code& error);

    bool m_disconnected = false;
    bool m_readingBody = false; // the connection's read under way is a frame's body
    uint32_t m_proxySessionId = 0;
    // Counts the transports opened, so a replaced relay session's late frames and errors are
    // told apart from the current one's.
    uint32_t m_transport = 0;
    std::array<uint32_t, 4> m_xteaKey{};
    uint32_t m_packetNumber = 0;
    PacketPlayerPtr m_player;
    PacketRecorderPtr m_recorder;
    bool m_checksumEnabled = false;
    bool m_sequencedPackets = false;
    bool m_xteaEncryptionEnabled = false;
    ConnectionPtr m_connection;
    InputMessagePtr m_inputMessage;
    struct Inflater;
    std::unique_ptr<Inflater> m_inflater;
};
