#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/geometry.h"
#include "game/attachableobject.h"
#include "game/position.h"
#include "map/awarerange.h"

class Creature;
class Effect;
class Item;
class LightView;
class StaticText;
class Thing;
class ThingType;
class Tile;
using CreaturePtr = std::shared_ptr<Creature>;
using EffectPtr = std::shared_ptr<Effect>;
using ItemPtr = std::shared_ptr<Item>;
using StaticTextPtr = std::shared_ptr<StaticText>;
using ThingPtr = std::shared_ptr<Thing>;
using TilePtr = std::shared_ptr<Tile>;

// One map square: its things in one ordered vector, the stack, whose indexes are the stack
// positions the game protocol addresses things by, its effects apart from the stack, the
// creatures walking over it, a flag word summarising its things and the caches of the map
// view's covered tests.
//
// Threads: the stack, the effects, the walking creatures and the flags change on the logic
// task only. The map view's readers (the parallel visible-tile rebuild, the draw tasks) read
// them between changes, several at once; they write the covered caches (atomic words, relaxed
// bit operations), and the rebuild the corpse marks of the tiles each of its threads files.
class Tile : public AttachableObject
{
public:
    // The flag word: what the things of the stack (and the creatures walking over it) hold.
    enum Flag : uint32_t
    {
        FullGround = 0x1,
        NotWalkable = 0x2,
        NotPathable = 0x4,
        // A thing without type, larger than one square, elevated or displaced.
        NotSingleDimension = 0x8,
        BlockProjectile = 0x10,
        HasDisplacement = 0x20,
        HasLight = 0x200,
        HasTallThings = 0x400,
        HasWideThings = 0x800,
        HasTallThings2 = 0x1000,
        HasWideThings2 = 0x2000,
        HasLargeItem = 0x4000,
        HookEast = 0x8000,
        HookSouth = 0x10000,
        HasCreature = 0x20000,
        HasCommonItem = 0x40000,
        HasTopItem = 0x80000,
        HasBottomItem = 0x100000,
        HasSingleGroundBorder = 0x200000,
        HasLargeGroundBorder = 0x400000,
        // Set for a thing added while an elevated item lies below it.
        HasThingWithElevation = 0x800000,
        HasIgnoreLook = 0x1000000,
        HasLyingCorpse = 0x2000000
    };

    explicit Tile(const Position& position);
    ~Tile() override;

    // Whether the tile can serve another square: `tile` is its only holder, it holds nothing
    // (things, effects, walking creatures, texts, neighbours under a corpse) and neither
    // scripts nor attachments ever touched it.
    static bool isReusable(const TilePtr& tile);
    // Makes a reusable tile what a new tile at that position is, keeping its stack's room.
    void reuseAt(const Position& position);

    bool isTile() const override { return true; }

    // --- the stack ---
    // A negative position or 255 places the thing by its stack priority (-2: after the things
    // of equal priority, whatever they are); any other value is the index, at most the end.
    // An effect joins the effect list instead, unless an equal effect is still young.
    void addThing(ThingPtr thing, int stackPos = -1);
    bool removeThing(const ThingPtr& thing);
    // Takes every thing off the stack, each with its removal hooks, and clears the flag word
    // and the attached widgets. Effects, walking creatures and attached effects stay.
    void clean();

    ThingPtr getThing(int stackPos) const;
    const std::vector<ThingPtr>& getThings() const { return m_things; }
    int getThingCount() const { return static_cast<int>(m_things.size()); }
    bool isEmpty() const { return m_things.empty(); }
    // The index of that very thing, -1 when it is not on the stack.
    int getThingStackPos(const ThingPtr& thing) const;
    std::vector<ItemPtr> getItems() const;
    // The creatures of the stack in stack order.
    std::vector<CreaturePtr> getCreatures() const;
    // Appends the creatures of the stack, highest index first.
    void collectCreaturesTopDown(std::vector<CreaturePtr>& out) const;
    const std::vector<EffectPtr>& getEffects() const { return m_effects; }

    ItemPtr getGround() const;
    // Whether getGround would give an item, without copying it.
    bool hasGround() const;
    ThingPtr getTopThing() const;
    ThingPtr getTopLookThing() const;
    ThingPtr getTopUseThing() const;
    // With checkAround, a creature on a neighbouring square that is stepping onto this one and
    // has covered less than three quarters of its step counts too.
    CreaturePtr getTopCreature(bool checkAround = false) const;
    ThingPtr getTopMoveThing() const;
    ThingPtr getTopMultiUseThing() const;

    // --- walking creatures (kept by the creature walk) ---
    void addWalkingCreature(const CreaturePtr& creature);
    void removeWalkingCreature(const CreaturePtr& creature);
    const std::vector<CreaturePtr>& getWalkingCreatures() const { return m_walkingCreatures; }

    // --- flags and queries ---
    uint32_t getFlags() const { return m_flags; }
    bool hasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
    // Adds the bits of one thing to the flag word (and counts an elevated item).
    void setThingFlag(const ThingPtr& thing);
    // Rebuilds the flag word and the creature indexes from the stack; the elevated-item count
    // keeps its value.
    void resetThingFlags();

    bool isWalkable(bool ignoreCreatures = false) const;
    bool isPathable() const { return !hasFlag(NotPathable); }
    bool isFullGround() const { return hasFlag(FullGround); }
    bool isLookPossible() const { return !hasFlag(BlockProjectile); }
    bool hasCreatures() const { return hasFlag(HasCreature); }
    // Whether at least `count` elevated items lie on the stack.
    bool hasElevation(int count = 1) const { return m_elevationItemCount >= count; }
    bool hasFloorChange() const;
    bool isFullyOpaque() const;
    bool isClickable() const;
    // 100 without a ground; the ground type's speed otherwise (0 when it has no type).
    uint16_t getGroundSpeed() const;
    // The minimap colour of the highest thing that has one; 255 for none.
    uint8_t getMinimapColorByte() const;
    bool limitsFloorsView(bool isFreeView = false) const;
    bool hasLargeGround() const;
    // Whether the local player (at the end of its pending steps) can shoot here: within
    // `distance` squares each way when it is positive, and with a clear line of sight.
    bool canShoot(int distance) const;

    // Whether a floor from `firstFloor` up hides the tile. Both answers are cached per first
    // floor until isCompletelyCovered is asked to reset the caches; an answer that depends on
    // a texture still being built is not cached.
    bool isCovered(int8_t firstFloor);
    bool isCompletelyCovered(uint8_t firstFloor, bool resetCache);

    const Position& getPosition() const { return m_position; }
    // Pixels by which things above the elevated items are raised, at most the configured
    // maximum.
    uint8_t getElevation() const { return m_elevation; }
    uint8_t getElevationItemCount() const { return m_elevationItemCount; }
    int16_t getFirstCreatureIndex() const { return m_firstCreature; }
    int16_t getLastCreatureIndex() const { return m_lastCreature; }

    // --- selection (the map view's highlight) ---
    enum SelectType : uint8_t
    {
        SelectNone = 0,
        // The mark goes to the thing a player would look at.
        SelectFiltered = 1,
        // The mark goes to the top thing of the stack.
        SelectUnfiltered = 2
    };
    void select(uint8_t type);
    void unselect();
    bool isSelected() const { return m_selectionType != SelectNone; }
    uint8_t getSelectionType() const { return m_selectionType; }
    // Chooses the thing the selection marks: mode 1 as a player would look, mode 2 the top of
    // the stack as a fallback. Whether a thing was chosen.
    bool updateSelectedThing(uint8_t mode);
    // The stack index of getTopCreature(false), -1 when it is not on the stack or there is none.
    int topCreatureIndex() const;
    int8_t getSelectedStackPos() const { return m_selectedStackPos; }

    // --- drawing (the map view, into the current draw pool) ---
    // Draw flags: things, lights, then creature information (health bars, names, mana bar).
    enum DrawFlag : uint32_t
    {
        DrawThings = 1,
        DrawLights = 2,
        DrawBars = 4,
        DrawNames = 8,
        DrawManaBar = 16,
        DrawHarmony = 32
    };
    // Things, walking creatures, effects or attached effects.
    bool hasSomethingToDraw() const;
    void draw(const Point& dest, uint32_t drawFlags);
    void drawLight(const Point& dest, LightView* lightView);
    // Whether the tile is drawn at the edge of the view range; a tile that fails loses the
    // draw flags its things would not fill from outside.
    bool canRender(uint32_t& drawFlags, const Position& camera, const AwareRange& viewRange) const;
    // The timer and the text, for the view's foreground pass.
    void drawTexts(const Point& dest);
    // Restores the tile's own creature drawing and hands its neighbours under a lying corpse
    // larger than a square their creatures and top layer, drawn after the corpse.
    void markCorpseNeighbours();
    bool drawsOwnCreatures() const { return m_corpseDraw == 1; }
    const std::vector<TilePtr>* getCorpseNeighbours() const { return m_corpseNeighbours.get(); }
    const Point& getDrawAnchor() const { return m_drawAnchor; }

    // --- text, timer and fill ---
    void setText(const std::string& text, const Color& color);
    std::string getText() const;
    // What the timer showed when last drawn: seconds left with one decimal.
    std::string getTimerText() const;
    // At most 300000 ms.
    void setTimer(int milliseconds, const Color& color);
    int getTimer() const;
    void setFill(const Color& color) { m_fill = color; }
    const Color& getFill() const { return m_fill; }

private:
    // Creatures standing on or stepping onto the tile draw at its elevation: they take the
    // changed value now rather than at their next step.
    void refreshCreatureElevations();
    void addThingFlags(const ThingPtr& thing, bool countElevation);
    // The map's route searches read the square again.
    void walkStateChanged() const;
    // The same with the thing's type already looked up.
    void addThingFlags(const Thing& thing, const ThingType* type, bool countElevation);
    void addEffect(const EffectPtr& effect);
    // Numbers the stack from that index up.
    void writeStackPositions(size_t first = 0);
    bool isSelectedStackPosValid() const;
    void markSelected(const Color& color);
    // Registers the tile with the client's map view one server beat from now.
    void scheduleForegroundRegistration();
    void drawThing(const ThingPtr& thing, const Point& dest, uint32_t drawFlags, uint8_t& elevation,
                   LightView* lightView);
    void drawCreatures(const Point& dest, uint32_t drawFlags, bool force, uint8_t elevation, LightView* lightView);
    void drawTop(const Point& dest, uint32_t drawFlags, bool force, uint8_t elevation);
    // The covered-cache bits of a first floor: whether it is computed, and the answer.
    static uint32_t computedBit(int firstFloor);
    static uint32_t answerBit(int firstFloor);

    std::vector<CreaturePtr> m_walkingCreatures;
    std::vector<ThingPtr> m_things;
    std::vector<EffectPtr> m_effects;
    std::unique_ptr<std::vector<TilePtr>> m_corpseNeighbours;
    StaticTextPtr m_timerText;
    StaticTextPtr m_text;
    Color m_fill{0, 0, 0, 0};
    int64_t m_timerEnd = 0;
    Point m_drawAnchor;
    std::atomic<uint32_t> m_completelyCoveredCache{0};
    std::atomic<uint32_t> m_coveredCache{0};
    uint32_t m_flags = 0;
    Position m_position;
    uint8_t m_elevation = 0;
    uint8_t m_elevationItemCount = 0;
    int16_t m_firstCreature = -1;
    int16_t m_lastCreature = -1;
    int8_t m_selectedStackPos = -1;
    uint8_t m_selectionType = 0;
    uint8_t m_corpseDraw = 1;
};
