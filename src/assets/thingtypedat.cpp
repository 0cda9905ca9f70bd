// Reading one thing type from the dat file.
#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "assets/assetcontext.h"
#include "assets/datcursor.h"
#include "assets/thinganimator.h"
#include "assets/thingtype.h"
#include "assets/typearena.h"
#include "core/stdext/exception.h"

namespace {

bool feature(Qln::GameFeature f) { return g_assetContext.getFeature(f); }

// The attribute list ends with an error after this many attributes.
constexpr uint16_t MaxAttributes = 255;

// The attribute numbering of the dat file changed over the client versions; this maps a
// file's code to the numbering of ThingAttr.
uint8_t remapAttribute(uint8_t attr, uint16_t version)
{
    // From version 1000: codes above 16 move down by one, so 17 becomes 16, after the three named
    // codes are handled.
    if (version >= 1000) {
        // The three named codes come before the general shift, so 35 becomes 251.
        if (attr == 16)
            return ThingAttrNoMoveAnimation;
        if (attr == 254)
            return ThingAttrUsable;
        if (attr == 35)
            return ThingAttrDefaultAction;
        return attr > 16 ? static_cast<uint8_t>(attr - 1) : attr;
    }
    // From 860 to 999 the codes are already in ThingAttr numbering.
    if (version >= 860)
        return attr;
    // From 780 to 859, code 8 is Chargeable and higher codes move down by one, so 9 becomes 8.
    if (version >= 780) {
        if (attr == 8)
            return ThingAttrChargeable;
        return attr > 8 ? static_cast<uint8_t>(attr - 1) : attr;
    }
    // From 755 to 779, only code 23 differs.
    if (version >= 755)
        return attr == 23 ? uint8_t{ThingAttrFloorChange} : attr;
    // From 740 to 754, codes 0 to 28 go through the table and higher codes pass unchanged.
    if (version >= 740) {
        static constexpr uint8_t table[] = {0,  2,  3,   4,  5,  7,  6,  8,  9,  10, 11, 12, 13, 14, 15,
                                            16, 21, 252, 30, 25, 24, 21, 28, 20, 26, 17, 18, 19, 27};
        return attr < std::size(table) ? table[attr] : attr;
    }
    // Versions below 740 use the codes as they stand.
    return attr;
}

// The flag bit of every code, looked up once per attribute read.
const std::array<uint64_t, 256> AttrFlags = [] {
    // Built once at static initialisation with one entry per byte value, so any remapped code can
    // index it.
    std::array<uint64_t, 256> flags{};
    for (size_t attr = 0; attr < flags.size(); ++attr)
        flags[attr] = thingAttrFlag(static_cast<uint8_t>(attr));
    return flags;
}();

} // namespace

// The shape of one frame group as read, kept so that groups of different sizes can be widened
// afterwards.
struct ThingType::FrameGroupShape
{
    uint8_t width;
    uint8_t height;
    size_t spriteCount;
};

// The message carries the type's id and category together with how far the attribute list got.
void ThingType::throwCorrupt(AttrTrail trail) const
{
    throw stdext::exception("corrupt data (id: {}, category: {}, count: {}, lastAttr: {})", m_id,
                            static_cast<int>(m_category), trail.count, static_cast<int>(trail.lastAttr));
}

// Reads codes until ThingAttrEnd. Each code is remapped, its flag bit is added, and the codes that
// carry a payload read it here; all others carry none. Flags start from the current m_flags.
ThingType::AttrTrail ThingType::readAttributes(DatCursor& in, uint16_t version, TypeArena* arena)
{
    // Counted in locals (the flags stored once, the trail returned): a byte-sized member written
    // per attribute would make the compiler reload the cursor after each.
    uint16_t count = 0;
    uint8_t lastAttr = 0;
    uint64_t flags = m_flags;
    for (;;) {
        const uint8_t code = in.u8();
        if (code == ThingAttrEnd)
            break;
        const uint8_t attr = remapAttribute(code, version);
        lastAttr = attr;
        // The flag bit is set for every attribute, including those with no payload.
        flags |= AttrFlags[attr];

        switch (attr) {
        case ThingAttrGround: m_groundSpeed = in.u16(); break;
        case ThingAttrWritable:
        case ThingAttrWritableOnce: m_maxTextLength = in.u16(); break;
        case ThingAttrLight:
            // Each value is read as 16 bits and only its low byte is kept.
            m_light.intensity = static_cast<uint8_t>(in.u16());
            m_light.color = static_cast<uint8_t>(in.u16());
            break;
        case ThingAttrDisplacement:
            if (version >= 755) {
                // Signed offsets with FeatureSignedDisplacement; unsigned before.
                if (feature(Qln::FeatureSignedDisplacement)) {
                    m_displacement.x = in.i16();
                    m_displacement.y = in.i16();
                } else {
                    m_displacement.x = in.u16();
                    m_displacement.y = in.u16();
                }
            } else {
                // Before 755 the attribute has no payload, and the offset is fixed at 8,8.
                m_displacement = {8, 8};
            }
            break;
        case ThingAttrElevation: m_elevation = static_cast<uint8_t>(in.u16()); break;
        case ThingAttrMinimapColor: m_minimapColor = static_cast<uint8_t>(in.u16()); break;
        case ThingAttrLensHelp: m_lensHelp = static_cast<uint8_t>(in.u16()); break;
        case ThingAttrCloth: m_clothSlot = static_cast<uint8_t>(in.u16()); break;
        // The payload fields come in this fixed order; the market name is a string between showAs
        // and the vocation mask.
        case ThingAttrMarket: {
            MarketData& market = editMarket(arena);
            market.category = static_cast<uint8_t>(in.u16());
            market.tradeAs = in.u16();
            market.showAs = in.u16();
            market.name = in.string();
            market.restrictVocation = in.u16();
            market.requiredLevel = in.u16();
            break;
        }
        case ThingAttrDefaultAction: m_defaultAction = static_cast<uint8_t>(in.u16()); break;
        default: break;
        }

        // The loop stops at the 255th attribute even if End would come next, and the type is then
        // reported as corrupt.
        if (++count == MaxAttributes)
            break;
    }
    // Flags are stored before the corrupt check, so they stay set when it throws.
    m_flags = flags;
    if (count == MaxAttributes)
        throwCorrupt({count, lastAttr});
    return {count, lastAttr};
}

// Reads into a scratch buffer of MaxSprites ids. The inner overload leaves m_sprites pointing into
// room, so setSprites is called while room still exists. in.sync() runs after every read through
// the cursor.
void ThingType::unserialize(uint16_t clientId, ThingCategory category, const FileStreamPtr& fin)
{
    if (!fin->isCaching())
        fin->cache();
    DatCursor in(*fin);
    std::vector<uint32_t> room(MaxSprites);
    const size_t count = unserialize(clientId, category, in, room.data());
    setSprites({room.data(), count});
    in.sync();
}

// room must hold MaxSprites ids. With an arena, animator storage is placed in it; without one, it
// is made on its own.
size_t ThingType::unserialize(uint16_t clientId, ThingCategory category, DatCursor& in, uint32_t* room,
                              TypeArena* arena)
{
    m_null = false;
    m_id = clientId;
    m_category = category;

    const uint16_t version = g_assetContext.getClientVersion();
    const AttrTrail trail = readAttributes(in, version, arena);

    // The group-count byte exists only for creatures with FeatureFrameGroups; every other type has
    // exactly one group.
    const bool hasGroups = category == ThingCategoryCreature && feature(Qln::FeatureFrameGroups);
    const uint8_t groupCount = hasGroups ? in.u8() : 1;
    const bool hasAnimations = feature(Qln::FeatureAnimations);
    const bool wideIds = feature(Qln::FeatureWideSpriteIds);

    m_animationPhases = 0;
    size_t totalSprites = 0;
    // Written field by field: a group count is one byte, so this holds them all unfilled.
    std::array<FrameGroupShape, 255> groups;
    for (int i = 0; i < groupCount; ++i) {
        // Group type 1 fills m_animator and type 0 fills m_idleAnimator.
        const uint8_t groupType = hasGroups ? in.u8() : 0;
        const uint8_t width = in.u8();
        const uint8_t height = in.u8();
        // Each group overwrites m_size. The real-size byte is present only when width or height is
        // above 1, and the largest value seen is kept.
        m_size = {width, height};
        if (width > 1 || height > 1)
            m_realSize = std::max(m_realSize, in.u8());
        m_layers = in.u8();
        m_numPatternX = in.u8();
        m_numPatternY = in.u8();
        // The pattern-depth byte exists only from version 755; before that the depth is 1.
        m_numPatternZ = version >= 755 ? in.u8() : 1;
        const uint8_t phases = in.u8();
        m_animationPhases = static_cast<uint8_t>(m_animationPhases + phases);

        // An animation block is present only with more than one phase and FeatureAnimations.
        if (phases > 1 && hasAnimations) {
            TypePart<ThingAnimator>* slot = groupType == 1 ? &m_animator : groupType == 0 ? &m_idleAnimator : nullptr;
            if (!slot) {
                // A group of another type: its block is read and dropped.
                ThingAnimator dropped;
                dropped.unserializeDat(phases, in);
            } else if (arena) {
                // The phase durations are placed in the arena, one per phase, before the animator
                // reads them.
                auto* durations = static_cast<ThingAnimator::PhaseDuration*>(
                    arena->place(phases * sizeof(ThingAnimator::PhaseDuration), alignof(ThingAnimator::PhaseDuration)));
                slot->make(arena).unserializeDat(phases, in, durations);
            } else {
                slot->make(nullptr).unserializeDat(phases, in);
            }
        }

        // Checked before any id is written: room holds MaxSprites ids.
        const uint64_t count =
            uint64_t{width} * height * m_layers * m_numPatternX * m_numPatternY * m_numPatternZ * phases;
        // totalSprites never exceeds MaxSprites, so the subtraction cannot wrap.
        if (count > MaxSprites - totalSprites)
            throw stdext::exception("a thing type has more than {} sprites", MaxSprites);
        // wideIds selects the stored width of each id.
        in.readIds(room + totalSprites, static_cast<uint32_t>(count), wideIds);
        totalSprites += count;
        FrameGroupShape& shape = groups[i];
        shape.width = width;
        shape.height = height;
        shape.spriteCount = static_cast<size_t>(count);
    }

    // Only the groups actually read are examined.
    const std::span<const FrameGroupShape> read(groups.data(), groupCount);
    const bool sizesDiffer = std::any_of(read.begin(), read.end(), [&](const FrameGroupShape& g) {
        return g.width != read.front().width || g.height != read.front().height;
    });
    // Widening happens only with more than one group of differing sizes.
    if (read.size() > 1 && sizesDiffer)
        totalSprites = widenFrameGroups(read, room, totalSprites, trail);

    // Owned sprite storage is released before m_sprites is pointed at the caller's buffer.
    if (m_sprites & OwnSprites) [[unlikely]]
        dropOwnSprites();
    m_sprites = reinterpret_cast<uintptr_t>(room);
    m_spriteCount = static_cast<uint16_t>(totalSprites);
    return totalSprites;
}

// The common size is the largest width and the largest height of all groups. When the ids already
// match that size across all phases, the list is returned unchanged.
size_t ThingType::widenFrameGroups(std::span<const FrameGroupShape> groups, uint32_t* room, size_t count,
                                   AttrTrail trail)
{
    int width = 0;
    int height = 0;
    for (const FrameGroupShape& g : groups) {
        width = std::max<int>(width, g.width);
        height = std::max<int>(height, g.height);
    }
    m_size = {width, height};
    const uint64_t expected =
        uint64_t{m_layers} * m_numPatternZ * m_numPatternY * m_numPatternX * m_animationPhases * height * width;
    if (expected == count)
        return count;

    // Every frame of a smaller group becomes a frame of the common size. A group without
    // area has no frames to widen, and the widened list obeys the same limit as the file's.
    uint64_t total = 0;
    // Example: a 1x1 group with 4 ids under a common 2x2 size has 4 frames and becomes 16 ids.
    for (const FrameGroupShape& g : groups) {
        if (g.width == width && g.height == height)
            total += g.spriteCount;
        else if (g.width == 0 || g.height == 0)
            throwCorrupt(trail);
        else
            total += g.spriteCount / (g.width * g.height) * static_cast<uint64_t>(width * height);
    }
    if (total > MaxSprites)
        throw stdext::exception("a thing type has more than {} sprites", MaxSprites);

    std::vector<uint32_t> widened;
    widened.reserve(static_cast<size_t>(total));
    const uint32_t* source = room;
    for (const FrameGroupShape& g : groups) {
        if (g.width == width && g.height == height) {
            widened.insert(widened.end(), source, source + g.spriteCount);
            source += g.spriteCount;
            continue;
        }
        // Each frame fills width*height slots, width in the outer loop and height in the inner
        // one. Slots outside the group's own shape get 0, so a 1x1 frame yields its id followed by
        // three zeros.
        const size_t frames = g.spriteCount / (g.width * g.height);
        for (size_t f = 0; f < frames; ++f)
            for (int l = 0; l < width; ++l)
                for (int m = 0; m < height; ++m)
                    widened.push_back(l < g.width && m < g.height ? *source++ : 0);
    }
    // Within MaxSprites, checked above.
    std::copy(widened.begin(), widened.end(), room);
    // The caller stores this as the new sprite count.
    return widened.size();
}
