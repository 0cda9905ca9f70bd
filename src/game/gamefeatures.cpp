/*
 * Hands two server updates to the Lua side of g_game: a VIP's new status, and the contents of the
 * outfit window. For the window it builds preview creatures facing south: one wearing the current
 * outfit and carrying copies of the local player's attached effects, and a mount creature when
 * mounts are enabled. Outfit and mount entries are flattened into tuples before Lua receives them.
 */
#include "assets/thingtype.h"
#include "game/attachedeffect.h"
#include "game/creature.h"
#include "game/game.h"
#include "game/localplayer.h"
#include "game/scriptrecords.h"
#include "script/luavaluecasts.h"

namespace {

constexpr uint8_t DIRECTION_SOUTH = 2;

using OutfitEntry = std::tuple<uint16_t, std::string, uint8_t, uint8_t>;
using MountEntry = std::tuple<uint16_t, std::string, uint8_t>;

} // namespace

void Game::processVipStateChange(uint32_t id, uint8_t status)
{
    // operator[] creates an entry for an unknown id. A status for a VIP not yet listed is
    // therefore stored, and it is reported with empty groups.
    Vip& vip = m_vips[id];
    vip.status = status;
    g_lua.callGlobalField("g_game", "onVipStateChange", id, status, vip.groups);
}

void Game::processOpenOutfitWindow(const Outfit& currentOutfit, const std::vector<OutfitWindowEntry>& outfits,
                                   const std::vector<OutfitWindowEntry>& mounts, const std::vector<NamedId>& familiars,
                                   const std::vector<std::vector<NamedId>>& lookLists)
{
    auto creature = std::make_shared<Creature>();
    creature->setDirection(DIRECTION_SOUTH);
    creature->setOutfit(currentOutfit);
    // The preview gets the clone() of each of the player's effects rather than the effects
    // themselves.
    if (m_localPlayer)
        for (const AttachedEffectPtr& effect : m_localPlayer->getAttachedEffects())
            creature->attachEffect(effect->clone());

    CreaturePtr mount;
    // With the feature on, a mount creature is created even when the outfit has no mount. Without
    // the feature, `mount` stays empty.
    if (getFeature(Qln::FeatureMounts)) {
        mount = std::make_shared<Creature>();
        mount->setDirection(DIRECTION_SOUTH);
        // Without a mount the creature shows nothing.
        if (currentOutfit.mount != 0) {
            Outfit mountOutfit;
            mountOutfit.category = ThingCategoryCreature;
            mountOutfit.type = currentOutfit.mount;
            mount->setOutfit(mountOutfit);
        }
    }

    // Outfit tuples keep id, name, addons and mode. Mount tuples drop addons.
    std::vector<OutfitEntry> outfitEntries;
    outfitEntries.reserve(outfits.size());
    for (const OutfitWindowEntry& entry : outfits)
        outfitEntries.emplace_back(entry.id, entry.name, entry.addons, entry.mode);
    std::vector<MountEntry> mountEntries;
    mountEntries.reserve(mounts.size());
    for (const OutfitWindowEntry& entry : mounts)
        mountEntries.emplace_back(entry.id, entry.name, entry.mode);

    // Lua always receives four look lists. For example, if two lists are given, list(2) and
    // list(3) are this shared empty list.
    static const std::vector<NamedId> none;
    const auto list = [&lookLists](size_t index) -> const std::vector<NamedId>& {
        return index < lookLists.size() ? lookLists[index] : none;
    };
    g_lua.callGlobalField("g_game", "onOpenOutfitWindow", creature, outfitEntries, mount, mountEntries, familiars,
                          list(0), list(1), list(2), list(3));
}
