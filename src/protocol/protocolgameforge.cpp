/*
 * Decodes forge, reward wall, daily reward and bless dialog packets into record structs and hands
 * each one to a Lua handler on g_game by name. Each parser reads its fields strictly in wire order
 * from the same InputMessage. The helpers in the anonymous namespace read the shapes that repeat:
 * tier price lists, forge items, transfers and reward selections. Which fields are present depends
 * on the client version and on the forge convergence and grades features. A field that is not kept
 * must still be consumed so the next read stays aligned. Nothing is kept between packets.
 */
#include <string>
#include <tuple>
#include <vector>

#include "game/game.h"
#include "game/screenrecords.h"
#include "game/scriptrecords.h"
#include "protocol/protocolgame.h"
#include "script/luavaluecasts.h"

namespace {

// From this client on the dust limits are u16 values.
constexpr int FORGE_WIDE_DUST_VERSION = 1316;
// The fixed part of the forge data after the price lists, with both dust limits as u16 and
// without the convergence bytes.
constexpr int FORGE_FIXED_BYTES = 13;

// A transfer result never carries a bonus block; any other action type may.
enum ForgeAction : uint8_t
{
    FORGE_ACTION_TRANSFER = 1,
};
// Bonus 2 is followed by a core count byte. Bonuses 4 through 8 inclusive are followed by an item
// id and tier that replace the left item.
enum ForgeBonus : uint8_t
{
    FORGE_BONUS_CORES = 2,
    FORGE_BONUS_ITEM_FIRST = 4,
    FORGE_BONUS_ITEM_LAST = 8,
};
// Mode 1 lists items to choose from, and mode 2 is a fixed bundle. Any other mode reads nothing
// more.
enum RedeemMode : uint8_t
{
    REDEEM_SELECT_ITEMS = 1,
    REDEEM_BUNDLE = 2,
};
// The bundle type decides which fields follow it in the stream.
enum BundleType : uint8_t
{
    BUNDLE_ITEM = 1,
    BUNDLE_PREY_WILDCARDS = 2,
    BUNDLE_XP_BOOST = 3,
};

// True when the running client version is at or above the given version.
bool client(int version) { return g_game.getClientVersion() >= version; }

// A u8 count is followed by entries of a u8 tier and a u64 price, 9 bytes each. For example, count
// 2 takes 1 + 18 = 19 bytes.
std::vector<ForgeTierPrice> readTierPrices(InputMessage& msg)
{
    std::vector<ForgeTierPrice> prices;
    const uint8_t count = msg.getU8();
    for (int i = 0; i < count; ++i) {
        ForgeTierPrice price;
        price.tier = msg.getU8();
        price.price = msg.getU64();
        prices.push_back(price);
    }
    return prices;
}

// Five bytes: a u16 id, a u8 tier and a u16 count.
ForgeItem readForgeItem(InputMessage& msg)
{
    ForgeItem item;
    item.id = msg.getU16();
    item.tier = msg.getU8();
    item.count = msg.getU16();
    return item;
}

// Donors are read as full forge items with their tier. Receivers carry only an id and a count, 4
// bytes each, so their tier stays at its default.
std::vector<ForgeTransfer> readTransfers(InputMessage& msg)
{
    std::vector<ForgeTransfer> transfers;
    const uint8_t count = msg.getU8();
    for (int i = 0; i < count; ++i) {
        ForgeTransfer transfer;
        const uint16_t donors = msg.getU16();
        for (int d = 0; d < donors; ++d)
            transfer.donors.push_back(readForgeItem(msg));
        const uint16_t receivers = msg.getU16();
        for (int r = 0; r < receivers; ++r) {
            ForgeItem item;
            item.id = msg.getU16();
            item.count = msg.getU16();
            transfer.receivers.push_back(item);
        }
        transfers.push_back(std::move(transfer));
    }
    return transfers;
}

RewardSelection readRewardSelection(InputMessage& msg)
{
    RewardSelection selection;
    selection.redeemMode = msg.getU8();
    if (selection.redeemMode == REDEEM_SELECT_ITEMS) {
        selection.itemsToSelect = msg.getU8();
        const uint8_t count = msg.getU8();
        for (int i = 0; i < count; ++i) {
            SelectableRewardItem item;
            item.itemId = msg.getU16();
            item.name = msg.getString();
            // The weight arrives as a u32 and is reinterpreted as a signed 32-bit value.
            item.weight = static_cast<int32_t>(msg.getU32());
            selection.selectableItems.push_back(std::move(item));
        }
    } else if (selection.redeemMode == REDEEM_BUNDLE) {
        const uint8_t count = msg.getU8();
        for (int i = 0; i < count; ++i) {
            BundleRewardItem item;
            item.bundleType = msg.getU8();
            // Prey wildcard and XP boost entries get a name fixed by the client rather than read
            // from the wire. An unknown bundle type reads nothing more but is still appended with
            // its defaults.
            switch (item.bundleType) {
            case BUNDLE_ITEM:
                item.itemId = msg.getU16();
                item.name = msg.getString();
                item.count = msg.getU8();
                break;
            case BUNDLE_PREY_WILDCARDS:
                item.name = "Prey Wildcards";
                item.count = msg.getU8();
                break;
            case BUNDLE_XP_BOOST:
                item.itemId = msg.getU16();
                item.name = "XP Boost";
                break;
            default: break;
            }
            selection.bundleItems.push_back(std::move(item));
        }
    }
    return selection;
}

} // namespace

// The class price lists always come first. With the grades feature the full config is read field
// by field; without it the fixed block is skipped. The convergence fields are read only when the
// convergence feature is on, so the layout must match the server's settings exactly.
void ProtocolGame::parseForgeData(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    const bool convergence = g_game.getFeature(Qln::FeatureForgeConvergence);
    const bool wideDust = client(FORGE_WIDE_DUST_VERSION);
    ForgeConfig config;
    config.hasConvergence = convergence;
    const uint8_t classes = msg.getU8();
    for (int i = 0; i < classes; ++i) {
        ForgeClassPrice price;
        price.classId = msg.getU8();
        price.tiers = readTierPrices(msg);
        config.classPrices.push_back(std::move(price));
    }
    if (g_game.getFeature(Qln::FeatureForgeGrades)) {
        const uint8_t grades = msg.getU8();
        for (int i = 0; i < grades; ++i) {
            FusionGrade grade;
            grade.tier = msg.getU8();
            grade.exaltedCores = msg.getU8();
            config.fusionGrades.push_back(grade);
        }
        if (convergence) {
            config.convergenceFusionPrices = readTierPrices(msg);
            config.convergenceTransferPrices = readTierPrices(msg);
        }
        config.dustPercent = msg.getU8();
        config.dustToSliver = msg.getU8();
        config.sliverToCore = msg.getU8();
        config.dustPercentUpgrade = msg.getU8();
        // From client 1316 on, both dust limits are u16 values; older clients send them as single
        // bytes.
        config.maxDustLevel = wideDust ? msg.getU16() : msg.getU8();
        config.maxDustCap = wideDust ? msg.getU16() : msg.getU8();
        config.normalDustFusion = msg.getU8();
        if (convergence)
            config.convergenceDustFusion = msg.getU8();
        config.normalDustTransfer = msg.getU8();
        if (convergence)
            config.convergenceDustTransfer = msg.getU8();
        config.fusionChanceBase = msg.getU8();
        config.fusionChanceImproved = msg.getU8();
        config.fusionReduceTierLoss = msg.getU8();
    } else {
        // The base of 13 is the fixed fields with two-byte dust limits. Convergence adds its two
        // dust bytes, and older clients take away 2 for the narrow limits. For example,
        // convergence on and a client below 1316 gives 13 + 2 - 2 = 13.
        const int skipped = FORGE_FIXED_BYTES + (convergence ? 2 : 0) - (wideDust ? 0 : 2);
        // The remaining length is checked before skipping, and the count fits the u16 that
        // skipBytes takes.
        msg.checkRead(skipped);
        msg.skipBytes(static_cast<uint16_t>(skipped));
    }
    g_lua.callGlobalField("g_game", "forgeData", config);
}

void ProtocolGame::parseOpenForge(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    OpenForgeData data;
    const uint16_t fusionCount = msg.getU16();
    // Each fusion entry starts with one byte that is discarded before its forge item.
    for (int i = 0; i < fusionCount; ++i) {
        msg.getU8();
        data.fusionItems.push_back(readForgeItem(msg));
    }
    // The convergence fusion items come in groups: a u16 group count, then a u8 item count for
    // each group.
    const uint16_t groups = msg.getU16();
    for (int i = 0; i < groups; ++i) {
        std::vector<ForgeItem> group;
        const uint8_t count = msg.getU8();
        for (int j = 0; j < count; ++j)
            group.push_back(readForgeItem(msg));
        data.convergenceFusion.push_back(std::move(group));
    }
    data.transfers = readTransfers(msg);
    data.convergenceTransfers = readTransfers(msg);
    data.dustLevel = msg.getU16();
    g_lua.callGlobalField("g_game", "onOpenForge", data);
}

void ProtocolGame::parseForgeHistory(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    const uint16_t page = msg.getU16();
    const uint16_t lastPage = msg.getU16();
    const uint8_t count = msg.getU8();
    std::vector<ForgeHistoryEntry> entries;
    // The count byte is also passed to Lua next to the entries, and createdAt is reinterpreted as
    // a signed 32-bit value.
    for (int i = 0; i < count; ++i) {
        ForgeHistoryEntry entry;
        entry.createdAt = static_cast<int32_t>(msg.getU32());
        entry.actionType = msg.getU8();
        entry.description = msg.getString();
        entry.bonus = msg.getU8();
        entries.push_back(std::move(entry));
    }
    g_lua.callGlobalField("g_game", "onBrowseForgeHistory", page, lastPage, count, entries);
}

void ProtocolGame::parseCloseForgeWindows(const InputMessagePtr&)
{
    g_lua.callGlobalField("g_game", "onCloseForgeCloseWindows");
}

void ProtocolGame::parseForgeResult(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    ForgeResult result;
    result.actionType = msg.getU8();
    result.convergence = msg.getU8() == 1;
    result.success = msg.getU8() == 1;
    result.leftItemId = msg.getU16();
    result.leftTier = msg.getU8();
    result.rightItemId = msg.getU16();
    result.rightTier = msg.getU8();
    // The bonus byte is always read, but for a transfer it is discarded and result.bonus keeps its
    // default. For example, a fusion with bonus 5 overwrites the left item with the id and tier
    // that follow.
    const uint8_t bonus = msg.getU8();
    if (result.actionType != FORGE_ACTION_TRANSFER) {
        result.bonus = bonus;
        if (bonus == FORGE_BONUS_CORES) {
            result.coreCount = msg.getU8();
        } else if (bonus >= FORGE_BONUS_ITEM_FIRST && bonus <= FORGE_BONUS_ITEM_LAST) {
            result.leftItemId = msg.getU16();
            result.leftTier = msg.getU8();
        }
    }
    g_lua.callGlobalField("g_game", "forgeResultData", result);
}

void ProtocolGame::parseRewardWall(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    const uint8_t first = msg.getU8();
    const uint32_t second = msg.getU32();
    const uint8_t third = msg.getU8();
    const uint8_t fourth = msg.getU8();
    std::string text;
    uint16_t sixth = 0;
    uint32_t seventh = 0;
    // The fourth byte selects the layout. Non-zero means a string, then a flag byte, then a u16
    // only when the flag is set. Zero means a skipped byte, a u32, then a u16. Values that are not
    // read stay at zero or empty, and eighth is always the last field.
    if (fourth != 0) {
        text = msg.getString();
        if (msg.getU8() != 0)
            sixth = msg.getU16();
    } else {
        msg.getU8();
        seventh = msg.getU32();
        sixth = msg.getU16();
    }
    const uint16_t eighth = msg.getU16();
    g_lua.callGlobalField("g_game", "onOpenRewardWall", first, second, third, fourth, text, sixth, seventh, eighth);
}

void ProtocolGame::parseDailyReward(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    DailyReward reward;
    reward.days = msg.getU8();
    // Each day carries a free selection followed by a premium one. For example, 7 days means 14
    // selections, read alternately.
    for (int i = 0; i < reward.days; ++i) {
        reward.freeRewards.push_back(readRewardSelection(msg));
        reward.premiumRewards.push_back(readRewardSelection(msg));
    }
    const uint8_t bonuses = msg.getU8();
    for (int i = 0; i < bonuses; ++i) {
        RewardBonus bonus;
        bonus.name = msg.getString();
        bonus.id = msg.getU8();
        reward.bonuses.push_back(std::move(bonus));
    }
    reward.maxUnlockableDragons = msg.getU8();
    g_lua.callGlobalField("g_game", "onDailyReward", reward);
}

void ProtocolGame::parseRewardHistory(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    std::vector<std::tuple<uint32_t, bool, std::string, uint16_t>> entries;
    const uint8_t count = msg.getU8();
    for (int i = 0; i < count; ++i) {
        const uint32_t timestamp = msg.getU32();
        const bool flag = msg.getU8() != 0;
        // The text is read in its own statement so the u16 that follows is read after it. Only
        // that one read sits among the emplace_back arguments.
        std::string text = msg.getString();
        entries.emplace_back(timestamp, flag, std::move(text), msg.getU16());
    }
    g_lua.callGlobalField("g_game", "onRewardHistory", entries);
}

void ProtocolGame::parseDailyRewardCollectionState(const InputMessagePtr& msg)
{
    const uint8_t state = msg->getU8();
    g_lua.callGlobalField("g_game", "onDailyRewardCollectionState", state);
}

void ProtocolGame::parseBlessDialog(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    BlessDialog dialog;
    // The bless count sets how many 4-byte entries follow. After them come nine single-byte fields
    // and then the log list.
    dialog.totalBless = msg.getU8();
    for (int i = 0; i < dialog.totalBless; ++i) {
        BlessEntry entry;
        entry.blessBitwise = msg.getU16();
        entry.playerBlessCount = msg.getU8();
        entry.store = msg.getU8();
        dialog.blesses.push_back(entry);
    }
    dialog.premium = msg.getU8();
    dialog.promotion = msg.getU8();
    dialog.pvpMinXpLoss = msg.getU8();
    dialog.pvpMaxXpLoss = msg.getU8();
    dialog.pveExpLoss = msg.getU8();
    dialog.equipPvpLoss = msg.getU8();
    dialog.equipPveLoss = msg.getU8();
    dialog.skull = msg.getU8();
    dialog.aol = msg.getU8();
    const uint8_t logs = msg.getU8();
    for (int i = 0; i < logs; ++i) {
        BlessLogEntry entry;
        entry.timestamp = static_cast<int32_t>(msg.getU32());
        entry.colorMessage = msg.getU8();
        entry.historyMessage = msg.getString();
        dialog.logs.push_back(std::move(entry));
    }
    g_lua.callGlobalField("g_game", "onUpdateBlessDialog", dialog);
}
