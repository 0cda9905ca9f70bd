// The tile's drawing, selection, text and timer: what the map view calls for each tile.
#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "assets/thingtype.h"
#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "game/attachedeffect.h"
#include "game/creature.h"
#include "game/effect.h"
#include "game/frameloop.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/localplayer.h"
#include "game/redraw.h"
#include "game/statictext.h"
#include "graphics/drawpoolmanager.h"
#include "map/map.h"
#include "map/mapview.h"
#include "map/tile.h"

namespace {

// setTimer refuses any value above this with a warning and keeps the timer it had.
constexpr int MAX_TILE_TIMER = 300000; // ms
// A text's clip box spans this many pixels to each side of its point, 128 by 128 in all.
constexpr int TEXT_HALF_BOX = 64;      // pixels around a text's point
constexpr int TIMER_TEXT_LIFT = 8;     // pixels the timer moves up when a text shares the tile

// The flag-word bits the culling reads.
constexpr uint32_t LIGHT_KEEPS = Tile::HasLight;
// A culled tile keeps its bar, name and mana-bar flags only while a creature is on its stack.
constexpr uint32_t INFORMATION_KEEPS = Tile::HasCreature;

// Effects get order 3 when effects are set to draw on top or the frame loop must optimise, else 2.
// Only a one-square ground (0) or one-square ground border (1) goes below 2; a larger or typeless
// ground takes 2 like any other thing.
uint8_t drawOrderOf(const Thing& thing)
{
    if (thing.isEffect())
        return frameloop::settings().isDrawingEffectsOnTop() || frameloop::mustOptimize() ? 3 : 2;
    if (const ThingType* type = thing.getThingType(); type && type->getWidth() == 1 && type->getHeight() == 1) {
        if (thing.isGround())
            return 0;
        if (thing.isSingleGroundBorder())
            return 1;
    }
    return 2;
}

// With no current pool the order is simply not set.
void setDrawOrder(uint8_t order)
{
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        pool->setDrawOrder(order);
}

// Without a current pool drawing is unscaled.
float scaleFactor()
{
    const DrawPool* pool = g_drawPool.getCurrentPool();
    return pool ? pool->getScaleFactor() : 1.f;
}

// The point raised by the elevation in the current pool's scale.
Point lifted(const Point& dest, uint8_t elevation)
{
    // The lift is scaled and truncated, and moves the point up and left alike: elevation 8 at
    // scale 1.5 gives 12 pixels each way.
    const int lift = static_cast<int>(static_cast<float>(elevation) * scaleFactor());
    return Point(dest.x - lift, dest.y - lift);
}

// Things above an elevated thing rise by its elevation, at most the configured maximum.
void raise(uint8_t& elevation, const Thing& thing)
{
    // A thing without a type never raises. With a maximum of 24, elevation 16 plus a type
    // elevation of 16 gives 24.
    if (const ThingType* type = thing.getThingType(); type && type->hasElevation())
        elevation =
            static_cast<uint8_t>(std::min<int>(g_gameConfig.getTileMaxElevation(), elevation + type->getElevation()));
}

} // namespace

bool Tile::hasSomethingToDraw() const
{
    return !m_things.empty() || !m_walkingCreatures.empty() || !m_effects.empty() || hasAttachedEffects();
}

// --- drawing ------------------------------------------------------------------------------------

void Tile::drawThing(const ThingPtr& thing, const Point& dest, uint32_t drawFlags, uint8_t& elevation,
                     LightView* lightView)
{
    // The point uses the elevation from before this thing, so a thing is lifted only by the
    // elevated things drawn ahead of it. A light-only pass draws the light and leaves the
    // elevation as it was.
    const Point point = lifted(dest, elevation);
    if (drawFlags == DrawLights) {
        thing->drawLight(point, lightView);
        return;
    }
    // The order is put back to 0 afterwards so later draws into the pool do not inherit it.
    setDrawOrder(drawOrderOf(*thing));
    thing->draw(point, (drawFlags & DrawThings) != 0, lightView);
    raise(elevation, *thing);
    setDrawOrder(0);
}

void Tile::draw(const Point& dest, uint32_t drawFlags)
{
    // Kept so that a tile holding a large corpse can draw this tile's creatures and top layer at
    // this tile's point.
    m_drawAnchor = dest;
    // A fill replaces everything on the tile with one square of sprite size: with sprite 32, from
    // dest to dest plus 31 each way.
    if (m_fill.rgba() != 0) {
        const int sprite = g_gameConfig.getSpriteSize();
        g_drawPool.addFilledRect(Rect(dest, Point(dest.x + sprite - 1, dest.y + sprite - 1)), m_fill);
        return;
    }

    uint8_t elevation = 0;
    // Ground, borders and bottom items are read from the start of the stack until the first
    // creature or other thing. Their elevations add up for everything drawn later.
    for (const ThingPtr& thing : m_things) {
        if (thing->isCreature() || !(thing->isGround() || thing->isGroundBorder() || thing->isOnBottom()))
            break;
        drawThing(thing, dest, drawFlags, elevation, nullptr);
    }

    // The attached effects drawn behind (false) come between the bottom layer and the items.
    drawAttachedEffect(dest, dest, nullptr, false);

    if (hasFlag(HasCommonItem)) {
        // Common items are walked from the highest stack index down. They keep raising the shared
        // elevation, so creatures and effects start above them.
        for (auto it = m_things.rbegin(); it != m_things.rend(); ++it)
            if ((*it)->isCommonItem())
                drawThing(*it, dest, drawFlags, elevation, nullptr);
    }

    // Creatures and top layers of tiles under this tile's corpse are drawn here, after its items,
    // so they show over the corpse. force overrides their own suppressed drawing, and they use
    // this tile's elevation.
    if (m_corpseNeighbours) {
        for (const TilePtr& neighbour : *m_corpseNeighbours) {
            neighbour->drawCreatures(neighbour->m_drawAnchor, drawFlags, true, elevation, nullptr);
            neighbour->drawTop(neighbour->m_drawAnchor, drawFlags, true, elevation);
        }
    }

    // These return at once when a neighbour's corpse has taken this tile's drawing over.
    drawCreatures(dest, drawFlags, false, elevation, nullptr);
    drawTop(dest, drawFlags, false, elevation);

    drawAttachedEffect(dest, dest, nullptr, true);
    drawAttachedParticlesEffect(dest);
}

void Tile::drawCreatures(const Point& dest, uint32_t drawFlags, bool force, uint8_t elevation, LightView* lightView)
{
    if (!force && m_corpseDraw != 1)
        return;

    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    bool playerDrawn = false;
    // Stack creatures that are walking are skipped: the walking-creature list draws them. The
    // local player counts here only on the tile of its own position.
    if (hasFlag(HasCreature)) {
        for (const ThingPtr& thing : m_things) {
            if (!thing->isCreature())
                continue;
            const auto creature = std::static_pointer_cast<Creature>(thing);
            if (creature->isWalking())
                continue;
            if (creature->isLocalPlayer()) {
                if (creature->getPosition() != m_position)
                    continue;
                playerDrawn = true;
            }
            // A copy per creature, so each starts at the tile's elevation and none lifts the next.
            uint8_t own = elevation;
            drawThing(thing, dest, drawFlags, own, lightView);
        }
    }

    const int sprite = g_gameConfig.getSpriteSize();
    const float scale = scaleFactor();
    // A walking creature is placed by its position's offset from this tile in sprites, less its
    // own draw elevation, then scaled. It ignores the tile's elevation. Sprite 32, from.x one less
    // than the tile, lift 8, scale 1: dest.x minus 40.
    for (const CreaturePtr& creature : m_walkingCreatures) {
        const Position& from = creature->getPosition();
        const int lift = creature->getDrawElevation();
        const Point point(
            dest.x + static_cast<int>(static_cast<float>((from.x - m_position.x) * sprite - lift) * scale),
            dest.y + static_cast<int>(static_cast<float>((from.y - m_position.y) * sprite - lift) * scale));
        setDrawOrder(2);
        if (drawFlags == DrawLights)
            creature->drawLight(point, lightView);
        else
            creature->draw(point, (drawFlags & DrawThings) != 0, nullptr);
        setDrawOrder(0);
    }

    // A standing local player not found here is drawn on the tile at the end of its pending steps,
    // or on its position when it has none.
    if (!playerDrawn && player && !player->isWalking()) {
        const Position target = player->isPreWalking() ? player->getPreWalks().back() : player->getPosition();
        if (target == m_position) {
            uint8_t own = elevation;
            drawThing(player, dest, drawFlags, own, lightView);
        }
    }
}

void Tile::drawTop(const Point& dest, uint32_t drawFlags, bool force, uint8_t elevation)
{
    if (!force && m_corpseDraw != 1)
        return;
    // Effects rise with the elevation the caller passes, but top items start from 0. One counter
    // is shared among the top items, so an elevated top item lifts the ones after it.
    for (const EffectPtr& effect : m_effects) {
        uint8_t own = elevation;
        drawThing(effect, dest, drawFlags, own, nullptr);
    }
    if (hasFlag(HasTopItem)) {
        uint8_t own = 0;
        for (const ThingPtr& thing : m_things)
            if (!thing->isCreature() && thing->isOnTop())
                drawThing(thing, dest, drawFlags, own, nullptr);
    }
}

void Tile::drawLight(const Point& dest, LightView* lightView)
{
    uint8_t elevation = 0;
    // Lights follow stack order with the same running elevation as drawing. Creatures are forced,
    // so a tile whose creatures a corpse neighbour draws still lights them itself.
    for (const ThingPtr& thing : m_things) {
        if (thing->isCreature())
            continue;
        thing->drawLight(lifted(dest, elevation), lightView);
        raise(elevation, *thing);
    }
    drawCreatures(dest, DrawLights, true, elevation, lightView);
    for (const EffectPtr& effect : m_effects)
        effect->draw(lifted(dest, elevation), false, lightView);
    if (lightView)
        for (const AttachedEffectPtr& effect : getAttachedEffects())
            effect->drawLight(dest, lightView);
}

bool Tile::canRender(uint32_t& drawFlags, const Position& camera, const AwareRange& viewRange) const
{
    // A lower floor is shifted by its floor distance toward the bottom right. For camera
    // (100,100,7) and tile (95,95,8), dz is 1 and ex is 96.
    const int dz = static_cast<int8_t>(m_position.z - camera.z);
    const int ex = m_position.x + dz;
    const int ey = m_position.y + dz;
    const bool walking = !m_walkingCreatures.empty();
    const bool elevatedWide = hasElevation() && hasFlag(HasThingWithElevation);

    bool passes;
    // At or past the left or top edge the tile never renders.
    if (camera.x - ex >= viewRange.left || camera.y - ey >= viewRange.top) {
        passes = false;
    } else if (ex - camera.x == viewRange.right &&
               !(hasFlag(HasDisplacement) || hasFlag(HasWideThings) || elevatedWide || walking)) {
        // Exactly at the right edge the tile passes only when displaced things, wide things,
        // elevated things or walking creatures can spill into view. The bottom edge is handled
        // alike, with the tall and second wide flags.
        passes = false;
    } else if (ey - camera.y == viewRange.bottom && !(hasFlag(HasDisplacement) || hasFlag(HasTallThings) ||
                                                      hasFlag(HasWideThings2) || elevatedWide || walking)) {
        passes = false;
    } else {
        // Beyond the right edge all three of displacement, wide things and elevated things are
        // needed. Within the columns, the bottom limit applies unless the second tall flag is set.
        bool checkBottom = true;
        if (ex - camera.x > viewRange.right)
            checkBottom = hasFlag(HasDisplacement) && hasFlag(HasWideThings) && elevatedWide;
        passes = (checkBottom && ey - camera.y <= viewRange.bottom) || hasFlag(HasTallThings2);
    }

    if (!passes) {
        // Any draw-harmony flag stays set, and the tile is dropped only when no flag remains.
        drawFlags &= ~static_cast<uint32_t>(DrawThings);
        if (!hasFlag(LIGHT_KEEPS))
            drawFlags &= ~static_cast<uint32_t>(DrawLights);
        if (!hasFlag(INFORMATION_KEEPS))
            drawFlags &= ~static_cast<uint32_t>(DrawBars | DrawNames | DrawManaBar);
    }
    return drawFlags != 0;
}

void Tile::markCorpseNeighbours()
{
    // Each call first restores this tile's own drawing. A tile marked by a neighbour and processed
    // afterwards draws its own creatures again, so the outcome depends on the order of calls.
    m_corpseDraw = 1;
    if (m_corpseNeighbours)
        m_corpseNeighbours->clear();
    if (!hasFlag(HasLyingCorpse))
        return;

    // The largest extent, minus one, of any lying corpse. A 2 by 2 corpse gives 1 and 1, covering
    // the three squares to the west, north and north-west.
    uint8_t a = 0;
    uint8_t b = 0;
    for (const ThingPtr& thing : m_things) {
        if (!thing->isLyingCorpse())
            continue;
        if (const ThingType* type = thing->getThingType()) {
            a = std::max(a, static_cast<uint8_t>(type->getWidth() - 1));
            b = std::max(b, static_cast<uint8_t>(type->getHeight() - 1));
        }
    }
    for (int i = -a; i <= 0; ++i) {
        for (int j = -b; j <= 0; ++j) {
            if (i == 0 && j == 0)
                continue;
            const TilePtr& tile = g_map.getTile(Position(m_position.x + i, m_position.y + j, m_position.z));
            if (!tile)
                continue;
            // That tile's own draw now skips its creatures and top layer. Missing tiles are simply
            // passed over.
            tile->m_corpseDraw = 0;
            if (!m_corpseNeighbours)
                m_corpseNeighbours = std::make_unique<std::vector<TilePtr>>();
            m_corpseNeighbours->push_back(tile);
        }
    }
}

// --- selection ----------------------------------------------------------------------------------

void Tile::select(uint8_t type)
{
    m_selectionType = type;
    // An unfiltered select picks the top of the stack now. A filtered one marks the stack position
    // chosen earlier.
    if (type == SelectUnfiltered && !m_things.empty())
        updateSelectedThing(SelectUnfiltered);
    if (isSelectedStackPosValid())
        markSelected(Color::yellow);
}

void Tile::unselect()
{
    const uint8_t previous = m_selectionType;
    m_selectionType = SelectNone;
    if (isSelectedStackPosValid())
        markSelected(Color::white);
    // Leaving unfiltered mode puts the look-based choice back for the next filtered select.
    if (previous == SelectUnfiltered)
        updateSelectedThing(SelectFiltered);
}

// --- text, timer and fill -----------------------------------------------------------------------

void Tile::scheduleForegroundRegistration()
{
    // The captured pointer keeps the tile alive until the event runs. With no current map view at
    // that moment, nothing is registered.
    const auto self = static_self_cast<Tile>();
    g_dispatcher.scheduleEvent(
        [self] {
            if (const MapViewPtr view = MapView::getCurrentMapView())
                view->addForegroundTile(self);
        },
        g_game.getServerBeat());
}

void Tile::setText(const std::string& text, const Color& color)
{
    // Registration is scheduled only when the text object is first created, not on later updates.
    if (!m_text) {
        m_text = std::make_shared<StaticText>();
        scheduleForegroundRegistration();
    }
    if (m_text->getText() != text)
        m_text->setText(text);
    m_text->setColor(color);
}

std::string Tile::getText() const { return m_text ? m_text->getText() : std::string(); }

std::string Tile::getTimerText() const { return m_timerText ? m_timerText->getText() : std::string(); }

// A rejected value leaves the end time and colour untouched. A zero or negative one ends in the
// past, so the timer shows nothing and reads 0.
void Tile::setTimer(int milliseconds, const Color& color)
{
    if (milliseconds > MAX_TILE_TIMER) {
        g_logger.warning("Max tile timer value is 300000 (300s)!");
        return;
    }
    // At now 10000 a 2500 ms timer ends at 12500.
    m_timerEnd = g_clock.millis() + milliseconds;
    if (!m_timerText) {
        m_timerText = std::make_shared<StaticText>();
        scheduleForegroundRegistration();
    }
    m_timerText->setColor(color);
}

int Tile::getTimer() const
{
    if (!m_timerText)
        return 0;
    // Without a timer text the answer is 0; after the end it is clamped to 0.
    return static_cast<int>(std::max<int64_t>(0, m_timerEnd - g_clock.millis()));
}

void Tile::drawTexts(const Point& dest)
{
    const int64_t now = g_clock.millis();
    const bool hasText = m_text && m_text->hasText();
    int y = dest.y;
    // The box is centred on the point: from x minus 64 to x plus 63.
    const auto box = [&dest](int top) {
        return Rect(Point(dest.x - TEXT_HALF_BOX, top - TEXT_HALF_BOX),
                    Point(dest.x + TEXT_HALF_BOX - 1, top + TEXT_HALF_BOX - 1));
    };
    // With a text too, the timer goes 8 pixels up and the text 8 below. For dest.y 200, the timer
    // sits at 192 and the text at 208.
    if (m_timerText && now < m_timerEnd) {
        if (hasText)
            y -= TIMER_TEXT_LIFT;
        // Tenths of a second count down.
        redraw::dueIn(0);
        // With 2500 ms left this gives "2.5". After expiry the timer text keeps the last value
        // shown.
        const std::string remaining = fmt::format("{:.1f}", static_cast<double>(m_timerEnd - now) / 1000.0);
        if (m_timerText->getText() != remaining)
            m_timerText->setText(remaining);
        m_timerText->drawText(Point(dest.x, y), box(y));
        y += 2 * TIMER_TEXT_LIFT;
    }
    if (hasText)
        m_text->drawText(Point(dest.x, y), box(y));
}
