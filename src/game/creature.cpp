/*
 * Applies server and script changes to a creature on the logic task. Each setter returns early on
 * an unchanged value, stores the new one and raises a script field, often with the old value
 * beside the new. The outfit and the paperdoll list are immutable shared snapshots, replaced whole
 * under m_snapshotLock, so readers only copy a pointer. setOutfit also writes m_lookKey, which
 * getThingType reads without the lock. Transform effects save the outfit and restore it when
 * detached. onDisappear defers raiseDisappear through the dispatcher, and an onAppear before it
 * runs cancels it, so a creature taken off and put back within one turn counts as moved rather
 * than removed.
 */
#include "game/creature.h"

#include <algorithm>

#include "assets/thingtype.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/stats.h"
#include "game/attachedeffect.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/paperdoll.h"
#include "game/scriptrecords.h"
#include "game/statictext.h"
#include "game/thingtypelookup.h"
#include "graphics/cachedtext.h"
#include "graphics/shadermanager.h"
#include "graphics/texturemanager.h"
#include "map/map.h"
#include "map/tile.h"
#include "script/luavaluecasts.h"
#include "ui/uiwidget.h"

namespace {

// The shader written into every stored outfit while FeatureWingsAuras is on, whatever the incoming
// outfit named.
constexpr const char* DEFAULT_OUTFIT_SHADER = "Outfit - Default";

// The colour of the name and health bar for a health percentage.
Color informationColorFor(uint8_t percent)
{
    // Bands are tested from the top, so each covers up to the band above it. For example, 60 falls
    // in the 31 to 60 band and gets yellow. Values above 100, such as the initial 101, take the
    // top green.
    if (percent >= 93)
        return Color(0, 188, 0);
    if (percent >= 61)
        return Color(80, 161, 80);
    if (percent >= 31)
        return Color(161, 161, 0);
    if (percent >= 9)
        return Color(191, 10, 10);
    if (percent >= 4)
        return Color(145, 15, 15);
    return Color(133, 12, 12);
}

// The drawing direction of a facing: the four-way sprite column.
uint8_t drawingDirection(uint8_t direction)
{
    // Diagonals fold onto their east or west side; for example, NorthEast is drawn as East.
    // Cardinal directions pass through unchanged.
    switch (direction) {
    case Qln::NorthEast:
    case Qln::SouthEast: return Qln::East;
    case Qln::SouthWest:
    case Qln::NorthWest: return Qln::West;
    default: return direction;
    }
}

// The outfit with a category of 4 resolved: a look type without an item becomes a creature look,
// else an item look.
Outfit resolvedOutfit(Outfit outfit)
{
    // Only an outfit still at ThingLastCategory is changed. An auxType of 0 means no item id, so
    // the look type is used.
    if (outfit.category == ThingLastCategory)
        outfit.category = outfit.auxType == 0 ? ThingCategoryCreature : ThingCategoryItem;
    return outfit;
}

} // namespace

ThingType* Creature::outfitThingType(const Outfit& outfit)
{
    // A creature look is found by outfit.type, and any other category by auxType, as lookKeyOf
    // picks.
    const LookKey key = lookKeyOf(outfit);
    return findThingType(key.id, key.category);
}

Creature::Creature() : Creature(0) { }

// Both snapshots start as empty shared objects and are only ever swapped for new non-null ones, so
// their readers can always dereference them.
Creature::Creature(uint8_t kinds)
    : Thing(static_cast<uint8_t>(KindCreature | kinds)), m_outfit(std::make_shared<const Outfit>()),
      m_paperdolls(std::make_shared<const std::vector<PaperdollPtr>>())
{
    // Counted here and uncounted in the destructor, one pair per creature.
    g_stats.creatureCreated();
    m_typingIconTexture = g_textures.getTexture(g_gameConfig.getTypingIcon());
}

Creature::~Creature()
{
    // A widget the map has already destroyed is not released a second time.
    if (m_widgetInformation && !m_widgetInformation->isDestroyed())
        g_map.releaseAttachedWidget(m_widgetInformation);
    g_stats.creatureDestroyed();
}

// --- snapshots ---------------------------------------------------------------------------------

std::shared_ptr<const Outfit> Creature::outfitSnapshot() const
{
    // Returns the pointer, not a copy of the outfit, so only the pointer copy happens under the
    // spinlock. The caller keeps that version alive even if setOutfit swaps in a newer one.
    std::lock_guard lock(m_snapshotLock);
    return m_outfit;
}

std::shared_ptr<const std::vector<PaperdollPtr>> Creature::paperdollSnapshot() const
{
    std::lock_guard lock(m_snapshotLock);
    return m_paperdolls;
}

void Creature::setPaperdolls(std::vector<PaperdollPtr> list)
{
    // The list is built before locking. After the swap, snapshot holds the old list, which is
    // released when it goes out of scope after the lock, so no destructor runs under the spinlock.
    auto snapshot = std::make_shared<const std::vector<PaperdollPtr>>(std::move(list));
    std::lock_guard lock(m_snapshotLock);
    m_paperdolls.swap(snapshot);
}

std::string Creature::getName() const
{
    std::lock_guard lock(m_snapshotLock);
    return m_name;
}

// --- thing type --------------------------------------------------------------------------------

Creature::LookKey Creature::lookKeyOf(const Outfit& outfit)
{
    // For example, a creature look with type 130 and mount 368 gives id 130 and mount 368. An item
    // look with auxType 3031 gives id 3031 and mount 0, whatever its mount field holds.
    LookKey key;
    key.category = outfit.category;
    const bool creatureLook = outfit.category == ThingCategoryCreature;
    key.id = creatureLook ? outfit.type : outfit.auxType;
    key.mount = creatureLook ? outfit.mount : 0;
    return key;
}

ThingType* Creature::getThingType() const
{
    // outfitThingType of the current outfit, without its snapshot.
    const LookKey key = m_lookKey;
    return findThingType(key.id, key.category);
}

ThingType* Creature::mountThingType(const Outfit& outfit) const
{
    // Only a creature look can carry a mount. A mount id with no matching type also gives null,
    // which setOutfit treats as no mount.
    if (outfit.category != ThingCategoryCreature || outfit.mount == 0)
        return nullptr;
    return findThingType(outfit.mount, ThingCategoryCreature);
}

bool Creature::isInvisible() const
{
    const auto outfit = outfitSnapshot();
    // Reads a snapshot, so it can run on draw tasks while the logic task replaces the outfit.
    return outfit->category == ThingCategoryEffect && outfit->auxType == 13;
}

bool Creature::canShoot(int distance) const
{
    // A creature on no tile cannot shoot at any distance.
    const TilePtr tile = getTile();
    return tile && tile->canShoot(distance);
}

// --- setters -----------------------------------------------------------------------------------

void Creature::setName(const std::string& name)
{
    // The old name is copied out under the lock, and the event is raised only after the lock is
    // released, so script handlers run with the spinlock free.
    std::string old;
    {
        std::lock_guard lock(m_snapshotLock);
        if (name == m_name)
            return;
        old = m_name;
        m_name = name;
    }
    invokeLuaField("onChangeName", name, old);
}

void Creature::setHealthPercent(uint8_t percent)
{
    // The colour follows every value the server sends, the first 101 too.
    m_informationColor = informationColorFor(percent);
    const uint8_t old = m_healthPercent;
    if (percent == old)
        return;
    m_healthPercent = percent;
    invokeLuaField("onHealthPercentChange", percent, old);
    // onDeath follows onHealthPercentChange. A second 0 raises neither event, because of the early
    // return above.
    if (percent == 0)
        invokeLuaField("onDeath");
}

void Creature::setSpeed(uint16_t speed)
{
    if (speed == m_speed)
        return;
    const uint16_t old = m_speed;
    m_speed = speed;
    // With the speed law set, m_stepSpeed comes from twice the new speed; for example, speed 220
    // passes 440 to stepSpeedFor. Without the law, the previous step speed stays.
    if (hasSpeedFormula())
        m_stepSpeed = stepSpeedFor(static_cast<uint16_t>(speed * 2));
    // onSpeedSet runs before the walk update, so the local player's re-check sees the stored
    // speed. A creature mid-step then runs nextWalkUpdate so the running step uses it.
    onSpeedSet();
    if (m_walking)
        nextWalkUpdate();
    invokeLuaField("onSpeedChange", speed, old);
}

void Creature::setBaseSpeed(uint16_t speed)
{
    if (speed == m_baseSpeed)
        return;
    const uint16_t old = m_baseSpeed;
    m_baseSpeed = speed;
    invokeLuaField("onBaseSpeedChange", speed, old);
}

void Creature::setSkull(uint8_t skull)
{
    if (skull == m_skull)
        return;
    m_skull = skull;
    invokeLuaField("onSkullChange", skull);
}

void Creature::setShield(uint8_t shield)
{
    if (shield == m_shield)
        return;
    m_shield = shield;
    invokeLuaField("onShieldChange", shield);
}

void Creature::setEmblem(uint8_t emblem)
{
    if (emblem == m_emblem)
        return;
    m_emblem = emblem;
    invokeLuaField("onEmblemChange", emblem);
}

void Creature::setType(uint8_t type)
{
    if (type == m_type)
        return;
    m_type = type;
    invokeLuaField("onTypeChange", type);
}

void Creature::setIcon(uint8_t icon)
{
    if (icon == m_icon)
        return;
    m_icon = icon;
    invokeLuaField("onIconChange", icon);
}

void Creature::setIcons(const std::vector<IconRecord>& icons)
{
    // The Icons storage is created on first use. The texture list is emptied with each new record
    // list, and setIconsTexture appends to it afterwards. One onIconsChange is raised per record,
    // in arrival order.
    if (!m_icons)
        m_icons = std::make_unique<Icons>();
    m_icons->textures.clear();
    m_icons->records = icons;
    for (const IconRecord& icon : icons)
        invokeLuaField("onIconsChange", icon.first, icon.second, icon.count);
}

std::vector<Creature::IconRecord> Creature::getIcons() const
{
    return m_icons ? m_icons->records : std::vector<IconRecord>();
}

const std::vector<Creature::IconTexture>& Creature::getIconTextures() const
{
    // A static empty vector gives a valid reference to return when no icons were ever set.
    static const std::vector<IconTexture> none;
    return m_icons ? m_icons->textures : none;
}

void Creature::setIconsTexture(const std::string& path, const Rect& clip, uint16_t count)
{
    if (!m_icons)
        m_icons = std::make_unique<Icons>();
    // Textures are only appended, until the next setIcons empties the list.
    m_icons->textures.push_back({g_textures.getTexture(path), clip, count});
}

void Creature::setOutfit(const Outfit& outfit, bool raiseEvent)
{
    const auto current = outfitSnapshot();
    // Scripts pass outfits without a category: compare the look they resolve to.
    Outfit next = resolvedOutfit(outfit);
    // Comparing the resolved look makes an unresolved outfit equal to the current one a no-op that
    // raises no event.
    if (next == *current)
        return;
    ThingType* type = outfitThingType(next);
    if (!type) {
        // The old look stays, and with it everything derived from it.
        g_logger.warning("Creature::setOutfit - Invalid thing type for creature {}.", m_creatureId);
        return;
    }

    // Derived drawing state is reset only after the new type is found: the mount's z pattern, the
    // cached exact size, and the walk phase unless static walking is set.
    m_zPattern = 0;
    m_exactSizeCache = 0;
    if (m_staticWalkingSpeed == 0)
        m_walkAnimationPhase = 0;
    m_id = type->getId();
    // A mount without a thing type is drawn and timed as no mount.
    if (mountThingType(next)) {
        const int layers = type->getNumPatternZ();
        // The mounted sprite uses z pattern 1 when the type has two or more, 0 with exactly one,
        // and 255 with none. For example, 3 layers give 1.
        m_zPattern = layers >= 2 ? 1 : layers == 1 ? 0 : 255;
    }
    // With this feature on, the stored outfit drops wings, auras and effects and takes the default
    // shader. The equality test above used the outfit before this stripping.
    if (g_game.getFeature(Qln::FeatureWingsAuras)) {
        next.wings = 0;
        next.auras = 0;
        next.effects = 0;
        next.shader = DEFAULT_OUTFIT_SHADER;
    }
    const Outfit old = *current;
    // The pointer and m_lookKey change under one lock, so a reader holding it sees them agree.
    auto snapshot = std::make_shared<const Outfit>(next);
    {
        std::lock_guard lock(m_snapshotLock);
        m_outfit.swap(snapshot);
        m_lookKey = lookKeyOf(next);
    }
    // The tile is told to reset its thing flags, which the new thing type may change.
    if (const TilePtr tile = getTile())
        tile->resetThingFlags();
    if (raiseEvent)
        invokeLuaField("onOutfitChange", next, old);
}

void Creature::setDirection(uint8_t direction)
{
    // InvalidDirection and any value past it are ignored, and the creature keeps its facing.
    if (direction >= Qln::InvalidDirection)
        return;
    m_direction = direction;
    const uint8_t drawn = drawingDirection(direction);
    m_xPattern = drawn;
    // Only effects drawn with creature or missile sprites have direction columns; others keep
    // theirs. Paperdolls without a thing type are skipped.
    for (const AttachedEffectPtr& effect : getAttachedEffects()) {
        const ThingType* type = effect->getThingType();
        if (type && (type->getCategory() == ThingCategoryCreature || type->getCategory() == ThingCategoryMissile))
            effect->setDirection(drawn);
    }
    for (const PaperdollPtr& paperdoll : *paperdollSnapshot())
        if (paperdoll->getThingType())
            paperdoll->setDirection(drawn);
}

void Creature::setCovered(bool covered)
{
    // exchange makes the test and the store one atomic step, so when several draw tasks set the
    // same value, only one raises the event.
    const bool old = m_covered.exchange(covered);
    if (old == covered)
        return;
    // Called by the map-draw step: scripts hear of it on the logic task.
    const auto self = static_self_cast<Creature>();
    // Capturing self keeps the creature alive until the queued event has run.
    g_dispatcher.addEvent([self, covered, old] { self->invokeLuaField("onCovered", covered, old); });
}

void Creature::sendTyping()
{
    // Sends the m_typing flag stored by setTyping, and only while the game allows actions.
    if (g_game.canPerformGameAction())
        g_game.sendTyping(m_typing);
}

void Player::setVocation(uint8_t vocation)
{
    // Hides Creature::setVocation rather than overriding it: a call through a Creature reference
    // sets m_vocation and raises nothing.
    if (vocation == m_playerVocation)
        return;
    const uint8_t old = m_playerVocation;
    m_playerVocation = vocation;
    invokeLuaField("onVocationChange", vocation, old);
}

// --- textures and squares ----------------------------------------------------------------------

void Creature::setSkullTexture(const std::string& path) { m_skullTexture = g_textures.getTexture(path); }
void Creature::setEmblemTexture(const std::string& path) { m_emblemTexture = g_textures.getTexture(path); }
void Creature::setTypeTexture(const std::string& path) { m_typeTexture = g_textures.getTexture(path); }
void Creature::setIconTexture(const std::string& path) { m_iconTexture = g_textures.getTexture(path); }
void Creature::setTypingIconTexture(const std::string& path) { m_typingIconTexture = g_textures.getTexture(path); }

void Creature::setShieldTexture(const std::string& path, bool blink)
{
    m_shieldTexture = g_textures.getTexture(path);
    m_showShieldTexture = true;
    // Only a change from not blinking to blinking starts the toggle chain, so repeated calls while
    // blinking do not start a second chain.
    if (blink && !m_shieldBlink) {
        const auto self = static_self_cast<Creature>();
        g_dispatcher.scheduleCallback([self] { self->updateShield(); }, g_gameConfig.getShieldBlinkTicks());
    }
    m_shieldBlink = blink;
}

void Creature::updateShield()
{
    // Each run flips visibility and reschedules itself while the shield is set and blinking. Once
    // blinking is off, the chain ends with the texture shown. If the shield turns 0 while
    // blinking, the chain stops in whatever state this flip left.
    m_showShieldTexture = !m_showShieldTexture;
    if (m_shield != 0 && m_shieldBlink) {
        const auto self = static_self_cast<Creature>();
        g_dispatcher.scheduleCallback([self] { self->updateShield(); }, g_gameConfig.getShieldBlinkTicks());
    } else if (!m_shieldBlink) {
        m_showShieldTexture = true;
    }
}

void Creature::addTimedSquare(uint8_t colorIndex)
{
    // Palette index 0 is raised to 1.
    m_timedSquareColor = Color::fromPaletteIndex(colorIndex == 0 ? 1 : colorIndex).rgba();
    m_showTimedSquare = true;
    // Not kept: the earliest pending hide ends a later square too.
    const auto self = static_self_cast<Creature>();
    g_dispatcher.scheduleCallback([self] { self->hideTimedSquare(); }, g_gameConfig.getVolatileSquareDuration());
}

void Creature::showStaticSquare(const Color& color)
{
    m_staticSquareColor = color.rgba();
    m_showStaticSquare = true;
}

void Creature::setDisableWalkAnimation(bool disable)
{
    // A counter, not a flag: each disable needs its own enable. For example, two effects disabling
    // and one detaching still leave the animation disabled. The count stops at 255 and never goes
    // below 0.
    const uint8_t count = m_disableWalkAnimation;
    if (disable)
        m_disableWalkAnimation = static_cast<uint8_t>(std::min(count + 1, 255));
    else if (count > 0)
        m_disableWalkAnimation = static_cast<uint8_t>(count - 1);
}

void Creature::setBounce(uint8_t minHeight, uint8_t height, uint16_t speed)
{
    m_bounceMinHeight = minHeight;
    m_bounceHeight = height;
    m_bounceSpeed = speed;
    // The bounce is timed from this start on g_clock.
    m_bounceStart = g_clock.millis();
}

void Creature::setMountShader(const std::string& name)
{
    // Cleared first, so an empty or unknown shader name leaves id 0.
    m_mountShaderId = 0;
    if (name.empty())
        return;
    if (const auto program = g_shaders.getShader(name))
        m_mountShaderId = program->getId();
}

void Creature::setText(const std::string& text, const Color& color)
{
    // The static text is created on first use. clearText keeps it and gives it an empty string.
    if (!m_text)
        m_text = std::make_shared<StaticText>();
    // The text is replaced only when it differs; the colour is set every time.
    if (m_text->getText() != text)
        m_text->setText(text);
    m_text->setColor(color);
}

std::string Creature::getText() const { return m_text ? m_text->getText() : std::string(); }

void Creature::setWidgetInformation(const UIWidgetPtr& widget)
{
    if (widget == m_widgetInformation)
        return;
    // The old widget is released before the new one is stored, so passing null only detaches.
    if (m_widgetInformation && !m_widgetInformation->isDestroyed())
        g_map.releaseAttachedWidget(m_widgetInformation);
    m_widgetInformation = widget;
    if (!widget)
        return;
    widget->setDraggable(false);
    // Attaching is skipped when the map already holds this widget, so it is never added twice.
    if (!g_map.hasAttachedWidget(widget))
        g_map.addAttachedWidget(widget, static_self_cast<AttachableObject>());
}

// --- paperdolls --------------------------------------------------------------------------------

void Creature::attachPaperdoll(const PaperdollPtr& paperdoll)
{
    if (!paperdoll)
        return;
    // The direction is set before publishing, so draw tasks never see the new paperdoll with a
    // stale facing.
    paperdoll->setDirection(m_xPattern);
    std::vector<PaperdollPtr> list = *paperdollSnapshot();
    // The new paperdoll goes before the first entry of higher priority, after any of equal
    // priority. For example, priorities 1, 2, 2, 5 with a new 2 give 1, 2, 2, new, 5.
    const auto at = std::find_if(list.begin(), list.end(), [&](const PaperdollPtr& other) {
        return other->getPriority() > paperdoll->getPriority();
    });
    list.insert(at, paperdoll);
    setPaperdolls(std::move(list));
    const auto self = static_self_cast<Creature>();
    // onAttach is queued on the dispatcher, while the detach methods below raise onDetach at once.
    g_dispatcher.addEvent([self, paperdoll] { paperdoll->invokeLuaField("onAttach", self->asLuaObject()); });
}

bool Creature::detachPaperdollById(uint16_t id)
{
    std::vector<PaperdollPtr> list = *paperdollSnapshot();
    // Only the first paperdoll with the id is removed, and onDetach is raised after the shorter
    // list is published.
    const auto it = std::find_if(list.begin(), list.end(), [id](const PaperdollPtr& p) { return p->getId() == id; });
    if (it == list.end())
        return false;
    const PaperdollPtr paperdoll = *it;
    list.erase(it);
    setPaperdolls(std::move(list));
    paperdoll->invokeLuaField("onDetach", asLuaObject());
    return true;
}

void Creature::detachPaperdollsByPriority(uint8_t priority)
{
    // The held snapshot is iterated while each removal re-reads the current list, so changes a
    // handler makes during onDetach are kept. Each onDetach runs while its paperdoll is still
    // listed.
    const auto snapshot = paperdollSnapshot();
    for (const PaperdollPtr& paperdoll : *snapshot) {
        if (paperdoll->getPriority() != priority)
            continue;
        paperdoll->invokeLuaField("onDetach", asLuaObject());
        std::vector<PaperdollPtr> list = *paperdollSnapshot();
        list.erase(std::remove(list.begin(), list.end(), paperdoll), list.end());
        setPaperdolls(std::move(list));
    }
}

void Creature::clearPaperdolls()
{
    // Every onDetach sees all paperdolls still attached. The list is emptied only after all have
    // run, dropping any a handler attached meanwhile.
    const auto list = paperdollSnapshot();
    for (const PaperdollPtr& paperdoll : *list)
        paperdoll->invokeLuaField("onDetach", asLuaObject());
    setPaperdolls({});
}

PaperdollPtr Creature::getPaperdollById(uint16_t id) const
{
    for (const PaperdollPtr& paperdoll : *paperdollSnapshot())
        if (paperdoll->getId() == id)
            return paperdoll;
    return nullptr;
}

// --- attached effects --------------------------------------------------------------------------

void Creature::onStartAttachEffect(const AttachedEffectPtr& effect)
{
    // Paired with the enable in onStartDetachEffect, so the counter stays balanced.
    if (effect->isDisabledWalkAnimation())
        setDisableWalkAnimation(true);
    if (const ThingType* type = effect->getThingType())
        if (type->getCategory() == ThingCategoryCreature || type->getCategory() == ThingCategoryMissile)
            effect->setDirection(m_xPattern);
}

void Creature::onDispatcherAttachEffect(const AttachedEffectPtr& effect)
{
    // A transform swaps the look for the effect's thing type and saves the real outfit on the
    // effect. While a temporary look is active, a further transform saves nothing and changes
    // nothing.
    if (!effect->isTransform())
        return;
    const ThingType* type = effect->getThingType();
    if (!type)
        return;
    const Outfit current = getOutfit();
    if (current.temporary)
        return;
    effect->setSavedOutfit(current);
    Outfit look = current;
    look.temporary = true;
    // For example, an item type with id 2160 gives the item category and auxType 2160, leaving
    // type as it was.
    look.category = type->getCategory();
    if (look.category == ThingCategoryCreature)
        look.type = type->getId();
    else
        look.auxType = type->getId();
    setOutfit(look, true);
}

void Creature::onStartDetachEffect(const AttachedEffectPtr& effect)
{
    if (effect->isDisabledWalkAnimation())
        setDisableWalkAnimation(false);
    // A saved outfit still at ThingLastCategory is not restored, so an effect that never
    // transformed leaves the look alone.
    if (effect->isTransform() && effect->getSavedOutfit().category != ThingLastCategory)
        setOutfit(effect->getSavedOutfit(), true);
}

// --- appearing and disappearing ----------------------------------------------------------------

void Creature::onPositionChange(const Position& newPos, const Position& oldPos)
{
    invokeLuaField("onPositionChange", newPos, oldPos);
}

void Creature::onAppear()
{
    // Cancelling the pending disappear means a creature removed and re-added within one turn never
    // raises that onDisappear.
    if (m_disappearEvent) {
        m_disappearEvent->cancel();
        m_disappearEvent = nullptr;
    }
    refreshDrawElevation();
    if (m_cameraFollowing && m_position != m_oldPosition)
        g_map.notifyCameraMove();

    // After a removal, any reappearance is a fresh appearance with no walk, whatever the
    // positions.
    if (m_removed) {
        stopWalk();
        m_removed = false;
        invokeLuaField("onAppear");
        return;
    }
    if (m_position == m_oldPosition)
        return;
    // For example, a move from (100,100,7) to (101,99,7) is to a neighbour, but a move to
    // (102,100,7) or to another floor is not.
    const bool neighbour = m_position.z == m_oldPosition.z && std::abs(m_position.x - m_oldPosition.x) <= 1 &&
                           std::abs(m_position.y - m_oldPosition.y) <= 1;
    // The permission is used up by one step. Without it, even a neighbour move raises onDisappear
    // then onAppear with no walk.
    if (neighbour && m_allowAppearWalk) {
        m_allowAppearWalk = false;
        walk(m_oldPosition, m_position);
        invokeLuaField("onWalk", m_oldPosition, m_position);
        return;
    }
    stopWalk();
    invokeLuaField("onDisappear");
    invokeLuaField("onAppear");
}

void Creature::onDisappear()
{
    if (m_disappearEvent)
        m_disappearEvent->cancel();
    // Kept so that onAppear can tell a step from a jump or a return.
    m_oldPosition = m_position;
    const auto self = static_self_cast<Creature>();
    m_disappearEvent = g_dispatcher.addEvent([self] { self->raiseDisappear(); });
}

void Creature::raiseDisappear()
{
    // The local player keeps its position, while other creatures are moved to an empty Position
    // and their elevation is refreshed from it.
    m_removed = true;
    stopWalk();
    invokeLuaField("onDisappear");
    if (!isLocalPlayer()) {
        Thing::setPosition(Position());
        refreshDrawElevation();
    }
    m_oldPosition = Position();
    m_disappearEvent = nullptr;

    const CreaturePtr self = static_self_cast<Creature>();
    // A creature both attacked and followed loses only the attack here.
    if (g_game.getAttackingCreature() == self)
        g_game.setAttackingCreature(nullptr);
    else if (g_game.getFollowingCreature() == self)
        g_game.setFollowingCreature(nullptr);
}
