// The login packet, the session messages and the session's own senders.
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "assets/thingtypemanager.h"
#include "core/logger.h"
#include "game/creature.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/localplayer.h"
#include "map/map.h"
#include "net/crypt.h"
#include "net/outputmessage.h"
#include "protocol/clientmessage.h"
#include "protocol/protocolgame.h"
#include "script/luavaluecasts.h"

namespace {

// Clients from this version on send an appearances hash string instead of the content revision.
constexpr uint16_t APPEARANCES_HASH_VERSION = 1334;
// Clients from this version on also send their version as decimal text.
constexpr uint16_t VERSION_TEXT_VERSION = 1281;
// From this client version on, the challenge carries one more byte, which is discarded.
constexpr uint16_t CHALLENGE_EXTRA_BYTE_VERSION = 1405;

// Extended opcodes with a meaning of their own.
constexpr uint8_t EXTENDED_ENABLE = 0;
constexpr uint8_t EXTENDED_PING_BACK = 2;
// The buffer of this opcode is turned into a floor by surfaceFloorOf.
constexpr uint8_t EXTENDED_SURFACE_FLOOR = 247;
// Only the exact buffer "1" turns item extra data on; any other buffer turns it off.
constexpr uint8_t EXTENDED_ITEM_EXTRA_DATA = 248;

// A double on the wire: u8 precision p, u32 v; (v - 2147483647) / 10^p.
double readDouble(InputMessage& msg)
{
    const uint8_t precision = msg.getU8();
    // The u32 is offset by 2147483647 so negative values fit. For example, precision 2 and v =
    // 2147483647 + 150 give 150 / 100 = 1.5.
    const int64_t value = int64_t(msg.getU32()) - 2147483647;
    double scale = 1;
    for (uint8_t i = 0; i < precision; ++i)
        scale *= 10;
    return double(value) / scale;
}

// The decimal text as an account number; empty for anything else.
std::optional<uint32_t> accountNumber(std::string_view text)
{
    uint32_t value = 0;
    // std::from_chars takes no blanks or sign, so "123" gives 123. "12a", "", "-1" and values
    // above the u32 range give nullopt.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The surface floor of extended opcode 247: the buffer as a decimal integer (leading blanks
// and a sign allowed, the rest ignored), the sea floor without one, clamped to the setup.
uint8_t surfaceFloorOf(const std::string& buffer)
{
    const int seaFloor = g_gameConfig.getMapSeaFloor();
    const int maxZ = g_gameConfig.getMapMaxZ();
    char* end = nullptr;
    errno = 0;
    // strtol skips leading blanks and stops at the first non-digit. For example, "12abc" yields
    // 12, while an empty buffer leaves end at the start and keeps the sea floor.
    const long parsed = std::strtol(buffer.c_str(), &end, 10);
    long value = seaFloor;
    // Overflow sets errno, and values outside the int32 range also fall back to the sea floor. The
    // result is then clamped to the range from sea floor to max z; for example, -3 becomes the sea
    // floor.
    if (end != buffer.c_str() && errno == 0 && parsed >= INT32_MIN && parsed <= INT32_MAX)
        value = parsed;
    if (value > maxZ)
        value = maxZ;
    else if (value < seaFloor)
        value = seaFloor;
    return static_cast<uint8_t>(value);
}

} // namespace

// Stores the credentials that sendLoginPacket writes, so this must be called before the server's
// challenge arrives.
void ProtocolGame::setLoginData(std::string accountName, std::string accountPassword, std::string authenticatorToken,
                                std::string sessionKey, std::string characterName)
{
    m_accountName = std::move(accountName);
    m_accountPassword = std::move(accountPassword);
    m_authenticatorToken = std::move(authenticatorToken);
    m_sessionKey = std::move(sessionKey);
    m_characterName = std::move(characterName);
}

// Builds and sends the login message. It returns false and fails the session when a numeric
// account is required but the name is not a number, when an encrypted block does not fit the RSA
// key, or when RSA encryption throws. On success it turns on the stream modes that the features
// ask for.
bool ProtocolGame::sendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom)
{
    const auto msg = clientmessage::make(ClientOpcode::Login);
    msg->addU16(g_game.getOs());
    msg->addU16(g_game.getProtocolVersion());
    const uint16_t client = g_game.getClientVersion();
    if (g_game.getFeature(Qln::FeatureClientVersion))
        msg->addU32(client);
    if (client >= VERSION_TEXT_VERSION)
        msg->addString(std::to_string(client));
    if (client >= APPEARANCES_HASH_VERSION)
        msg->addString("appearancesHash");
    else if (g_game.getFeature(Qln::FeatureContentRevision))
        msg->addU16(g_things.getContentRevision());

    // Per-login state is reset here. The server can change both values later through extended
    // opcodes 247 and 248.
    g_map.setSurfaceFloorLimit(g_gameConfig.getMapSeaFloor());
    m_itemExtraData = false;

    if (g_game.getFeature(Qln::FeatureMessageMarker))
        msg->addU8(0x4D);

    // Everything written from this offset on forms the block that is padded and RSA-encrypted.
    const int blockStart = msg->getMessageSize();
    const bool encrypted = g_game.getFeature(Qln::FeatureLoginEncryption);
    if (encrypted) {
        // The XTEA key is generated here and written inside the RSA block after a zero byte, so
        // the key travels only under RSA.
        generateXteaKey();
        msg->addU8(0);
        for (const uint32_t word : getXteaKey())
            msg->addU32(word);
    }
    msg->addU8(0);

    if (g_game.getFeature(Qln::FeatureSessionKey)) {
        msg->addString(m_sessionKey);
        msg->addString(m_characterName);
    } else {
        if (g_game.getFeature(Qln::FeatureAccountNames)) {
            msg->addString(m_accountName);
        } else {
            // Without account names the account must parse as a u32, and the session fails before
            // anything is sent.
            const auto account = accountNumber(m_accountName);
            if (!account) {
                g_logger.error("Unable to login: the account name must be a number");
                failSession(SessionError::AccountNotNumber);
                return false;
            }
            msg->addU32(*account);
        }
        msg->addString(m_characterName);
        msg->addString(m_accountPassword);
        if (g_game.getFeature(Qln::FeatureAuthenticator))
            msg->addString(m_authenticatorToken);
    }

    if (g_game.getFeature(Qln::FeatureChallenge)) {
        msg->addU32(challengeTimestamp);
        msg->addU8(challengeRandom);
    }

    // A Lua hook may return a string, which is appended only when it is non-empty. Every value it
    // returns is popped either way.
    const int rets = luaCallLuaField("getLoginExtendedData");
    if (rets > 0) {
        if (g_lua.isString(-1)) {
            const std::string extended = g_lua.toString(-1);
            if (!extended.empty())
                msg->addString(extended);
        }
        g_lua.pop(rets);
    }

    const int rsaSize = g_crypt.rsaGetSize();
    const int blockSize = msg->getMessageSize() - blockStart;
    // The key words and the credentials never leave in clear: a block the key cannot cover
    // is not sent at all.
    if (encrypted && (rsaSize == 0 || blockSize > rsaSize)) {
        g_logger.error("Unable to login: the login block of {} bytes does not fit the RSA key of {} bytes", blockSize,
                       rsaSize);
        failSession(rsaSize == 0 ? SessionError::LoginNotEncrypted : SessionError::LoginTooLarge);
        return false;
    }
    // Zero padding fills the block up to the key size. For example, a 128-byte key and a 90-byte
    // block add 38 bytes.
    msg->addPaddingBytes(rsaSize - blockSize, 0);
    if (encrypted) {
        try {
            msg->encryptRsa();
        } catch (const stdext::exception& e) {
            g_logger.error("Unable to login: {}", e.what());
            failSession(SessionError::LoginNotEncrypted);
            return false;
        }
    }

    // The checksum is enabled before send so this message already carries one. XTEA is enabled
    // only after send, so the login message leaves without XTEA and later messages use the key it
    // carried.
    if (g_game.getFeature(Qln::FeatureProtocolChecksum))
        enableChecksum();
    send(msg);
    if (encrypted)
        enableXteaEncryption();
    if (g_game.getFeature(Qln::FeatureSequencedPackets))
        enabledSequencedPackets();
    return true;
}

// --- session messages --------------------------------------------------------------------

void ProtocolGame::parsePendingGame(const InputMessagePtr&)
{
    // The handler is notified before the client answers with the enter-game message.
    g_lua.callGlobalField("g_game", "onPendingGame");
    sendEnterGame();
}

void ProtocolGame::parseGMActions(const InputMessagePtr& msg)
{
    const uint16_t client = g_game.getClientVersion();
    // The number of action bytes depends on the client: 20 from 850 on, 23 from 840 to 849, and 32
    // below 840.
    const int count = client >= 850 ? 20 : client >= 840 ? 23 : 32;
    std::vector<uint8_t> actions;
    actions.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        actions.push_back(msg->getU8());
    g_game.setGMActions(actions);
    g_lua.callGlobalField("g_game", "onGMActions", actions);
}

void ProtocolGame::parseEnterGame(const InputMessagePtr&)
{
    g_game.processEnterGame();
    // processGameStart runs only once for this protocol object. Later enter-game packets call only
    // processEnterGame.
    if (!m_gameInitialized) {
        m_gameInitialized = true;
        g_game.processGameStart();
    }
}

void ProtocolGame::parseUpdateNeeded(const InputMessagePtr& msg)
{
    const std::string signature = msg->getString();
    g_lua.callGlobalField("g_game", "onUpdateNeeded", signature);
}

void ProtocolGame::parseLoginError(const InputMessagePtr& msg)
{
    const std::string error = msg->getString();
    g_lua.callGlobalField("g_game", "onLoginError", error);
}

void ProtocolGame::parseLoginAdvice(const InputMessagePtr& msg)
{
    const std::string message = msg->getString();
    g_lua.callGlobalField("g_game", "onLoginAdvice", message);
}

void ProtocolGame::parseLoginWait(const InputMessagePtr& msg)
{
    const std::string message = msg->getString();
    const uint8_t time = msg->getU8();
    g_lua.callGlobalField("g_game", "onLoginWait", message, time);
}

void ProtocolGame::parseLogin(const InputMessagePtr& msg)
{
    const uint32_t playerId = msg->getU32();
    const uint16_t serverBeat = msg->getU16();
    // The three speed formula values are read only with this feature, each as a precision byte and
    // a u32.
    if (g_game.getFeature(Qln::FeatureSpeedLaw)) {
        const double a = readDouble(*msg);
        const double b = readDouble(*msg);
        const double c = readDouble(*msg);
        Creature::setSpeedFormula(a, b, c);
    }
    bool canReportBugs = false;
    if (!g_game.getFeature(Qln::FeatureNoBugReports))
        canReportBugs = msg->getU8() != 0;
    const uint16_t client = g_game.getClientVersion();
    // Bytes for clients from 1054, 1058 and 1281 on are read and discarded to keep the rest
    // aligned.
    if (client >= 1054)
        msg->getU8();
    if (client >= 1058)
        msg->getU8();
    if (g_game.getFeature(Qln::FeatureStore)) {
        const std::string url = msg->getString();
        const uint16_t packages = msg->getU16();
        g_lua.callGlobalField("g_game", "onStoreInit", url, packages);
    }
    if (client >= 1281) {
        msg->getU8();
        if (g_game.getFeature(Qln::FeatureExtendedCharacterData))
            msg->getU8();
    }
    // The player id is applied only when a local player exists. The beat and bug report flag are
    // stored after the whole packet has been read.
    if (m_localPlayer)
        m_localPlayer->setId(playerId);
    g_game.setServerBeat(serverBeat);
    g_game.setCanReportBugs(canReportBugs);
    g_lua.callGlobalField("g_game", "onLogin");
}

void ProtocolGame::parseSessionEnd(const InputMessagePtr& msg)
{
    const uint8_t reason = msg->getU8();
    g_lua.callGlobalField("g_game", "onSessionEnd", reason);
}

void ProtocolGame::parseBugReportPermission(const InputMessagePtr& msg) { g_game.setCanReportBugs(msg->getU8() != 0); }

void ProtocolGame::parsePing(const InputMessagePtr&)
{
    g_lua.callGlobalField("g_game", "onPing");
    sendPingBack();
}

void ProtocolGame::parsePingBack(const InputMessagePtr&) { g_game.processPingBack(); }

void ProtocolGame::parseChallenge(const InputMessagePtr& msg)
{
    const uint32_t timestamp = msg->getU32();
    const uint8_t random = msg->getU8();
    if (g_game.getClientVersion() >= CHALLENGE_EXTRA_BYTE_VERSION)
        msg->getU8();
    // During record playback the challenge is consumed but no login is sent.
    if (!isPlayingRecord())
        sendLoginPacket(timestamp, random);
}

void ProtocolGame::parseDeath(const InputMessagePtr& msg)
{
    uint8_t deathType = 0;
    // The penalty stays at 100 unless the feature is on and the death type is 0.
    uint8_t penalty = 100;
    if (g_game.getFeature(Qln::FeatureDeathType))
        deathType = msg->getU8();
    if (g_game.getFeature(Qln::FeatureDeathPenalty) && deathType == 0)
        penalty = msg->getU8();
    // Clients from 1281 on send one more byte, which is discarded.
    if (g_game.getClientVersion() >= 1281)
        msg->getU8();
    g_game.setDead(true);
    // The walk is stopped only when a local player exists.
    if (m_localPlayer)
        m_localPlayer->stopWalk();
    g_lua.callGlobalField("g_game", "onDeath", deathType, penalty);
}

void ProtocolGame::parseExtendedOpcode(const InputMessagePtr& msg)
{
    const uint8_t opcode = msg->getU8();
    // The buffer is always read, even for opcodes that ignore it. Four opcodes are handled here,
    // and any other opcode goes to the Lua field.
    const std::string buffer = msg->getString();
    switch (opcode) {
    case EXTENDED_ENABLE: m_extendedOpcodesEnabled = true; break;
    case EXTENDED_PING_BACK: g_game.processPingBack(); break;
    case EXTENDED_SURFACE_FLOOR: g_map.setSurfaceFloorLimit(surfaceFloorOf(buffer)); break;
    case EXTENDED_ITEM_EXTRA_DATA: m_itemExtraData = buffer == "1"; break;
    default: invokeLuaField("onExtendedOpcode", opcode, buffer); break;
    }
}

void ProtocolGame::parseServerError(const InputMessagePtr& msg)
{
    const uint8_t type = msg->getU8();
    const std::string message = msg->getString();
    g_lua.callGlobalField("g_game", "onServerError", type, message);
}

// --- the session's senders ---------------------------------------------------------------

void ProtocolGame::sendLogout() { send(clientmessage::make(ClientOpcode::Logout)); }

void ProtocolGame::sendEnterGame() { send(clientmessage::make(ClientOpcode::EnterGame)); }

void ProtocolGame::sendPingBack() { send(clientmessage::make(ClientOpcode::PingBack)); }

void ProtocolGame::sendTyping(bool typing)
{
    const auto msg = clientmessage::make(ClientOpcode::Typing);
    // The typing flag is sent as one byte: 1 while typing and 0 otherwise.
    msg->addU8(typing ? 1 : 0);
    send(msg);
}
