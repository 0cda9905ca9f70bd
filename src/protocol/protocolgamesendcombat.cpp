// The messages about other creatures and talk: attack and follow, the fight modes, speech and
// channels, the party, the outfit and the mount.
#include <cstdint>
#include <string_view>

#include "core/logger.h"
#include "protocol/clientmessage.h"
#include "protocol/protocolgame.h"

namespace {

using clientmessage::clientAtLeast;
using clientmessage::make;

// Longest text that sendTalk passes on, counted in bytes of the string_view: a 255-byte text is
// sent, and a 256-byte text is logged and dropped whole rather than cut.
constexpr size_t MAX_TALK_LENGTH = 255;
// Below this client sharing the party's experience carries one more byte.
constexpr uint16_t SHARE_EXPERIENCE_SHORT_VERSION = 910;
// From client 1281 the outfit message starts with a kind byte, pads the mount and puts a zero
// byte before the wings; from 1334 it says whether the player rides.
constexpr uint16_t OUTFIT_KIND_VERSION = 1281;
constexpr uint16_t OUTFIT_MOUNT_FLAG_VERSION = 1334;

// Builds the opcode followed by one two-byte value and returns the message unsent. withU32 and
// withString below follow the same pattern, so each caller can pass the result straight to send.
OutputMessagePtr withU16(ClientOpcode opcode, uint16_t value)
{
    auto msg = make(opcode);
    msg->addU16(value);
    return msg;
}

OutputMessagePtr withU32(ClientOpcode opcode, uint32_t value)
{
    auto msg = make(opcode);
    msg->addU32(value);
    return msg;
}

OutputMessagePtr withString(ClientOpcode opcode, std::string_view text)
{
    auto msg = make(opcode);
    msg->addString(text);
    return msg;
}

// The attack or follow message: the creature (0 for none), then the sequence number where the
// features carry one.
OutputMessagePtr targetMessage(ClientOpcode opcode, uint32_t creatureId, uint32_t sequence)
{
    auto msg = withU32(opcode, creatureId);
    // FeatureAttackSequence alone decides whether the sequence is written. Without it the sequence
    // argument is ignored and the message ends after the creature id.
    if (feature(Qln::FeatureAttackSequence))
        msg->addU32(sequence);
    return msg;
}

} // namespace

// sendAttack and sendFollow differ only in opcode. Both take their layout from targetMessage, so a
// change there affects both.
void ProtocolGame::sendAttack(uint32_t creatureId, uint32_t sequence)
{
    send(targetMessage(ClientOpcode::Attack, creatureId, sequence));
}

void ProtocolGame::sendFollow(uint32_t creatureId, uint32_t sequence)
{
    send(targetMessage(ClientOpcode::Follow, creatureId, sequence));
}

void ProtocolGame::sendCancelAttackAndFollow() { send(make(ClientOpcode::CancelAttackAndFollow)); }

void ProtocolGame::sendChangeFightModes(uint8_t fightMode, uint8_t chaseMode, bool safeFight, uint8_t pvpMode)
{
    // Three bytes in fixed order: fight mode, chase mode, then the safe flag as 1 or 0. pvpMode is
    // appended only when FeaturePvpMode is on and is ignored otherwise.
    const auto msg = make(ClientOpcode::FightModes);
    msg->addU8(fightMode);
    msg->addU8(chaseMode);
    msg->addU8(safeFight ? 1 : 0);
    if (feature(Qln::FeaturePvpMode))
        msg->addU8(pvpMode);
    send(msg);
}

void ProtocolGame::sendTalk(uint8_t mode, uint16_t channelId, std::string_view receiver, std::string_view text)
{
    // Empty text sends nothing and logs nothing, unlike oversized text below.
    if (text.empty())
        return;
    if (text.size() > MAX_TALK_LENGTH) {
        g_logger.traceError("message too large");
        return;
    }
    const auto msg = make(ClientOpcode::Talk);
    // The mode byte is translated for the server, but the switch below still tests the caller's
    // untranslated mode. Any change to the case labels must therefore use the client's numbering.
    msg->addU8(translateMessageModeToServer(mode));
    // Modes 5, 15 and 48 carry the receiver's name, and modes 6, 7, 8 and 13 carry the channel id.
    // Every other mode carries neither, so receiver and channelId are ignored unless the mode
    // calls for them.
    switch (mode) {
    case 5:
    case 15:
    case 48: msg->addString(receiver); break;
    case 6:
    case 7:
    case 8:
    case 13: msg->addU16(channelId); break;
    default: break;
    }
    // The text always comes last, after the optional receiver or channel field.
    msg->addString(text);
    send(msg);
}

void ProtocolGame::sendRequestChannels() { send(make(ClientOpcode::RequestChannels)); }

void ProtocolGame::sendJoinChannel(uint16_t channelId) { send(withU16(ClientOpcode::JoinChannel, channelId)); }

void ProtocolGame::sendLeaveChannel(uint16_t channelId) { send(withU16(ClientOpcode::LeaveChannel, channelId)); }

void ProtocolGame::sendOpenPrivateChannel(std::string_view receiver)
{
    send(withString(ClientOpcode::OpenPrivateChannel, receiver));
}

void ProtocolGame::sendCloseNpcChannel() { send(make(ClientOpcode::CloseNpcChannel)); }

void ProtocolGame::sendOpenOwnChannel() { send(make(ClientOpcode::OpenOwnChannel)); }

void ProtocolGame::sendInviteToOwnChannel(std::string_view name)
{
    send(withString(ClientOpcode::InviteToOwnChannel, name));
}

void ProtocolGame::sendExcludeFromOwnChannel(std::string_view name)
{
    send(withString(ClientOpcode::ExcludeFromOwnChannel, name));
}

void ProtocolGame::sendPartyInvite(uint32_t creatureId) { send(withU32(ClientOpcode::PartyInvite, creatureId)); }

void ProtocolGame::sendPartyJoin(uint32_t creatureId) { send(withU32(ClientOpcode::PartyJoin, creatureId)); }

void ProtocolGame::sendPartyRevokeInvitation(uint32_t creatureId)
{
    send(withU32(ClientOpcode::PartyRevokeInvitation, creatureId));
}

void ProtocolGame::sendPartyPassLeadership(uint32_t creatureId)
{
    send(withU32(ClientOpcode::PartyPassLeadership, creatureId));
}

void ProtocolGame::sendPartyLeave() { send(make(ClientOpcode::PartyLeave)); }

void ProtocolGame::sendPartyShareExperience(bool active)
{
    const auto msg = make(ClientOpcode::PartyShareExperience);
    msg->addU8(active ? 1 : 0);
    // Clients older than SHARE_EXPERIENCE_SHORT_VERSION get a trailing zero byte. For example,
    // client 900 sends the flag and a zero, while client 910 sends the flag alone.
    if (!clientAtLeast(SHARE_EXPERIENCE_SHORT_VERSION))
        msg->addU8(0);
    send(msg);
}

void ProtocolGame::sendPartyAnalyzerAction(uint8_t action)
{
    const auto msg = make(ClientOpcode::PartyAnalyzer);
    msg->addU8(action);
    send(msg);
}

void ProtocolGame::sendRequestOutfit() { send(make(ClientOpcode::RequestOutfit)); }

void ProtocolGame::sendChangeOutfit(const Outfit& outfit)
{
    // Computed once because it gates three places: the leading zero byte, the four padding bytes
    // after the mount, and the zero byte before the wings.
    const bool kind = clientAtLeast(OUTFIT_KIND_VERSION);
    const auto msg = make(ClientOpcode::ChangeOutfit);
    if (kind)
        msg->addU8(0);
    // With FeatureLookTypeU16 the type goes as two bytes. Otherwise it is cast to one byte, so a
    // type of 300 would arrive as 44.
    if (feature(Qln::FeatureLookTypeU16))
        msg->addU16(outfit.type);
    else
        msg->addU8(static_cast<uint8_t>(outfit.type));
    msg->addU8(outfit.head);
    msg->addU8(outfit.body);
    msg->addU8(outfit.legs);
    msg->addU8(outfit.feet);
    if (feature(Qln::FeatureAddons))
        msg->addU8(outfit.addons);
    if (feature(Qln::FeatureMounts)) {
        msg->addU16(outfit.mount);
        // The padding is written only inside the mount branch, so a client new enough for the kind
        // byte but without FeatureMounts sends neither mount nor padding.
        if (kind)
            msg->addPaddingBytes(4, 0);
    }
    // The riding flag is derived from the mount id, so any nonzero mount sends 1. It depends on
    // the client version alone, not on FeatureMounts.
    if (clientAtLeast(OUTFIT_MOUNT_FLAG_VERSION))
        msg->addU8(outfit.mount > 0 ? 1 : 0);
    if (feature(Qln::FeatureFamiliars))
        msg->addU16(outfit.familiar);
    if (kind)
        msg->addU8(0);
    // Wings, auras and effects go as two bytes each, followed by the shader name as a string.
    if (feature(Qln::FeatureWingsAuras)) {
        msg->addU16(outfit.wings);
        msg->addU16(outfit.auras);
        msg->addU16(outfit.effects);
        msg->addString(outfit.shader);
    }
    send(msg);
}

void ProtocolGame::sendMountStatus(bool mounted)
{
    const auto msg = make(ClientOpcode::Mount);
    // The whole message is the opcode and a single byte, 1 for mounted and 0 otherwise.
    msg->addU8(mounted ? 1 : 0);
    send(msg);
}
