/*
 * Implements the ThingType parts kept out of line: category names, the mapping from attribute
 * codes to flag bits, lazily made details and market data, ownership of the sprite-id array, the
 * shared texture state, the mean price, and the script and markup overrides. Details and market
 * data read as shared empty defaults until a setter makes them. The texture state is installed
 * once by compare-exchange and then shared with builds on workers. Sprite ids tag ownership in the
 * pointer's low bit.
 */
#include "assets/thingtype.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "assets/thinganimator.h"
#include "assets/typearena.h"
#include "core/wyml/wymlnode.h"

const char* thingCategoryName(uint8_t category)
{
    switch (category) {
    case ThingCategoryItem: return "item";
    case ThingCategoryCreature: return "creature";
    case ThingCategoryEffect: return "effect";
    case ThingCategoryMissile: return "missile";
    default: return "unknown";
    }
}

// Examples: code 10 gives bit 11, code 39 gives bit 38, and code 37 gives bit 43. Code 38 and code
// 253 give 0, so hasAttribute reports them absent.
uint64_t thingAttrFlag(uint8_t attr)
{
    // Codes 0-8 and 9-36 are consecutive bits around the chargeable bit 9; the rest are
    // one by one.
    if (attr <= ThingAttrWritable)
        return 1ull << attr;
    if (attr <= ThingAttrUnwrapable)
        return 1ull << (attr + 1);
    if (attr >= ThingAttrWearOut && attr <= ThingAttrPodium)
        return 1ull << (attr - 1);
    switch (attr) {
    case ThingAttrTopEffect: return ThingFlagTopEffect;
    case ThingAttrCode44: return ThingFlagCode44;
    case ThingAttrDefaultAction: return ThingFlagDefaultAction;
    case ThingAttrFloorChange: return ThingFlagFloorChange;
    case ThingAttrChargeable: return ThingFlagChargeable;
    default: return 0;
    }
}

const ThingTypeDetails& ThingType::noDetails()
{
    static const ThingTypeDetails none;
    return none;
}

const MarketData& ThingType::noMarket()
{
    static const MarketData none;
    return none;
}

ThingType::ThingType() = default;

// Deleting the heap holder drops only the type's reference; builds on workers keep the state alive
// through their own references.
ThingType::~ThingType()
{
    dropOwnSprites();
    delete m_texture.load(std::memory_order_acquire);
}

ThingTypeDetails& ThingType::editDetails(TypeArena* arena) { return m_details ? *m_details : m_details.make(arena); }

MarketData& ThingType::editMarket(TypeArena* arena) { return m_market ? *m_market : m_market.make(arena); }

// The ids are copied before the old array is dropped, so ids may point into the type's current own
// array. The count is stored as 16 bits.
void ThingType::setSprites(std::span<const uint32_t> ids)
{
    uint32_t* own = std::make_unique_for_overwrite<uint32_t[]>(ids.size()).release();
    std::copy(ids.begin(), ids.end(), own);
    dropOwnSprites();
    m_sprites = reinterpret_cast<uintptr_t>(own) | OwnSprites;
    m_spriteCount = static_cast<uint16_t>(ids.size());
}

void ThingType::dropOwnSprites()
{
    if (m_sprites & OwnSprites)
        delete[] sprites();
    m_sprites = 0;
}

// The state starts with the type's m_opaque. When the exchange fails, found receives the state
// another thread installed; this thread deletes its own and returns that one.
ThingTextureState& ThingType::makeTextureState() const
{
    auto* made = new std::shared_ptr<ThingTextureState>(std::make_shared<ThingTextureState>(m_opaque));
    std::shared_ptr<ThingTextureState>* found = nullptr;
    if (m_texture.compare_exchange_strong(found, made, std::memory_order_acq_rel, std::memory_order_acquire))
        return **made;
    // Another thread made it first.
    delete made;
    return **found;
}

std::shared_ptr<ThingTextureState> ThingType::sharedTextureState() const
{
    // This call makes sure a state is installed, so the load below never yields null.
    textureState();
    return *m_texture.load(std::memory_order_acquire);
}

int ThingType::getAnimationPhases() const { return m_animator ? m_animator->getAnimationPhases() : m_animationPhases; }

bool ThingType::hasAttribute(ThingAttr attr) const
{
    const uint64_t flag = thingAttrFlag(attr);
    return flag != 0 && (m_flags & flag) != 0;
}

int ThingType::getMeanPrice() const
{
    switch (m_id) {
    case 3043: return 10000;
    case 3031: return 1;
    case 3035: return 100;
    default: break;
    }
    // Example: buy prices 100 and 300 sum to 400, and the integer division by 2 gives 200.
    const std::vector<NPCData>& npcData = details().npcData;
    if (npcData.empty())
        return 0;
    uint64_t sum = 0;
    for (const NPCData& npc : npcData)
        sum += npc.buyPrice;
    return static_cast<int>(std::min<uint64_t>(sum / npcData.size(), INT_MAX));
}

void ThingType::setPathable(bool pathable)
{
    if (pathable)
        m_flags &= ~uint64_t{ThingFlagNotPathable};
    else
        m_flags |= ThingFlagNotPathable;
}

void ThingType::osvTinta(const std::string& color)
{
    // An empty colour resets the tint without creating details for a type that has none.
    if (color.empty()) {
        if (m_details)
            m_details->tintColor = Color::white;
        m_hasTint = false;
        return;
    }
    editDetails().tintColor = Color::fromString(color);
    m_hasTint = true;
}

void ThingType::osvLuz(int color)
{
    ThingTypeDetails& d = editDetails();
    // The colour is saved only on the first call, so every later restore returns the original.
    // Example: with colour 40, osvLuz(100) saves 40 and sets 100; osvLuz(-1) then gives 40 back.
    if (!d.lightColorSaved) {
        d.savedLightColor = m_light.color;
        d.lightColorSaved = true;
    }
    // Compared unsigned, so negative values restore the colour too.
    m_light.color = static_cast<unsigned>(color) <= 215 ? static_cast<uint8_t>(color) : d.savedLightColor;
}

void ThingType::unserializeWyml(const std::shared_ptr<WYMLNode>& node)
{
    // Tags other than opacity, image and full-ground are ignored.
    for (const auto& child : node->children()) {
        const std::string& tag = child->tag();
        if (tag == "opacity")
            m_opacity = child->value<float>();
        else if (tag == "image")
            editDetails().customImage = child->value<std::string>();
        else if (tag == "full-ground") {
            // Inverted: the override files that data sets ship write true to clear the bit.
            if (child->value<bool>())
                m_flags &= ~uint64_t{ThingFlagFullGround};
            else
                m_flags |= ThingFlagFullGround;
        }
    }
}
