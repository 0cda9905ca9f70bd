#include "net/protocol.h"

#include <algorithm>
#include <random>
#include <string>

#include <asio/error.hpp>
#include <openssl/rand.h>
#include <zlib.h>

#include "core/logger.h"
#include "net/clientversion.h"
#include "net/frameerror.h"
#include "net/proxymanager.h"
#include "net/xtea.h"
#include "script/luavaluecasts.h"

namespace {

// Inflated messages land here first (logic task only).
constexpr size_t INFLATE_ROOM = 65536;
std::vector<uint8_t>& inflateScratch()
{
    static std::vector<uint8_t> scratch(INFLATE_ROOM);
    return scratch;
}

// The most padding a block frame needs after its count byte and body.
constexpr int MAX_PADDING = 7;

bool blockLayout() { return net::clientVersion() >= net::BLOCK_FRAME_VERSION; }

uint32_t adler(const uint8_t* bytes, size_t size)
{
    return static_cast<uint32_t>(adler32(1, bytes, static_cast<uInt>(size)));
}

// Header bytes as upper-case hex pairs, each followed by a space.
std::string hexPairs(const uint8_t* bytes, size_t size)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
        text += ' ';
    }
    return text;
}

const std::error_code& endOfFile()
{
    static const std::error_code eof = asio::error::make_error_code(asio::error::misc_errors::eof);
    return eof;
}

// Hosts that open a relay session instead of a TCP connection.
bool relayHost(std::string_view host)
{
    return host == "proxy" || host == "0.0.0.0" || (host == "127.0.0.1" && g_proxy.isActive());
}

// Holds the protocol for the relay session's callbacks, which the proxy thread keeps and drops.
// A protocol is a script object and may only end on the logic task, so the last reference goes
// back to the network event loop.
struct RelayHold
{
    explicit RelayHold(ProtocolPtr held) : protocol(std::move(held)) { }
    ~RelayHold()
    {
        Connection::post([last = std::move(protocol)] {});
    }
    RelayHold(const RelayHold&) = delete;
    RelayHold& operator=(const RelayHold&) = delete;
    ProtocolPtr protocol;
};

} // namespace

struct Protocol::Inflater
{
    Inflater() { ready = inflateInit2(&stream, -15) == Z_OK; }
    ~Inflater()
    {
        if (ready)
            inflateEnd(&stream);
    }
    z_stream stream{};
    bool ready = false;
};

Protocol::Protocol() : m_inputMessage(std::make_shared<InputMessage>()), m_inflater(std::make_unique<Inflater>()) { }

Protocol::~Protocol() { disconnect(); }

void Protocol::connect(std::string_view host, uint16_t port)
{
    if (relayHost(host)) {
        connectProxy(port);
        return;
    }
    // The callbacks hold the protocol weakly: a protocol that is dropped while it connects
    // goes away, and its connection with it.
    const std::weak_ptr<Protocol> weak = self();
    // A transport replaced here would otherwise stay open with nobody reading it.
    closeTransport();
    ++m_transport;
    m_proxySessionId = 0;
    m_connection = std::make_shared<Connection>();
    watchErrors(*m_connection);
    // A protocol disconnected before keeps that state: it raises no onConnect.
    m_connection->connect(host, port, [weak] {
        const auto protocol = weak.lock();
        if (protocol && !protocol->m_disconnected)
            protocol->onConnect();
    });
}

void Protocol::connectProxy(uint16_t port)
{
    closeTransport();
    const uint32_t transport = ++m_transport;
    m_disconnected = false;
    // The session's frames and its end reach the protocol on the network event loop; those of
    // a session this protocol has since replaced are dropped there.
    const auto hold = std::make_shared<RelayHold>(self());
    m_proxySessionId = g_proxy.addSession(
        port,
        [hold, transport](const ProxyManager::Packet& frame) {
            Connection::dispatch([protocol = hold->protocol, transport, frame] {
                if (protocol->m_transport == transport)
                    protocol->onProxyFrame(*frame);
            });
        },
        [hold, transport](const std::error_code& error) {
            Connection::dispatch([protocol = hold->protocol, transport, error] {
                if (protocol->m_transport == transport)
                    protocol->onRelayedError(error);
            });
        });
    onConnect();
}

void Protocol::closeTransport()
{
    if (m_proxySessionId)
        g_proxy.removeSession(m_proxySessionId);
    if (m_connection) {
        m_connection->close();
        m_connection.reset();
    }
}

void Protocol::watchErrors(Connection& connection)
{
    connection.setErrorCallback([weak = std::weak_ptr<Protocol>(self())](const std::error_code& error) {
        if (const auto protocol = weak.lock())
            protocol->onError(error);
    });
}

void Protocol::setConnection(const ConnectionPtr& connection)
{
    m_connection = connection;
    if (m_connection)
        watchErrors(*m_connection);
}

void Protocol::disconnect()
{
    m_disconnected = true;
    if (m_player)
        m_player->stop();
    closeTransport();
}

bool Protocol::isConnected()
{
    if (m_proxySessionId)
        return !m_disconnected;
    return m_connection && m_connection->isConnected();
}

bool Protocol::isConnecting() { return !m_proxySessionId && m_connection && m_connection->isConnecting(); }

void Protocol::generateXteaKey()
{
    if (RAND_bytes(reinterpret_cast<unsigned char*>(m_xteaKey.data()), int(sizeof(m_xteaKey))) == 1)
        return;
    std::random_device device;
    for (uint32_t& word : m_xteaKey)
        word = device();
}

void Protocol::send(const OutputMessagePtr& outputMessage)
{
    if (!outputMessage)
        return;
    OutputMessage& message = *outputMessage;
    if (m_player) {
        const std::span<uint8_t> body = message.message();
        if (!body.empty() && body[0] == 0x14)
            m_player->finish(endOfFile());
        return;
    }
    if (m_recorder)
        m_recorder->addOutputPacket(message);

    const bool blocks = blockLayout();
    if (blocks) {
        const uint8_t padding = static_cast<uint8_t>(7 - message.getMessageSize() % 8);
        message.addPaddingBytes(padding, 0);
        message.prependU8(padding);
    }
    if (m_xteaEncryptionEnabled) {
        if (!blocks)
            message.prependU16(message.getMessageSize());
        if (const int rest = message.getMessageSize() % 8)
            message.addPaddingBytes(8 - rest, 0);
        const std::span<uint8_t> encrypted = message.message();
        xtea::encrypt(encrypted.data(), encrypted.size(), m_xteaKey);
    }
    if (m_sequencedPackets) {
        message.prependU32(m_packetNumber++);
    } else if (m_checksumEnabled) {
        const std::span<uint8_t> checked = message.message();
        message.prependU32(adler(checked.data(), checked.size()));
    }
    if (blocks)
        message.prependU16(static_cast<uint16_t>((message.getMessageSize() - 4) / 8));
    else
        message.prependU16(message.getMessageSize());

    onSend();

    const std::span<uint8_t> frame = message.message();
    if (m_proxySessionId)
        g_proxy.send(m_proxySessionId, std::make_shared<std::vector<uint8_t>>(frame.begin(), frame.end()));
    else if (m_connection)
        m_connection->write(frame.data(), frame.size());
    message.reset();
}

void Protocol::prepareInput()
{
    InputMessage& in = *m_inputMessage;
    in.reset();
    // The fixed header fields end where the body starts, at the header room's end.
    int header = 2;
    if (m_checksumEnabled || m_sequencedPackets)
        header += 4;
    if (blockLayout())
        header += 1;
    else if (m_xteaEncryptionEnabled)
        header += 2;
    const auto position = static_cast<uint16_t>(in.getMaxHeaderSize() - header);
    in.setHeaderPos(position);
    in.setReadPos(position);
}

void Protocol::recv()
{
    if (m_proxySessionId)
        return;
    prepareInput();
    // The reads hold the protocol while they wait (the owner argument); one asked for while
    // the connection delivers to the protocol keeps the owner of that delivery.
    m_readingBody = false;
    if (m_connection)
        m_connection->read(2, *this, readOwner());
}

LuaObjectPtr Protocol::readOwner() { return m_connection->isDelivering() ? nullptr : asLuaObject(); }

void Protocol::onRead(const uint8_t* bytes, uint16_t size)
{
    if (m_readingBody) {
        m_readingBody = false;
        onRecvBody(bytes, size);
        return;
    }
    const uint32_t remaining = takeHeader(bytes);
    if (!remaining) {
        refuseFrame(net::FrameError::InvalidSize);
        return;
    }
    if (m_connection) {
        m_readingBody = true;
        m_connection->read(static_cast<uint16_t>(remaining), *this, readOwner());
    }
}

uint32_t Protocol::takeHeader(const uint8_t* bytes)
{
    InputMessage& in = *m_inputMessage;
    in.fillBuffer(bytes, 2);
    const uint16_t size = in.getU16();
    const uint32_t remaining = blockLayout() ? uint32_t(size) * 8 + 4 : size;
    if (!bodyFits(remaining)) {
        g_logger.error("invalid packet size = {}", remaining);
        return 0;
    }
    return remaining;
}

bool Protocol::bodyFits(size_t size) const
{
    // The frame must fit the input buffer and hold its checksum or sequence field.
    const size_t least = m_checksumEnabled || m_sequencedPackets ? 4 : 1;
    return size >= least && m_inputMessage->getReadPos() + size <= InputMessage::BUFFER_MAXSIZE;
}

void Protocol::onProxyFrame(const std::vector<uint8_t>& frame)
{
    if (m_disconnected)
        return;
    prepareInput();
    // The relay has cut the frame already: its size field is stepped over unread.
    const size_t size = frame.size() < 2 ? 0 : frame.size() - 2;
    if (!bodyFits(size)) {
        g_logger.error("invalid packet size = {}", size);
        refuseFrame(net::FrameError::InvalidSize);
        return;
    }
    InputMessage& in = *m_inputMessage;
    in.fillBuffer(frame.data(), 2);
    in.skipBytes(2);
    onRecvBody(frame.data() + 2, static_cast<uint16_t>(size));
}

void Protocol::onRecvBody(const uint8_t* bytes, uint16_t size)
{
    const bool live = m_proxySessionId ? !m_disconnected : m_connection && m_connection->isConnected();
    if (!live) {
        g_logger.traceError("received data while disconnected");
        return;
    }
    if (const std::error_code error = parseBody(bytes, size))
        refuseFrame(error);
}

void Protocol::refuseFrame(const std::error_code& error)
{
    // The transport that carried the frame ends, as after a transport error: onError once,
    // then closed whatever onError did.
    const ProtocolPtr held = self();
    if (m_proxySessionId) {
        // Disconnected first, so the session's own end, which its removal reports, is dropped.
        const uint32_t session = m_proxySessionId;
        onRelayedError(error);
        g_proxy.removeSession(session);
        return;
    }
    const ConnectionPtr connection = m_connection;
    onError(error);
    if (connection)
        connection->close();
}

size_t Protocol::receiveFrame(std::span<const uint8_t> bytes)
{
    if (bytes.size() < 2)
        return 0;
    prepareInput();
    const uint32_t remaining = takeHeader(bytes.data());
    if (!remaining || bytes.size() - 2 < remaining)
        return 0;
    if (parseBody(bytes.data() + 2, static_cast<uint16_t>(remaining)))
        return 0;
    return 2 + remaining;
}

std::error_code Protocol::parseBody(const uint8_t* bytes, uint16_t size)
{
    InputMessage& in = *m_inputMessage;
    in.fillBuffer(bytes, size);
    bool compressed = false;
    if (m_sequencedPackets) {
        compressed = (in.getU32() & 0x80000000u) != 0;
    } else if (m_checksumEnabled) {
        const uint32_t checksum = in.getU32();
        const size_t end = size_t(in.getHeaderPos()) + in.getMessageSize();
        if (checksum != adler(in.data(in.getReadPos()), end - in.getReadPos())) {
            g_logger.traceError("got a network message with invalid checksum, header: {}, size: {}",
                                hexPairs(in.data(in.getHeaderPos()), in.getMaxHeaderSize() - in.getHeaderPos()),
                                in.getMessageSize());
            return net::FrameError::InvalidChecksum;
        }
    }
    if (m_xteaEncryptionEnabled && !decryptInput()) {
        g_logger.traceError("failed to decrypt message");
        return net::FrameError::DecryptionFailed;
    }
    if (compressed && !inflateInput())
        return net::FrameError::DecompressionFailed;
    if (m_recorder)
        m_recorder->addInputPacket(in);
    onRecv(m_inputMessage);
    return {};
}

bool Protocol::decryptInput()
{
    InputMessage& in = *m_inputMessage;
    const uint16_t start = in.getReadPos();
    const int size = int(in.getHeaderPos()) + in.getMessageSize() - start;
    if (size <= 0 || size % 8 != 0) {
        g_logger.traceError("invalid encrypted network message");
        return false;
    }
    xtea::decrypt(in.data(start), size_t(size), m_xteaKey);
    if (blockLayout()) {
        // A sender pads the count byte and the body to whole blocks, so the count is at most 7.
        // Without a checksum (sequence numbers replace it) this is the one check a frame under
        // another key, or a garbled one, meets: a larger count is refused, not cut from the body.
        const int padding = in.getU8();
        if (padding > MAX_PADDING || padding + 1 > size) {
            g_logger.traceError("invalid decrypted network message");
            return false;
        }
        in.setMessageSize(static_cast<uint16_t>(start + size - padding - in.getHeaderPos()));
    } else {
        const int length = in.getU16();
        if (length + 2 > size) {
            g_logger.traceError("invalid decrypted network message");
            return false;
        }
        in.setMessageSize(static_cast<uint16_t>(in.getMessageSize() - (size - (length + 2))));
    }
    return true;
}

bool Protocol::inflateInput()
{
    InputMessage& in = *m_inputMessage;
    std::vector<uint8_t>& scratch = inflateScratch();
    // The body starts at the header room's end; without XTEA from 1405 the padding count
    // before it stays unread, as in an uncompressed frame.
    const uint16_t readPos = in.getReadPos();
    const uint16_t start = std::max<uint16_t>(readPos, in.getMaxHeaderSize());
    const size_t end = size_t(in.getHeaderPos()) + in.getMessageSize();
    z_stream& stream = m_inflater->stream;
    stream.next_in = in.data(start);
    stream.avail_in = static_cast<uInt>(end > start ? end - start : 0);
    stream.next_out = scratch.data();
    stream.avail_out = static_cast<uInt>(scratch.size());
    const int result = m_inflater->ready ? inflate(&stream, Z_FINISH) : Z_STREAM_ERROR;
    const size_t inflated = scratch.size() - stream.avail_out;
    const std::string reason = stream.msg ? stream.msg : zError(result);
    inflateReset(&stream);
    if (result != Z_OK && result != Z_STREAM_END) {
        g_logger.traceError("failed to decompress message - {}", reason);
        return false;
    }
    if (inflated == 0) {
        g_logger.traceError("invalid decompressed size = 0");
        return false;
    }
    if (start + inflated > InputMessage::BUFFER_MAXSIZE) {
        g_logger.traceError("failed to decompress message - {}", inflated);
        return false;
    }
    in.setReadPos(start);
    in.fillBuffer(scratch.data(), static_cast<uint16_t>(inflated));
    in.setReadPos(readPos);
    in.setMessageSize(static_cast<uint16_t>(start - in.getHeaderPos() + inflated));
    return true;
}

void Protocol::playRecord(const PacketPlayerPtr& player)
{
    if (!player)
        return;
    m_disconnected = false;
    m_player = player;
    // Both reach the protocol on the network event loop, as a transport's completions do.
    player->start(
        [self = self()](const PacketPlayer::Packet& packet) {
            Connection::dispatch([self, packet] { self->onPlayerPacket(*packet); });
        },
        [self = self()](const std::error_code& error) {
            Connection::dispatch([self, error] { self->onRelayedError(error); });
        });
    onConnect();
}

void Protocol::onPlayerPacket(const std::vector<uint8_t>& body)
{
    if (m_disconnected)
        return;
    InputMessage& in = *m_inputMessage;
    in.reset();
    if (body.size() > InputMessage::BUFFER_MAXSIZE - in.getMaxHeaderSize()) {
        g_logger.error("invalid packet size = {}", body.size());
        return;
    }
    in.fillBuffer(body.data(), static_cast<uint16_t>(body.size()));
    onRecv(m_inputMessage);
}

void Protocol::onRelayedError(const std::error_code& error)
{
    if (m_disconnected)
        return;
    m_disconnected = true;
    onError(error);
}

void Protocol::onConnect() { invokeLuaField("onConnect"); }

void Protocol::onRecv(const InputMessagePtr& inputMessage) { invokeLuaField("onRecv", inputMessage); }

void Protocol::onError(const std::error_code& error)
{
    invokeLuaField("onError", error.message(), error.value());
    disconnect();
}
