// Reading one thing type from the appearance catalogue.
#include <algorithm>

#include "assets/appearances.pb.h"
#include "assets/assetcontext.h"
#include "assets/spriteappearances.h"
#include "assets/thinganimator.h"
#include "assets/thingtype.h"
#include "core/logger.h"
#include "core/stdext/exception.h"

namespace appearances = quillon::protobuf::appearances;

namespace {

// With FeatureOldAssetFiles the catalogue only lays its flags over the dat file's types.
bool flagsOnly() { return g_assetContext.getFeature(Qln::FeatureOldAssetFiles); }

} // namespace

// Fills the type from one catalogue entry: identity first, then flags, then (unless flagsOnly) the
// sprite ids of every frame group in file order. Name and description must be stored before
// applyAppearanceFlags runs, because the market block there copies the type's name.
void ThingType::unserializeAppearance(uint16_t id, ThingCategory category, const appearances::Appearance& appearance)
{
    m_id = id;
    m_category = category;
    m_null = false;
    // Details are edited only when the entry has a name or a description; with both empty,
    // editDetails is not called here.
    if (!appearance.name().empty() || !appearance.description().empty()) {
        editDetails().name = appearance.name();
        editDetails().description = appearance.description();
    }
    // Under flagsOnly the function stops after this call, so size, patterns, animators and sprites
    // keep whatever the dat file gave them.
    applyAppearanceFlags(appearance.flags());
    if (flagsOnly())
        return;

    // One sheet sprite covers the whole size of the type.
    m_sheetSprites = true;
    // Phases add up over all frame groups, so the total starts at zero and each group adds at
    // least one.
    m_animationPhases = 0;
    const int spriteSize = g_assetContext.getSpriteSize();
    uint64_t totalSprites = 0;
    bool idsMissing = false;
    // The new ids go after any ids the type already holds, and setSprites receives the whole list
    // once, after the loop.
    std::vector<uint32_t> ids(getSprites().begin(), getSprites().end());
    for (const appearances::FrameGroup& group : appearance.frame_group()) {
        const appearances::SpriteInfo& info = group.sprite_info();
        const appearances::SpriteAnimation& animation = info.animation();
        // Each group overwrites the pattern counts and layers, so the last group's values remain;
        // each group's own count is still taken from its own values.
        m_numPatternX = static_cast<uint8_t>(info.pattern_width());
        m_numPatternY = static_cast<uint8_t>(info.pattern_height());
        m_numPatternZ = static_cast<uint8_t>(info.pattern_depth());
        m_layers = static_cast<uint8_t>(info.layers());
        m_opaque = info.is_opaque() ? 1 : 0;
        // A texture state that already exists is given the new opacity.
        if (ThingTextureState* state = findTextureState())
            state->opaque = m_opaque;

        const int phases = animation.sprite_phase_size();
        // A group with no phases counts as one; the sum is cut to 8 bits.
        m_animationPhases = static_cast<uint8_t>(m_animationPhases + std::max(1, phases));

        // The size comes from the sheet that holds the group's first sprite. For example, 64x64
        // sheet sprites with a sprite size of 32 give a size of 2x2. If the first id is 0, or no
        // sheet holds it, m_size stays as it was.
        if (info.sprite_id_size() > 0 && info.sprite_id(0) != 0) {
            if (const SpriteSheetPtr sheet =
                    g_spriteAppearances.getSheetBySpriteId(static_cast<int>(info.sprite_id(0)))) {
                const Size sheetSprite = sheet->getSpriteSize();
                m_size = {sheetSprite.width() / spriteSize, sheetSprite.height() / spriteSize};
            }
        }

        // An animator is built only for more than one phase. Moving outfits fill m_animator, idle
        // outfits and initial object groups fill m_idleAnimator, and an animator for any other
        // group type is built and then discarded.
        if (phases > 1) {
            auto animator = std::make_unique<ThingAnimator>();
            animator->unserializeAppearance(animation);
            if (group.fixed_frame_group() == appearances::FIXED_FRAME_GROUP_OUTFIT_MOVING)
                m_animator.reset(std::move(animator));
            else if (group.fixed_frame_group() == appearances::FIXED_FRAME_GROUP_OUTFIT_IDLE ||
                     group.fixed_frame_group() == appearances::FIXED_FRAME_GROUP_OBJECT_INITIAL)
                m_idleAnimator.reset(std::move(animator));
        }

        // Worked case: 1 phase, patterns 4x1x1 and 1 layer need 4 ids. The product is taken in 64
        // bits.
        const uint64_t count = uint64_t(std::max(1, phases)) * m_numPatternX * m_numPatternY * m_numPatternZ * m_layers;
        // The limit is checked before the group is added, so totalSprites never passes MaxSprites.
        if (totalSprites + count > MaxSprites)
            throw stdext::exception("a thing type has more than {} sprites", MaxSprites);
        totalSprites += count;

        // A list shorter than the group is read as far as it goes; the missing frames are empty.
        const auto available = std::min<uint64_t>(count, static_cast<uint64_t>(info.sprite_id_size()));
        // Example: if a group needs 4 ids and the list gives 3, the 3 are copied, one 0 is
        // appended and idsMissing is set. Ids beyond the group's count are not read.
        ids.insert(ids.end(), info.sprite_id().begin(), info.sprite_id().begin() + static_cast<ptrdiff_t>(available));
        ids.resize(ids.size() + static_cast<size_t>(count - available), 0);
        idsMissing |= available < count;
    }
    setSprites(ids);
    // A single error is logged per type, however many groups fall short.
    if (idsMissing)
        g_logger.error(
            "Appearance {} ({}) lists fewer sprite ids than its frame groups hold; the missing sprites are empty", id,
            thingCategoryName(category));
}

// Only sets bits and overwrites values for messages that are present; no bit of m_flags is ever
// cleared. Applied over a dat-loaded type, it adds to the flags the type already has.
void ThingType::applyAppearanceFlags(const appearances::AppearanceFlags& flags)
{
    // The ground speed is taken from the bank's waypoints.
    if (flags.has_bank()) {
        m_groundSpeed = static_cast<uint16_t>(flags.bank().waypoints());
        m_flags |= ThingFlagGround;
    }
    if (flags.clip())
        m_flags |= ThingFlagGroundBorder;
    // Present is enough, whatever the value.
    if (flags.has_bottom())
        m_flags |= ThingFlagOnBottom;
    if (flags.has_top())
        m_flags |= ThingFlagOnTop;
    if (flags.container())
        m_flags |= ThingFlagContainer;
    if (flags.cumulative())
        m_flags |= ThingFlagStackable;
    if (flags.multiuse())
        m_flags |= ThingFlagMultiUse;
    if (flags.forceuse())
        m_flags |= ThingFlagForceUse;
    // When both write and write_once are present, write_once runs later, so its length is the one
    // kept.
    if (flags.has_write()) {
        m_flags |= ThingFlagWritable;
        m_maxTextLength = static_cast<uint16_t>(flags.write().max_text_length());
    }
    if (flags.has_write_once()) {
        m_flags |= ThingFlagWritableOnce;
        m_maxTextLength = static_cast<uint16_t>(flags.write_once().max_text_length_once());
    }
    if (flags.liquidpool())
        m_flags |= ThingFlagSplash;
    if (flags.unpass())
        m_flags |= ThingFlagNotWalkable;
    if (flags.unmove())
        m_flags |= ThingFlagNotMoveable;
    if (flags.unsight())
        m_flags |= ThingFlagBlockProjectile;
    if (flags.avoid())
        m_flags |= ThingFlagNotPathable;
    if (flags.take())
        m_flags |= ThingFlagPickupable;
    if (flags.liquidcontainer())
        m_flags |= ThingFlagFluidContainer;
    if (flags.hang())
        m_flags |= ThingFlagHangable;
    if (flags.has_hook()) {
        // Whichever direction holds it, the value names the bit: 1 south, 2 east.
        const auto hookBit = [](appearances::HOOK_TYPE type) -> uint64_t {
            if (type == appearances::HOOK_TYPE_SOUTH)
                return ThingFlagHookSouth;
            // Any other hook value gives 0, which adds no bit.
            return type == appearances::HOOK_TYPE_EAST ? ThingFlagHookEast : uint64_t{0};
        };
        if (flags.hook().has_south())
            m_flags |= hookBit(flags.hook().south());
        if (flags.hook().has_east())
            m_flags |= hookBit(flags.hook().east());
    }
    // Brightness and color are each cut to 8 bits.
    if (flags.has_light()) {
        m_flags |= ThingFlagLight;
        m_light.intensity = static_cast<uint8_t>(flags.light().brightness());
        m_light.color = static_cast<uint8_t>(flags.light().color());
    }
    if (flags.rotate())
        m_flags |= ThingFlagRotateable;
    if (flags.dont_hide())
        m_flags |= ThingFlagDontHide;
    if (flags.translucent())
        m_flags |= ThingFlagTranslucent;
    if (flags.has_shift()) {
        m_displacement = {static_cast<int>(flags.shift().x()), static_cast<int>(flags.shift().y())};
        m_flags |= ThingFlagDisplacement;
    }
    if (flags.has_height()) {
        m_elevation = static_cast<uint8_t>(flags.height().elevation());
        m_flags |= ThingFlagElevation;
    }
    if (flags.lying_object())
        m_flags |= ThingFlagLyingCorpse;
    if (flags.animate_always())
        m_flags |= ThingFlagAnimateAlways;
    if (flags.has_automap()) {
        m_minimapColor = static_cast<uint8_t>(flags.automap().color());
        m_flags |= ThingFlagMinimapColor;
    }
    if (flags.has_lenshelp()) {
        m_lensHelp = static_cast<uint8_t>(flags.lenshelp().id());
        m_flags |= ThingFlagLensHelp;
    }
    if (flags.fullbank())
        m_flags |= ThingFlagFullGround;
    if (flags.ignore_look())
        m_flags |= ThingFlagLook;
    if (flags.has_clothes()) {
        m_clothSlot = static_cast<uint8_t>(flags.clothes().slot());
        m_flags |= ThingFlagCloth;
    }
    if (flags.has_market()) {
        const appearances::AppearanceFlagMarket& market = flags.market();
        MarketData& out = editMarket();
        out.category = static_cast<uint8_t>(market.category());
        out.tradeAs = static_cast<uint16_t>(market.trade_as_object_id());
        out.showAs = static_cast<uint16_t>(market.show_as_object_id());
        // When the full catalogue is read, the market name is the type's own name, which is empty
        // if the entry had neither name nor description. Under flagsOnly, a name from the dat file
        // is kept, and the catalogue's market name fills it only when it is empty.
        if (!flagsOnly())
            out.name = details().name;
        else if (out.name.empty() && !market.name().empty())
            out.name = market.name();
        // Professions 1 to 16 map to bits 0 to 15; profession 3 sets bit 2 (value 4). Values
        // outside that range are ignored, and the bits are added to any already set.
        for (const int profession : market.restrict_to_profession())
            if (profession >= 1 && profession <= 16)
                out.restrictVocation |= static_cast<uint16_t>(1u << (profession - 1));
        out.requiredLevel = static_cast<uint16_t>(market.minimum_level());
        m_flags |= ThingFlagMarket;
    }
    if (flags.wrap())
        m_flags |= ThingFlagWrapable;
    if (flags.unwrap())
        m_flags |= ThingFlagUnwrapable;
    if (flags.topeffect())
        m_flags |= ThingFlagTopEffect;
    // The default action and the upgrade classification are stored without a flag bit.
    if (flags.has_default_action())
        m_defaultAction = static_cast<uint8_t>(flags.default_action().action());
    // Entries are appended after any already in npcData.
    for (const appearances::AppearanceFlagNPC& npc : flags.npcsaledata()) {
        editDetails().npcData.push_back({npc.name(), npc.location(), npc.sale_price(), npc.buy_price(),
                                         npc.currency_object_type_id(), npc.currency_quest_flag_display_name()});
    }
    // The flag is set only when at least one NPC entry exists.
    if (flags.npcsaledata_size() > 0)
        m_flags |= ThingFlagNpcSaleData;
    if (flags.ammo())
        m_flags |= ThingFlagAmmo;
    if (flags.show_off_socket())
        m_flags |= ThingFlagPodium;
    if (flags.has_upgradeclassification())
        m_upgradeClassification = static_cast<uint16_t>(flags.upgradeclassification().upgrade_classification());
    if (flags.wearout())
        m_flags |= ThingFlagWearOut;
    if (flags.clockexpire())
        m_flags |= ThingFlagClockExpire;
    if (flags.expire())
        m_flags |= ThingFlagExpire;
    if (flags.expirestop())
        m_flags |= ThingFlagExpireStop;
    // Decoration kits share the expire-stop bit.
    if (flags.deco_kit())
        m_flags |= ThingFlagExpireStop;
    // Both gem ids go into the details, so this is one more path that edits them.
    if (flags.has_skillwheel_gem()) {
        editDetails().skillWheelGemQualityId = flags.skillwheel_gem().gem_quality_id();
        editDetails().skillWheelGemVocationId = flags.skillwheel_gem().vocation_id();
        m_flags |= ThingFlagSkillWheelGem;
    }
    if (flags.dual_wielding())
        m_flags |= ThingFlagDualWield;
}
