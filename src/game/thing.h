#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/geometry.h"
#include "core/relaxed.h"
#include "core/timer.h"
#include "game/attachableobject.h"
#include "game/light.h"
#include "game/position.h"

class Container;
class LightView;
class Thing;
class ThingType;
class Tile;
struct MarketData;
struct NPCData;
using ContainerPtr = std::shared_ptr<Container>;
using ThingPtr = std::shared_ptr<Thing>;
using TilePtr = std::shared_ptr<Tile>;

// Base of every map object: items, effects, missiles and creatures. Holds the appearance id,
// the position, the place in the tile's stack, the pattern indexes, a shader, the marked and
// highlighted overlay colours, a growing scale and the animation switch, and forwards most
// questions to the thing type.
//
// Things change on the logic task; the draw tasks read them without a lock (the id, the
// patterns, the shader and the switches as relaxed atomics, since a creature's change while it
// is drawn). Nothing drawing calls writes a member (the overlay colours are computed copies).
class Thing : public AttachableObject
{
public:
    Thing();
    Thing(const Thing& other);
    Thing& operator=(const Thing&) = delete;
    ~Thing() override;

    bool isThing() const override { return true; }

    virtual void draw(const Point& /*dest*/, bool /*drawThings*/ = true, LightView* /*lightView*/ = nullptr) { }
    virtual void drawLight(const Point& /*dest*/, LightView* /*lightView*/) { }

    virtual void setId(uint32_t /*id*/) { }
    // A creature's id from the server; the type id of any other thing.
    uint32_t getId() const { return isCreature() ? m_creatureId : m_id.load(); }
    virtual void setPosition(const Position& position, uint8_t stackPos = 0);
    virtual Position getPosition() const { return m_position; }

    // What the thing is, from the kind bits its classes set when it was made.
    bool isItem() const { return (m_kinds & KindItem) != 0; }
    bool isEffect() const { return (m_kinds & KindEffect) != 0; }
    bool isMissile() const { return (m_kinds & KindMissile) != 0; }
    bool isCreature() const { return (m_kinds & KindCreature) != 0; }
    bool isNpc() const { return (m_kinds & KindNpc) != 0; }
    bool isMonster() const { return (m_kinds & KindMonster) != 0; }
    bool isPlayer() const { return (m_kinds & KindPlayer) != 0; }
    bool isLocalPlayer() const { return (m_kinds & KindLocalPlayer) != 0; }

    virtual Point getDisplacement() const;
    virtual int getDisplacementX() const;
    virtual int getDisplacementY() const;
    virtual int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0,
                             int animationPhase = 0);
    virtual Light getLight() const;
    virtual bool hasLight() const;
    virtual bool isContainer() const;

    virtual void onPositionChange(const Position& /*newPos*/, const Position& /*oldPos*/) { }
    virtual void onAppear() { }
    virtual void onDisappear() { }

    // The type of the id in the kind's category, or null when there is none.
    virtual ThingType* getThingType() const = 0;

    TilePtr getTile() const;
    // The container slot for an item off the map, else the tile's stack index; -1 (logged with
    // the script traceback) when the tile has not set it.
    int getStackPos() const;
    int8_t getRawStackPos() const { return m_stackPos; }
    void setStackPos(int8_t stackPos) { m_stackPos = stackPos; }
    int getStackPriority() const;
    // The id of the open container the thing lies in (position x 65535 with bit 0x40 of y), or
    // -1. The game's containers look it up.
    int getParentContainerId() const;
    // The open container of that id, or none.
    ContainerPtr getParentContainer() const;

    // The registered program of that name, or none.
    void setShader(const std::string& name);
    uint8_t getShaderId() const { return m_shaderId; }

    void setMarked(const std::string& color);
    bool isMarked() const { return m_markedColor.rgba() != Color::white.rgba(); }
    void setHighlight(const std::string& color);
    bool isHighlighted() const { return m_highlightColor.rgba() != Color::white.rgba(); }
    // The overlay colour with its alpha pulsing between 0.1 and 0.6 once a second; white when
    // not set.
    Color getMarkedColor() const { return pulsing(m_markedColor); }
    // The marked colour as set, without the pulse; written only when it differs.
    const Color& getMarkedBaseColor() const { return m_markedColor; }
    void setMarkedColor(const Color& color)
    {
        if (color.rgba() != m_markedColor.rgba())
            m_markedColor = color;
    }
    Color getHighlightColor() const { return pulsing(m_highlightColor); }

    // Grows from nothing to `scale` over `duration` ms.
    void setScaleFactor(float scale, uint16_t duration);
    float getScaleFactor() const;

    void setAnimate(bool animate) { m_animate = animate; }
    bool canAnimate() const { return m_animate; }
    void setCanDraw(bool canDraw) { m_canDraw = canDraw; }
    bool canDraw() const { return m_canDraw; }

    uint8_t getXPattern() const { return m_xPattern; }
    uint8_t getYPattern() const { return m_yPattern; }
    uint8_t getZPattern() const { return m_zPattern; }

    // The common draw gate of items, effects and missiles.
    bool canDrawWith(const Color& color) const { return canDrawWith(color, getThingType()); }
    bool canDrawWith(const Color& color, const ThingType* type) const;

    // Not a creature, and none of ground, ground border, on bottom and on top.
    bool isCommonItem() const;
    bool isSingleGroundBorder() const;

    MarketData getMarketData() const;
    std::vector<NPCData> getNpcSaleData() const;
    int getMeanPrice() const;
    uint8_t getDefaultAction() const;
    uint16_t getClassification() const;

    bool isGround() const;
    bool isGroundBorder() const;
    bool isOnBottom() const;
    bool isOnTop() const;
    bool isStackable() const;
    bool isForceUse() const;
    bool isMultiUse() const;
    bool isNotMoveable() const;
    bool isPickupable() const;
    bool isHookSouth() const;
    bool isRotateable() const;
    bool isTranslucent() const;
    bool isLyingCorpse() const;
    bool isFullGround() const;
    bool isIgnoreLook() const;
    bool isMarketable() const;
    bool isUsable() const;
    bool isWrapable() const;
    bool isUnwrapable() const;
    bool isTopEffect() const;
    bool isAmmo() const;
    bool hasExpireStop() const;
    bool hasWearout() const;
    // Asked of items only by scripts; other kinds answer from their type all the same.
    bool isFluidContainer() const;
    bool isDualWield() const;
    int getClothSlot() const;

protected:
    // The kinds a thing is. Each class of the hierarchy adds its own bit through its base's
    // constructor (a local player is a player and a creature), and the bits never change: the
    // map asks these questions for every thing it stacks, which a virtual call would slow.
    enum KindBit : uint8_t
    {
        KindItem = 0x01,
        KindEffect = 0x02,
        KindMissile = 0x04,
        KindCreature = 0x08,
        KindNpc = 0x10,
        KindMonster = 0x20,
        KindPlayer = 0x40,
        KindLocalPlayer = 0x80
    };
    explicit Thing(uint8_t kinds);

    // Back to the state of a new thing (the attachments and the script side excepted): for a
    // thing given out again instead of a new one.
    void resetThingState();
    static Color pulsing(Color color);
    // A type flag, false without a type.
    template<typename Getter> bool typeFlag(Getter getter) const
    {
        const ThingType* type = getThingType();
        return type && (type->*getter)();
    }

    Color m_markedColor = Color::white;
    Color m_highlightColor = Color::white;
    Timer m_scaleTimer;
    uint16_t m_scaleDuration = 0;
    uint16_t m_scaleFactor = 100;
    Position m_position;
    Relaxed<uint16_t> m_id = 0;
    int8_t m_stackPos = -1;
    Relaxed<uint8_t> m_xPattern = 0;
    Relaxed<uint8_t> m_yPattern = 0;
    Relaxed<uint8_t> m_zPattern = 0;
    Relaxed<uint8_t> m_shaderId = 0;
    Relaxed<bool> m_canDraw = true;
    Relaxed<bool> m_animate = true;
    const uint8_t m_kinds = 0;
    // A creature's id (the server's); Creature::setId writes it.
    uint32_t m_creatureId = 0;
};
