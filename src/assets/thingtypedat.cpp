// Reading one thing type from the dat file.
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "assets/thinganimator.h"
#include "assets/thingtype.h"
#include "core/stdext/exception.h"
#include "game/game.h"

namespace {

// The attribute list ends with an error after this many attributes.
constexpr uint16_t MaxAttributes = 255;

// The attribute numbering of the dat file changed over the client versions; this maps a
// file's code to the numbering of ThingAttr.
uint8_t remapAttribute(uint8_t attr, uint16_t version)
{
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
    if (version >= 860)
        return attr;
    if (version >= 780) {
        if (attr == 8)
            return ThingAttrChargeable;
        return attr > 8 ? static_cast<uint8_t>(attr - 1) : attr;
    }
    if (version >= 755)
        return attr == 23 ? uint8_t{ThingAttrFloorChange} : attr;
    if (version >= 740) {
        static constexpr uint8_t table[] = {0,  2,  3,  4,  5,  7,  6,  8,   9,  10, 11, 12, 13, 14, 15,
                                            16, 21, 252, 30, 25, 24, 21, 28, 20, 26, 17, 18, 19, 27};
        return attr < std::size(table) ? table[attr] : attr;
    }
    return attr;
}

} // namespace

// Little-endian reads straight from a cached stream's memory, from the stream's position on;
// the dat reader's hot path. Reads the stream's own getters serve (strings, animation blocks)
// go through the stream, handing the position over and back.
class DatCursor
{
public:
    explicit DatCursor(FileStream& stream) : m_stream(stream), m_data(stream.data()), m_size(stream.size()), m_pos(stream.tell()) {}

    uint8_t u8()
    {
        need(1);
        return m_data[m_pos++];
    }
    uint16_t u16()
    {
        need(2);
        const auto v = static_cast<uint16_t>(m_data[m_pos] | m_data[m_pos + 1] << 8);
        m_pos += 2;
        return v;
    }
    uint32_t u32()
    {
        need(4);
        const uint32_t v = uint32_t{m_data[m_pos]} | uint32_t{m_data[m_pos + 1]} << 8 |
                           uint32_t{m_data[m_pos + 2]} << 16 | uint32_t{m_data[m_pos + 3]} << 24;
        m_pos += 4;
        return v;
    }
    int16_t i16() { return static_cast<int16_t>(u16()); }

    // Appends count sprite ids of 16 or 32 bits.
    void appendIds(std::vector<uint32_t>& out, uint32_t count, bool wide)
    {
        const uint32_t width = wide ? 4 : 2;
        need(count * width);
        if (count == 0)
            return;
        const size_t start = out.size();
        out.resize(start + count);
        const uint8_t* p = m_data + m_pos;
        if (wide && std::endian::native == std::endian::little) {
            // The file's order is the machine's: the ids are copied as they lie.
            std::memcpy(out.data() + start, p, size_t{count} * 4);
        } else {
            for (uint32_t i = 0; i < count; ++i, p += width)
                out[start + i] = wide ? (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24)
                                      : (uint32_t{p[0]} | uint32_t{p[1]} << 8);
        }
        m_pos += count * width;
    }

    // Runs f(stream) with the stream at the cursor's position and continues where f left it.
    template<typename F>
    void viaStream(F&& f)
    {
        m_stream.seek(m_pos);
        f(m_stream);
        m_pos = m_stream.tell();
    }
    void sync() { m_stream.seek(m_pos); }

private:
    void need(uint32_t count) const
    {
        // The stream's own message for a read past the end.
        if (m_size - m_pos < count)
            throw stdext::exception("in file '{}': read failed", m_stream.name());
    }

    FileStream& m_stream;
    const uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_pos;
};

struct ThingType::FrameGroupShape
{
    uint8_t width;
    uint8_t height;
    size_t spriteCount;
};

void ThingType::throwCorrupt() const
{
    throw stdext::exception("corrupt data (id: {}, category: {}, count: {}, lastAttr: {})", m_id,
                            static_cast<int>(m_category), m_attrCount, static_cast<int>(m_lastAttr));
}

void ThingType::readAttributes(DatCursor& in, uint16_t version)
{
    m_attrCount = 0;
    for (;;) {
        const uint8_t code = in.u8();
        if (code == ThingAttrEnd)
            break;
        const uint8_t attr = remapAttribute(code, version);
        m_lastAttr = attr;
        m_flags |= thingAttrFlag(attr);

        switch (attr) {
        case ThingAttrGround:
            m_groundSpeed = in.u16();
            break;
        case ThingAttrWritable:
        case ThingAttrWritableOnce:
            m_maxTextLength = in.u16();
            break;
        case ThingAttrLight:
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
                m_displacement = {8, 8};
            }
            break;
        case ThingAttrElevation:
            m_elevation = static_cast<uint8_t>(in.u16());
            break;
        case ThingAttrMinimapColor:
            m_minimapColor = static_cast<uint8_t>(in.u16());
            break;
        case ThingAttrLensHelp:
            m_lensHelp = static_cast<uint8_t>(in.u16());
            break;
        case ThingAttrCloth:
            m_clothSlot = static_cast<uint8_t>(in.u16());
            break;
        case ThingAttrMarket:
            m_market.category = static_cast<uint8_t>(in.u16());
            m_market.tradeAs = in.u16();
            m_market.showAs = in.u16();
            in.viaStream([&](FileStream& stream) { m_market.name = stream.getString(); });
            m_market.restrictVocation = in.u16();
            m_market.requiredLevel = in.u16();
            break;
        case ThingAttrDefaultAction:
            m_defaultAction = static_cast<uint8_t>(in.u16());
            break;
        default:
            break;
        }

        if (++m_attrCount == MaxAttributes)
            throwCorrupt();
    }
}

void ThingType::unserialize(uint16_t clientId, ThingCategory category, const FileStreamPtr& fin)
{
    m_null = false;
    m_id = clientId;
    m_category = category;

    if (!fin->isCaching())
        fin->cache();
    DatCursor in(*fin);
    const uint16_t version = g_game.getClientVersion();
    readAttributes(in, version);

    const bool hasGroups = category == ThingCategoryCreature && feature(Qln::FeatureFrameGroups);
    const uint8_t groupCount = hasGroups ? in.u8() : 1;
    const bool hasAnimations = feature(Qln::FeatureAnimations);
    const bool wideIds = feature(Qln::FeatureWideSpriteIds);

    m_animationPhases = 0;
    uint64_t totalSprites = 0;
    absl::InlinedVector<FrameGroupShape, 4> groups;
    for (int i = 0; i < groupCount; ++i) {
        const uint8_t groupType = hasGroups ? in.u8() : 0;
        const uint8_t width = in.u8();
        const uint8_t height = in.u8();
        m_size = {width, height};
        if (width > 1 || height > 1)
            m_realSize = std::max(m_realSize, in.u8());
        m_layers = in.u8();
        m_numPatternX = in.u8();
        m_numPatternY = in.u8();
        m_numPatternZ = version >= 755 ? in.u8() : 1;
        const uint8_t phases = in.u8();
        m_animationPhases = static_cast<uint8_t>(m_animationPhases + phases);

        if (phases > 1 && hasAnimations) {
            auto animator = std::make_unique<ThingAnimator>();
            in.viaStream([&](FileStream&) { animator->unserializeDat(phases, fin); });
            if (groupType == 1)
                m_animator = std::move(animator);
            else if (groupType == 0)
                m_idleAnimator = std::move(animator);
        }

        const uint64_t count = uint64_t{width} * height * m_layers * m_numPatternX * m_numPatternY * m_numPatternZ * phases;
        totalSprites += count;
        if (totalSprites > MaxSprites)
            throw stdext::exception("a thing type has more than {} sprites", MaxSprites);
        in.appendIds(m_spritesIndex, static_cast<uint32_t>(count), wideIds);
        groups.push_back({width, height, static_cast<size_t>(count)});
    }

    const bool sizesDiffer = std::any_of(groups.begin(), groups.end(), [&](const FrameGroupShape& g) {
        return g.width != groups.front().width || g.height != groups.front().height;
    });
    if (groups.size() > 1 && sizesDiffer)
        widenFrameGroups(groups);

    in.sync();
}

void ThingType::widenFrameGroups(std::span<const FrameGroupShape> groups)
{
    int width = 0;
    int height = 0;
    for (const FrameGroupShape& g : groups) {
        width = std::max<int>(width, g.width);
        height = std::max<int>(height, g.height);
    }
    m_size = {width, height};
    const uint64_t expected = uint64_t{m_layers} * m_numPatternZ * m_numPatternY * m_numPatternX * m_animationPhases * height * width;
    if (expected == m_spritesIndex.size())
        return;

    // Every frame of a smaller group becomes a frame of the common size. A group without
    // area has no frames to widen, and the widened list obeys the same limit as the file's.
    uint64_t total = 0;
    for (const FrameGroupShape& g : groups) {
        if (g.width == width && g.height == height)
            total += g.spriteCount;
        else if (g.width == 0 || g.height == 0)
            throwCorrupt();
        else
            total += g.spriteCount / (g.width * g.height) * static_cast<uint64_t>(width * height);
    }
    if (total > MaxSprites)
        throw stdext::exception("a thing type has more than {} sprites", MaxSprites);

    std::vector<uint32_t> widened;
    widened.reserve(static_cast<size_t>(total));
    auto source = m_spritesIndex.cbegin();
    for (const FrameGroupShape& g : groups) {
        if (g.width == width && g.height == height) {
            widened.insert(widened.end(), source, source + static_cast<ptrdiff_t>(g.spriteCount));
            source += static_cast<ptrdiff_t>(g.spriteCount);
            continue;
        }
        const size_t frames = g.spriteCount / (g.width * g.height);
        for (size_t f = 0; f < frames; ++f)
            for (int l = 0; l < width; ++l)
                for (int m = 0; m < height; ++m)
                    widened.push_back(l < g.width && m < g.height ? *source++ : 0);
    }
    m_spritesIndex = std::move(widened);
}
