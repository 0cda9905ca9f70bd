#include "protocol/protocolgame.h"

#include <string>
#include <string_view>

#include <asio/error.hpp>

#include "core/logger.h"
#include "game/game.h"
#include "game/localplayer.h"
#include "game/redraw.h"
#include "net/clientversion.h"
#include "net/outputmessage.h"
#include "protocol/clientmessage.h"
#include "script/luavaluecasts.h"

namespace {

constexpr uint16_t FIRST_BYTE_SKIPPED_VERSION = 1405;

constexpr std::string_view CLOSED_BEFORE_GAME = "the server closed the connection before the game started";

bool isEndOfStream(const std::error_code& error)
{
    return error == asio::error::make_error_code(asio::error::misc_errors::eof);
}

} // namespace

void ProtocolGame::onConnect()
{
    m_firstRecv = true;
    invokeLuaField("onConnect");
    m_localPlayer = g_game.getLocalPlayer();
    if (g_game.getFeature(Qln::FeatureProtocolChecksum))
        enableChecksum();
    // A playback sends nothing, so it has no login to build.
    if (!isPlayingRecord() && !g_game.getFeature(Qln::FeatureChallenge) && !sendLoginPacket(0, 0))
        return;
    recv();
}

void ProtocolGame::onRecv(const InputMessagePtr& inputMessage)
{
    InputMessage& msg = *inputMessage;
    // Server messages change the world outside the dispatcher: the map side looks again.
    redraw::markChanged();
    ++m_packetsReceived;
    m_bytesReceived += msg.getMessageSize();

    if (m_firstRecv) {
        m_firstRecv = false;
        try {
            if (g_game.getClientVersion() >= FIRST_BYTE_SKIPPED_VERSION) {
                msg.getU8();
            } else if (g_game.getFeature(Qln::FeatureMessageSizeCheck)) {
                const int size = msg.getU16();
                if (size != msg.getUnreadSize()) {
                    g_logger.traceError("invalid message size");
                    // The stream is out of step: the session cannot go on.
                    failSession(SessionError::FirstMessageSize);
                    return;
                }
            }
        } catch (const stdext::exception& e) {
            // Too short for its own first fields: reported like any parse error.
            reportParseError(msg, -1, -1, e.what());
            recv();
            return;
        }
    }

    parseMessage(inputMessage);
    recv();
}

void ProtocolGame::onError(const std::error_code& error)
{
    if (g_game.getProtocolGame()) {
        if (!isEndOfStream(error)) {
            g_lua.callGlobalField("g_game", "onConnectionError", error.message(), error.value());
        } else if (!g_game.isOnline() && !isPlayingRecord()) {
            // A server that closes during the login has refused it: unlike the end of a game
            // (the answer to a logout), that is a failure the user must see.
            g_lua.callGlobalField("g_game", "onConnectionError", std::string(CLOSED_BEFORE_GAME), error.value());
        }
        g_game.processGameEnd();
    }
    disconnect();
}

void ProtocolGame::failSession(SessionError error)
{
    // Held: ending the session drops g_game's reference.
    const ProtocolGamePtr protocol = self();
    onError(error);
}

void ProtocolGame::parseWorldTime(const InputMessagePtr& msg)
{
    const uint8_t hour = msg->getU8();
    const uint8_t minute = msg->getU8();
    g_lua.callGlobalField("g_game", "onChangeWorldTime", hour, minute);
}

void ProtocolGame::sendPing() { send(clientmessage::make(ClientOpcode::Ping)); }

void ProtocolGame::sendExtendedOpcode(uint8_t opcode, std::string_view payload)
{
    if (!m_extendedOpcodesEnabled) {
        g_logger.error("Unable to send extended opcode {}, extended opcodes are not enabled", opcode);
        return;
    }
    const auto msg = clientmessage::make(ClientOpcode::ExtendedOpcode);
    msg->addU8(opcode);
    msg->addString(payload);
    send(msg);
}
