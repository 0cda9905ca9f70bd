/*
 * Implements the item thing. It covers pooled creation and in-place reuse, a type lookup cached
 * against the type tables' generation, sprite pattern selection from count, hooks, position or
 * fluid, and drawing. Drawing runs draw, then animationPhase, then internalDraw. A second,
 * one-colour pass follows for marked or highlighted items. When the item has no shader of its own,
 * a pulsing outline glow is chosen from its decoration quality. The three glow programs are built
 * from GLSL text on first demand, and their ids are cached in atomics. drawSlots paints up to
 * three diamond indicators from filled rectangles.
 */
#include "game/item.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>

#include "assets/thinganimator.h"
#include "assets/thingtype.h"
#include "core/blockpool.h"
#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/stats.h"
#include "game/attachedeffect.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/lightview.h"
#include "game/redraw.h"
#include "game/thingtypelookup.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/shadermanager.h"
#include "map/map.h"
#include "map/tile.h"

namespace {

// Up to this client version, items that are neither splashes nor fluid containers report subtype
// 1. Later versions report 0.
constexpr uint16_t SUBTYPE_ONE_MAX_VERSION = 862;

// Server fluid -> sprite fluid, used with FeatureNewFluids; fluids above the table draw as 0.
constexpr std::array<uint8_t, 21> SPRITE_FLUIDS = {0, 1, 7, 3, 3, 2, 4, 3, 5, 6, 7, 2, 5, 3, 5, 6, 3, 3, 8, 10, 9};

// The name under which the program is registered and looked up, and its halo colour as the text of
// three GLSL vec3 components.
struct GlowProgram
{
    const char* name;
    const char* color;
};
constexpr std::array<GlowProgram, 3> GLOW_PROGRAMS = {{
    {"OsV - Brilho 1", "1.00, 1.00, 1.00"},
    {"OsV - Brilho 2", "0.30, 0.60, 1.00"},
    {"OsV - Brilho 3", "1.00, 0.80, 0.20"},
}};

// An outline halo in `haloColor` around the visible texels, pulsing with u_Time.
std::string glowFragment(const char* color)
{
    // The colour text is spliced into a vec3 literal ahead of the GLSL. Alpha is sampled at eight
    // neighbours 1/64 away, with diagonals weighted 0.6. Halo appears only where the texel itself
    // is transparent, through the (1 - c.a) factor. The pulse swings from 0.1 to 1.0 (0.55 ±
    // 0.45), so haloAlpha peaks at 0.8.
    return std::string("const vec3 haloColor = vec3(") + color + R"glsl();
uniform float u_Time;
uniform sampler2D u_Tex0;
varying vec2 v_TexCoord;
float alphaAt(vec2 offset) { return texture2D(u_Tex0, v_TexCoord + offset).a; }
void main()
{
    vec4 c = texture2D(u_Tex0, v_TexCoord);
    float d = 1.0 / 64.0;
    float axial = max(max(alphaAt(vec2(d, 0.0)), alphaAt(vec2(-d, 0.0))), max(alphaAt(vec2(0.0, d)), alphaAt(vec2(0.0, -d))));
    float diagonal = max(max(alphaAt(vec2(d, d)), alphaAt(vec2(-d, d))), max(alphaAt(vec2(d, -d)), alphaAt(vec2(-d, -d))));
    float halo = max(axial, 0.6 * diagonal);
    float pulse = 0.55 + 0.45 * sin(2.5 * u_Time);
    float haloAlpha = halo * 0.80 * pulse * (1.0 - c.a);
    gl_FragColor = vec4(mix(haloColor, c.rgb, c.a), clamp(c.a + haloAlpha, 0.0, 1.0));
}
)glsl";
}

// Set by the first glowShaderId call with a quality of 1 to 3. From then on, no call posts the
// programs again.
std::atomic<bool> s_glowRegistered{false};
// Ids of the three programs once found, 0 before.
std::array<std::atomic<uint8_t>, 3> s_glowIds{};

// The signed remainder of a coordinate, 0 for a pattern count of 0.
uint8_t patternOf(int32_t coordinate, int count) { return count <= 1 ? 0 : static_cast<uint8_t>(coordinate % count); }

} // namespace

ItemPtr Item::create(int id)
{
    // Items come and go by the thousand as the view moves: pooled blocks spare the allocator.
    auto item = stdext::makePooledShared<Item>();
    // Non-positive ids become 0. setId also turns ids outside the item table into 0.
    item->setId(id > 0 ? static_cast<uint32_t>(id) : 0);
    return item;
}

bool Item::isRenewable(const ItemPtr& item)
{
    // `item` is taken by reference, so a use count of 1 means no holder exists besides the
    // caller's pointer.
    return item && item.use_count() == 1 && !item->hasScriptState() && !item->hasAttachmentState();
}

void Item::renew(int id)
{
    // Counting one thing destroyed and one created keeps the statistics as if the old item had
    // been freed and a new one made.
    g_stats.thingDestroyed();
    resetThingState();
    m_countOrSubType = 0;
    m_durationTime = 0;
    m_charges = 0;
    m_tier = 0;
    m_decoration = 0;
    m_slotStates = 0;
    m_glowSuppressed = false;
    m_color = Color::white;
    m_tooltip.clear();
    g_stats.thingCreated();
    setId(id > 0 ? static_cast<uint32_t>(id) : 0);
}

ItemPtr Item::clone() const
{
    // The member-wise copy goes through TypeCache's own copy constructor, because std::atomic
    // members cannot be copied directly.
    auto copy = std::make_shared<Item>(*this);
    copy->copyAttachmentsFrom(*this);
    return copy;
}

void Item::setId(uint32_t id)
{
    // Only the low 16 bits name the type.
    const auto low = static_cast<uint16_t>(id);
    // For example, id 0x10064 keeps its low bits, 100. m_id becomes 100 if that id is in the item
    // table, and 0 otherwise.
    m_id = isThingIdInTable(low, ThingCategoryItem) ? low : 0;
    // The generation is read first: a load that begins meanwhile leaves the pair outdated,
    // never current with a type of older tables.
    const uint32_t generation = g_things.getGeneration();
    m_typeCache.set(findThingType(m_id, ThingCategoryItem), generation);
    // A ground that changes type changes its square's walk and speed.
    if (m_stackPos >= 0)
        g_map.refreshWalkWord(m_position);
}

ThingType* Item::lookUpThingType() const { return findThingType(m_id, ThingCategoryItem); }

void Item::setCount(int count)
{
    // The value is truncated to 16 bits. For example, -1 is stored as 65535.
    m_countOrSubType = static_cast<uint16_t>(count);
    updatePatterns();
}

// Non-stackable items always count as one, whatever the stored value is.
int Item::getCount() const { return isStackable() ? m_countOrSubType : 1; }

int Item::getSubType() const
{
    const ThingType* type = getThingType();
    // Splashes and fluid containers report their stored fluid value as the subtype.
    if (type && (type->isSplash() || type->isFluidContainer()))
        return m_countOrSubType;
    return g_game.getClientVersion() <= SUBTYPE_ONE_MAX_VERSION ? 1 : 0;
}

bool Item::hasClockExpire() const { return typeFlag(&ThingType::hasClockExpire); }
bool Item::hasExpire() const { return typeFlag(&ThingType::hasExpire); }

void Item::onPositionChange(const Position& /*newPos*/, const Position& /*oldPos*/) { updatePatterns(); }

void Item::updatePatterns()
{
    // All patterns are cleared first, so an item without a type draws with pattern (0, 0, 0).
    m_xPattern = m_yPattern = m_zPattern = 0;
    const ThingType* type = getThingType();
    if (!type)
        return;
    const int numX = type->getNumPatternX();
    const int numY = type->getNumPatternY();

    // A stackable with a 4x2 pattern grid picks its sprite by count. Counts 1 to 4 give x 0 to 3
    // on row 0. From 5 up, row 1 is used, with x 0 for 5 to 9, 1 for 10 to 24, 2 for 25 to 49, and
    // 3 for 50 and more. For example, count 30 gives (2, 1).
    if (type->isStackable() && numX == 4 && numY == 2) {
        const int count = m_countOrSubType;
        if (count <= 0) {
            // (0, 0)
        } else if (count < 5) {
            m_xPattern = static_cast<uint8_t>(count - 1);
        } else {
            m_yPattern = 1;
            m_xPattern = count < 10 ? 0 : count < 25 ? 1 : count < 50 ? 2 : 3;
        }
        return;
    }
    // A hangable takes its column from the hook flag of its tile. With no tile, no hook, or too
    // few pattern columns for the hook, x stays 0.
    if (type->isHangable()) {
        const TilePtr tile = g_map.getTile(m_position);
        if (!tile)
            return;
        if (tile->hasFlag(Tile::HookSouth))
            m_xPattern = numX >= 2 ? 1 : 0;
        else if (tile->hasFlag(Tile::HookEast))
            m_xPattern = numX >= 3 ? 2 : 0;
        return;
    }
    // Other items that are not fluids repeat their patterns by position. For example, x 103 with
    // four x-patterns gives 103 % 4 = 3.
    if (!type->isSplash() && !type->isFluidContainer()) {
        m_xPattern = patternOf(m_position.x, numX);
        m_yPattern = patternOf(m_position.y, numY);
        m_zPattern = patternOf(m_position.z, type->getNumPatternZ());
        return;
    }
    // The fluid picks a cell in a grid four wide: x is fluid % 4 and y is fluid / 4, each wrapped
    // by the sprite's pattern counts. For example, fluid 6 with a 4x2 grid gives (2, 1). With one
    // x-pattern, x is always 0.
    int fluid = m_countOrSubType;
    if (g_game.getFeature(Qln::FeatureNewFluids))
        fluid = fluid < static_cast<int>(SPRITE_FLUIDS.size()) ? SPRITE_FLUIDS[fluid] : 0;
    m_xPattern = static_cast<uint8_t>((fluid % 4) % std::max(numX, 1));
    m_yPattern = static_cast<uint8_t>((fluid / 4) % std::max(numY, 1));
}

int Item::animationPhase(ThingType* type) const
{
    if (!type)
        return 0;
    // A type with at most one idle phase, or an item that does not animate, stays at phase 0.
    // Otherwise the type's own animator wins, and the clock with the configured item ticks per
    // frame is the fallback.
    const int phases = idlePhaseCount(*type);
    if (phases <= 1 || !m_animate)
        return 0;
    if (ThingAnimator* animator = frameAnimator(*type))
        return animator->getPhase();
    return redraw::clockPhase(g_gameConfig.getItemTicksPerFrame(), phases);
}

int Item::getExactSize(int layer, int, int, int, int)
{
    ThingType* type = getThingType();
    // The pattern and phase arguments are ignored. The item's own patterns and current phase are
    // used, and the result is 0 without a type.
    return type ? type->getExactSize(layer, m_xPattern, m_yPattern, m_zPattern, getCurrentAnimationPhase()) : 0;
}

const char* Item::glowShaderName(int quality)
{
    // Qualities 1 to 3 map to table indices 0 to 2. Any other value gives nullptr.
    return quality >= 1 && quality <= 3 ? GLOW_PROGRAMS[static_cast<size_t>(quality - 1)].name : nullptr;
}

uint8_t Item::glowShaderId(int quality)
{
    if (quality < 1 || quality > 3)
        return 0;
    // The flag is set before the posts, so that concurrent draw tasks post once.
    if (!s_glowRegistered.exchange(true))
        for (const GlowProgram& program : GLOW_PROGRAMS)
            g_shaders.createFragmentShaderFromCode(program.name, glowFragment(program.color), true);
    // Each id is looked up lazily. Until its program exists, getShader finds nothing, so 0 is
    // returned and later calls look again. The first nonzero id found is kept for good.
    std::atomic<uint8_t>& cached = s_glowIds[static_cast<size_t>(quality - 1)];
    uint8_t id = cached.load(std::memory_order_relaxed);
    if (id == 0) {
        if (const auto shader = g_shaders.getShader(GLOW_PROGRAMS[static_cast<size_t>(quality - 1)].name)) {
            id = shader->getId();
            cached.store(id, std::memory_order_relaxed);
        }
    }
    return id;
}

void Item::draw(const Point& dest, bool drawThings, LightView* lightView)
{
    ThingType* type = getThingType();
    if (!canDrawWith(m_color, type))
        return;
    const int phase = animationPhase(type);
    // Only the normal pass receives the light view, so light is added once. Marking takes
    // precedence over highlighting, and at most one colour pass follows.
    internalDraw(*type, phase, dest, m_color, drawThings, false, lightView);
    if (isMarked())
        internalDraw(*type, phase, dest, getMarkedColor(), drawThings, true, nullptr);
    else if (isHighlighted())
        internalDraw(*type, phase, dest, getHighlightColor(), drawThings, true, nullptr);
}

void Item::internalDraw(ThingType& type, int phase, const Point& dest, const Color& color, bool drawThings,
                        bool markedPass, LightView* lightView)
{
    DrawPool* pool = g_drawPool.getCurrentPool();
    // Without a current pool, nothing is drawn.
    if (!pool)
        return;
    const auto drawType = [&] {
        type.draw(dest, 0, m_xPattern, m_yPattern, m_zPattern, phase, color, drawThings, lightView);
        // Resetting an unset program changes nothing; most items have none. A reset also ends
        // the marked pass's one-colour program.
        if (pool->getShaderProgram())
            pool->resetShaderProgram();
    };
    // The colour pass draws the bare sprite: no attached effects, no particles and no glow.
    if (markedPass) {
        // The sprite's silhouette in the colour, over the normal pass.
        pool->setShaderProgram(g_painter ? g_painter->getDrawReplaceColorProgram() : nullptr);
        drawType();
        return;
    }
    drawWithAttachedEffects(dest, dest, lightView, [&] {
        // The item's own shader takes precedence over the glow. The program is set just around
        // drawType, which resets it, so it applies only to the item's sprite.
        uint8_t shaderId = m_shaderId;
        // The glow stands in for a shader of the item's own; item widgets suppress it.
        if (shaderId == 0 && getGlowQuality() != 0 && !m_glowSuppressed)
            shaderId = glowShaderId(getGlowQuality());
        if (shaderId != 0)
            pool->setShaderProgram(g_shaders.getShaderById(shaderId));
        drawType();
    });
    // Particles are drawn after the item and its attached effects.
    drawAttachedParticlesEffect(dest);
}

void Item::drawLight(const Point& dest, LightView* lightView)
{
    if (!lightView)
        return;
    // Light ignores animation: the type is drawn at phase 0, in white, with drawThings false. Each
    // attached effect then adds its own light.
    if (ThingType* type = getThingType())
        type->draw(dest, 0, m_xPattern, m_yPattern, m_zPattern, 0, Color::white, false, lightView);
    for (const AttachedEffectPtr& effect : getAttachedEffects())
        effect->drawLight(dest, lightView);
}

void Item::drawSlots(const Rect& rect) const
{
    const int slots = getSlotCount();
    if (slots == 0)
        return;
    struct StateColors
    {
        Color fill;
        Color shade;
    };
    static const std::array<StateColors, 4> STATE_COLORS = {{
        {Color(60, 60, 66), Color(26, 26, 30)},
        {Color(255, 150, 150), Color(222, 40, 48)},
        {Color(170, 205, 255), Color(58, 118, 255)},
        {Color(170, 245, 185), Color(48, 196, 84)},
    }};
    // Each slot reads two bits: slot 0 uses bits 0-1, slot 1 bits 2-3, and slot 2 bits 4-5. The
    // value indexes STATE_COLORS.
    const auto stateOf = [this](int slot) { return (m_slotStates >> (2 * slot)) & 0x03; };
    // The gold rim is used only when there are exactly three slots and every state is nonzero.
    bool allFilled = slots == 3;
    for (int slot = 0; slot < slots; ++slot)
        allFilled = allFilled && stateOf(slot) != 0;
    const Color rim = allFilled ? Color(255, 205, 80) : Color(150, 150, 155);
    // The outline is black with alpha 0.667 * 255, which truncates to 170.
    const Color outline(0, 0, 0, static_cast<uint8_t>(0.667f * 255.f));

    // The unit is about width / 32, rounded with a 0.25 bias and at least 1. For example, a
    // 32-pixel rectangle gives 1 and a 64-pixel one gives 2.
    const int unit = std::max(1, static_cast<int>((rect.right() - rect.left() + 1) * 0.03125 + 0.25));
    // Each indicator is nine units wide and flush with the right edge.
    const int left = rect.right() + 1 - 9 * unit;
    // Slots are stacked ten units apart (nine tall plus a one-unit gap), and the block is centred
    // vertically. For example, top 0, bottom 31, unit 1 and three slots give (31 - 30 - 0 + 1 + 1)
    // / 2 = 1.
    const int firstTop = rect.top() + (rect.bottom() - 10 * unit * slots - rect.top() + 1 + unit) / 2;
    // Fills columns fromColumn to toColumn inclusive as one rectangle one unit tall. An empty
    // range draws nothing.
    const auto cells = [unit, left](int fromColumn, int toColumn, int y, const Color& color) {
        if (toColumn < fromColumn)
            return;
        g_drawPool.addFilledRect(Rect(left + fromColumn * unit, y, (toColumn - fromColumn + 1) * unit, unit), color);
    };

    for (int slot = 0; slot < slots; ++slot) {
        const int top = firstTop + slot * 10 * unit;
        const StateColors& colors = STATE_COLORS[static_cast<size_t>(stateOf(slot))];
        // Each of the nine rows is one line of a diamond, with a = |4 - row|. The outline spans
        // columns a to 8 - a: row 0 covers only column 4, and row 4 covers columns 0 to 8. The rim
        // is inset by one on rows 1-7 and the shade by two on rows 2-6.
        for (int row = 0; row < 9; ++row) {
            const int a = std::abs(4 - row);
            const int y = top + row * unit;
            cells(a, 8 - a, y, outline);
            if (row >= 1 && row <= 7)
                cells(a + 1, 7 - a, y, rim);
            if (row >= 2 && row <= 6)
                cells(a + 2, 6 - a, y, colors.shade);
        }
        // A fill dot goes at column 3, row 3. A second dot at column 4, row 2 is added only for
        // nonzero states.
        cells(3, 3, top + 3 * unit, colors.fill);
        if (stateOf(slot) != 0)
            cells(4, 4, top + 2 * unit, colors.fill);
    }
}
