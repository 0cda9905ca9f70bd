/*
 * Implements the base map object: stats counting for every constructor and the destructor,
 * position and stack placement, container parentage, the shader, the marked and highlighted
 * overlays with their pulse, the growing scale and the draw gate. Most type questions forward to
 * getThingType() and fall back to 0, false or an empty value when it is null. The overlay setters
 * compare before they store, because the draw tasks read those members, and the pulse and the
 * scale ask for redraws while they change.
 */
#include "game/thing.h"

#include <cmath>
#include <cstdlib>

#include "assets/thingtype.h"
#include "core/clock.h"
#include "core/logger.h"
#include "core/stats.h"
#include "game/game.h"
#include "game/redraw.h"
#include "graphics/shadermanager.h"
#include "map/map.h"
#include "map/tile.h"

namespace {

// Things at or below this alpha are not drawn.
constexpr float MIN_VISIBLE_ALPHA = 0.003f;

// The tile marks every thing it takes off white again, and selects in yellow: those two skip
// the general parser, which costs more than the rest of a removal.
Color markColor(const std::string& name)
{
    if (name == "white")
        return Color::white;
    if (name == "yellow")
        return Color::yellow;
    return Color::fromString(name);
}

// Client versions up to and including this one put splashes in the ground band of the stack
// (priority 0); later ones rank them by their other flags.
constexpr uint16_t SPLASH_ON_BOTTOM_MAX_VERSION = 800;

} // namespace

Thing::Thing() { g_stats.thingCreated(); }

Thing::Thing(uint8_t kinds) : m_kinds(kinds) { g_stats.thingCreated(); }

// Copies every state member, the kinds and the creature id included, and counts as a new thing;
// assignment is deleted, so this constructor is the only way to copy.
Thing::Thing(const Thing& other)
    : AttachableObject(other), m_markedColor(other.m_markedColor), m_highlightColor(other.m_highlightColor),
      m_scaleTimer(other.m_scaleTimer), m_scaleDuration(other.m_scaleDuration), m_scaleFactor(other.m_scaleFactor),
      m_position(other.m_position), m_id(other.m_id), m_stackPos(other.m_stackPos), m_xPattern(other.m_xPattern),
      m_yPattern(other.m_yPattern), m_zPattern(other.m_zPattern), m_shaderId(other.m_shaderId),
      m_canDraw(other.m_canDraw), m_animate(other.m_animate), m_kinds(other.m_kinds), m_creatureId(other.m_creatureId)
{
    g_stats.thingCreated();
}

Thing::~Thing() { g_stats.thingDestroyed(); }

// Leaves the kinds, which are const, and the creature id untouched; the stack position of -1 makes
// getStackPos answer -1 for a thing on the map until setStackPos is called.
void Thing::resetThingState()
{
    m_markedColor = Color::white;
    m_highlightColor = Color::white;
    m_scaleTimer.restart();
    m_scaleDuration = 0;
    m_scaleFactor = 100;
    m_position = Position();
    m_id = 0;
    m_stackPos = -1;
    m_xPattern = 0;
    m_yPattern = 0;
    m_zPattern = 0;
    m_shaderId = 0;
    m_canDraw = true;
    m_animate = true;
}

// An equal position returns early without onPositionChange; otherwise the member is stored before
// the callback, which gets the new and the old position. The stack position argument is ignored;
// setStackPos sets it.
void Thing::setPosition(const Position& position, uint8_t /*stackPos*/)
{
    if (m_position == position)
        return;
    const Position oldPosition = m_position;
    m_position = position;
    onPositionChange(position, oldPosition);
}

Point Thing::getDisplacement() const
{
    const ThingType* type = getThingType();
    return type ? type->getDisplacement() : Point(0, 0);
}

int Thing::getDisplacementX() const { return getDisplacement().x; }

int Thing::getDisplacementY() const { return getDisplacement().y; }

int Thing::getExactSize(int layer, int xPattern, int yPattern, int zPattern, int animationPhase)
{
    ThingType* type = getThingType();
    return type ? type->getExactSize(layer, xPattern, yPattern, zPattern, animationPhase) : 0;
}

Light Thing::getLight() const
{
    const ThingType* type = getThingType();
    return type ? type->getLight() : Light();
}

bool Thing::hasLight() const { return typeFlag(&ThingType::hasLight); }

bool Thing::isContainer() const { return typeFlag(&ThingType::isContainer); }

TilePtr Thing::getTile() const { return g_map.getTile(m_position); }

int Thing::getStackPos() const
{
    // A new item has no slot: its unset position must not read as slot 255.
    if (m_position.x == Position::INVALID_XY && isItem() && m_position.isValid())
        return m_position.z;
    if (m_stackPos >= 0)
        return m_stackPos;
    g_logger.traceError("got a thing with invalid stackpos");
    return -1;
}

// Bands from bottom to top: 0 ground, 1 ground border, 2 on bottom, 3 on top, 4 creature, 5
// anything else, including a thing without a type. The old-client splash test runs before the
// creature test, so it wins for any thing whose type is a splash.
int Thing::getStackPriority() const
{
    const ThingType* type = getThingType();
    if (type && type->isSplash() && g_game.getClientVersion() <= SPLASH_ON_BOTTOM_MAX_VERSION)
        return 0;
    if (isCreature())
        return 4;
    if (type) {
        if (type->isGround())
            return 0;
        if (type->isGroundBorder())
            return 1;
        if (type->isOnBottom())
            return 2;
        if (type->isOnTop())
            return 3;
    }
    return 5;
}

// Things off the map carry the container id in y with bit 0x40 set, and the XOR clears that bit: y
// 0x43 gives container 3. Without the bit, or with a real x, the answer is -1.
int Thing::getParentContainerId() const
{
    if (m_position.x == Position::INVALID_XY && (m_position.y & 0x40))
        return m_position.y ^ 0x40;
    return -1;
}

ContainerPtr Thing::getParentContainer() const
{
    const int id = getParentContainerId();
    return id < 0 ? nullptr : g_game.getContainer(id);
}

// Cleared first, so an empty or unknown name leaves no shader.
void Thing::setShader(const std::string& name)
{
    m_shaderId = 0;
    if (name.empty())
        return;
    if (const auto program = g_shaders.getShader(name))
        m_shaderId = program->getId();
}

// Stores only when the RGBA differs, so repeating the same colour writes nothing while the draw
// tasks read the member; white means unmarked.
void Thing::setMarked(const std::string& color)
{
    const Color parsed = markColor(color);
    if (parsed.rgba() != m_markedColor.rgba())
        m_markedColor = parsed;
}

void Thing::setHighlight(const std::string& color)
{
    const Color parsed = markColor(color);
    if (parsed.rgba() != m_highlightColor.rgba())
        m_highlightColor = parsed;
}

// The alpha follows the distance of the current millisecond within the second from 500: phase 0
// gives 0.6, 250 gives 0.35 and 500 gives 0.1, then it rises again. The colour is a copy, and the
// redraw due in 0 ms keeps the pulse moving.
Color Thing::pulsing(Color color)
{
    if (color.rgba() == Color::white.rgba())
        return color;
    const int64_t phase = g_clock.millis() % 1000;
    redraw::dueIn(0);
    color.setAlpha(static_cast<float>(std::abs(500 - phase)) / 1000.f + 0.1f);
    return color;
}

// Stores the target in truncated hundredths, so 1.5 becomes 150 and 0.333 becomes 33. It restarts
// the timer, so the growth starts from nothing now.
void Thing::setScaleFactor(float scale, uint16_t duration)
{
    m_scaleFactor = static_cast<uint16_t>(scale * 100.f);
    m_scaleDuration = duration;
    m_scaleTimer.restart();
}

// A stored 100 returns 1 at once, so a scale of exactly 1 never grows. Otherwise the progress is
// elapsed time over duration (1 when the duration is 0), capped at the target: a target of 150
// over 200 ms gives 0.75 at 100 ms and 1.5 from 200 ms on.
float Thing::getScaleFactor() const
{
    if (m_scaleFactor == 100)
        return 1.f;
    const float progress =
        m_scaleDuration == 0 ? 1.f : static_cast<float>(m_scaleTimer.ticksElapsed()) / m_scaleDuration;
    if (progress < 1.f)
        redraw::dueIn(0);
    const float factor = m_scaleFactor;
    return std::min(factor, factor * progress) / 100.f;
}

// All must hold: a type, the draw switch on, a non-zero id, the colour's alpha and the type's
// opacity both above MIN_VISIBLE_ALPHA, and the owner not hidden.
bool Thing::canDrawWith(const Color& color, const ThingType* type) const
{
    return type && m_canDraw && m_id > 0 && color.aF() > MIN_VISIBLE_ALPHA && type->getOpacity() > MIN_VISIBLE_ALPHA &&
           !isOwnerHidden();
}

// A thing without a type counts as common.
bool Thing::isCommonItem() const
{
    if (isCreature())
        return false;
    const ThingType* type = getThingType();
    return !type || !(type->isGround() || type->isGroundBorder() || type->isOnBottom() || type->isOnTop());
}

bool Thing::isSingleGroundBorder() const
{
    if (isCreature())
        return false;
    const ThingType* type = getThingType();
    return type && type->isGroundBorder() && type->getWidth() * type->getHeight() == 1;
}

MarketData Thing::getMarketData() const
{
    const ThingType* type = getThingType();
    return type ? type->getMarketData() : MarketData();
}

std::vector<NPCData> Thing::getNpcSaleData() const
{
    const ThingType* type = getThingType();
    return type ? type->getNpcSaleData() : std::vector<NPCData>();
}

int Thing::getMeanPrice() const
{
    const ThingType* type = getThingType();
    return type ? type->getMeanPrice() : 0;
}

uint8_t Thing::getDefaultAction() const
{
    const ThingType* type = getThingType();
    return type ? type->getDefaultAction() : 0;
}

uint16_t Thing::getClassification() const
{
    const ThingType* type = getThingType();
    return type ? type->getClassification() : 0;
}

// The four stack-band flags answer false for any creature, whatever its type says; the other flags
// come straight from the type.
bool Thing::isGround() const { return !isCreature() && typeFlag(&ThingType::isGround); }
bool Thing::isGroundBorder() const { return !isCreature() && typeFlag(&ThingType::isGroundBorder); }
bool Thing::isOnBottom() const { return !isCreature() && typeFlag(&ThingType::isOnBottom); }
bool Thing::isOnTop() const { return !isCreature() && typeFlag(&ThingType::isOnTop); }
bool Thing::isStackable() const { return typeFlag(&ThingType::isStackable); }
bool Thing::isForceUse() const { return typeFlag(&ThingType::isForceUse); }
bool Thing::isMultiUse() const { return typeFlag(&ThingType::isMultiUse); }
bool Thing::isNotMoveable() const { return typeFlag(&ThingType::isNotMoveable); }
bool Thing::isPickupable() const { return typeFlag(&ThingType::isPickupable); }
bool Thing::isHookSouth() const { return typeFlag(&ThingType::isHookSouth); }
bool Thing::isRotateable() const { return typeFlag(&ThingType::isRotateable); }
bool Thing::isTranslucent() const { return typeFlag(&ThingType::isTranslucent); }
bool Thing::isLyingCorpse() const { return typeFlag(&ThingType::isLyingCorpse); }
bool Thing::isFullGround() const { return typeFlag(&ThingType::isFullGround); }
bool Thing::isIgnoreLook() const { return typeFlag(&ThingType::isIgnoreLook); }
bool Thing::isMarketable() const { return typeFlag(&ThingType::isMarketable); }
bool Thing::isUsable() const { return typeFlag(&ThingType::isUsable); }
bool Thing::isWrapable() const { return typeFlag(&ThingType::isWrapable); }
bool Thing::isUnwrapable() const { return typeFlag(&ThingType::isUnwrapable); }
bool Thing::isTopEffect() const { return typeFlag(&ThingType::isTopEffect); }
bool Thing::isAmmo() const { return typeFlag(&ThingType::isAmmo); }
bool Thing::hasExpireStop() const { return typeFlag(&ThingType::hasExpireStop); }
bool Thing::hasWearout() const { return typeFlag(&ThingType::hasWearOut); }
bool Thing::isFluidContainer() const { return typeFlag(&ThingType::isFluidContainer); }
bool Thing::isDualWield() const { return typeFlag(&ThingType::isDualWield); }

int Thing::getClothSlot() const
{
    const ThingType* type = getThingType();
    return type ? type->getClothSlot() : 0;
}
