#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/geometry.h"
#include "core/relaxed.h"
#include "core/spinlock.h"
#include "core/timer.h"
#include "game/outfit.h"
#include "game/thing.h"

class CachedText;
class Creature;
class Event;
class LocalPlayer;
struct MapFrameInfo;
class Paperdoll;
class ScheduledEvent;
class StaticText;
class Texture;
using CreaturePtr = std::shared_ptr<Creature>;
using EventPtr = std::shared_ptr<Event>;
using PaperdollPtr = std::shared_ptr<Paperdoll>;
using ScheduledEventPtr = std::shared_ptr<ScheduledEvent>;
using StaticTextPtr = std::shared_ptr<StaticText>;
using TexturePtr = std::shared_ptr<Texture>;

// Every living thing on the map: other players, monsters, non-player characters and the
// player's own character. Adds identity, look, health, speeds, marks, the textures drawn above
// it, paperdolls, and the walk and jump state (creaturewalk.cpp) and its drawing
// (creaturedraw.cpp).
//
// Threads: everything changes on the logic task and raises its script events there. The
// map-draw step and the UI pool read a creature while the logic task changes it, several draw
// tasks at once: what drawing reads is a relaxed atomic, or a snapshot (the outfit, the name,
// the paperdoll list) that the logic task replaces whole under m_snapshotLock. Drawing writes
// nothing but the exact-size cache, an atomic.
class Creature : public Thing
{
public:
    // One record of the server's icon list, in arrival order.
    struct IconRecord
    {
        uint8_t first = 0;
        uint8_t second = 0;
        uint16_t count = 0;
        bool operator==(const IconRecord&) const = default;
    };
    struct IconTexture
    {
        TexturePtr texture;
        Rect clip;
        uint16_t count = 0;
    };

    Creature();
    ~Creature() override;

    // --- Thing ---
    void draw(const Point& dest, bool drawThings = true, LightView* lightView = nullptr) override;
    void drawLight(const Point& dest, LightView* lightView) override;
    void setId(uint32_t id) override { m_creatureId = id; }
    Point getDisplacement() const override;
    int getDisplacementX() const override;
    int getDisplacementY() const override;
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0,
                     int animationPhase = 0) override;
    Light getLight() const override;
    bool hasLight() const override;
    void onPositionChange(const Position& newPos, const Position& oldPos) override;
    void onAppear() override;
    void onDisappear() override;
    ThingType* getThingType() const override;
    void onStartAttachEffect(const AttachedEffectPtr& effect) override;
    void onDispatcherAttachEffect(const AttachedEffectPtr& effect) override;
    void onStartDetachEffect(const AttachedEffectPtr& effect) override;

    // --- walking (creaturewalk.cpp) ---
    virtual void walk(const Position& oldPos, const Position& newPos);
    virtual void stopWalk();
    virtual void terminateWalk();
    // Called after every walk update; the local player predicts its steps here.
    virtual void onWalkUpdate() { }

    // Milliseconds one step takes (see creaturewalk.cpp); 0 while the speed is 0.
    uint16_t getStepDuration(bool ignoreDiagonal = false, uint8_t direction = Qln::InvalidDirection);
    float getStepProgress() const;
    float getStepTicksLeft() const;
    int64_t getWalkTicksElapsed() const { return m_walkTimer.ticksElapsed(); }
    void setStaticWalking(uint16_t speed);
    uint16_t getStaticWalkingSpeed() const { return m_staticWalkingSpeed; }
    // While walking the turn waits for the end of the step.
    void turn(uint8_t direction);
    void jump(int height, int duration);
    Point getWalkOffset() const { return Point(m_walkOffsetX, m_walkOffsetY); }
    PointF getJumpOffset() const { return PointF(m_jumpOffset, m_jumpOffset); }
    uint8_t getWalkedPixels() const { return m_walkedPixels; }
    uint8_t getWalkAnimationPhase() const { return m_walkAnimationPhase; }
    uint8_t getLastStepDirection() const { return m_lastStepDirection; }
    const Position& getLastStepFromPosition() const { return m_lastStepFromPosition; }
    const Position& getLastStepToPosition() const { return m_lastStepToPosition; }
    uint8_t getWalkTurnDirection() const { return m_walkTurnDirection; }
    const TilePtr& getWalkingTile() const { return m_walkingTile; }
    uint16_t getStepSpeed() const { return m_stepSpeed; }

    // The server's speed law: stepSpeed = max(1, floor(a ln(speed + b) + c + 0.5)) while
    // FeatureSpeedLaw is on and all three are set. Shared by all creatures; the login message sets
    // them.
    static void setSpeedFormula(double a, double b, double c);
    static bool hasSpeedFormula();

    // --- drawing (creaturedraw.cpp) ---
    void drawOutfit(const Rect& destRect, uint8_t size, bool center);
    uint16_t getCurrentAnimationPhase(bool forMount = false) const;
    // Safe on draw tasks: reads only the snapshot below.
    uint8_t getDrawElevation() const;
    // Fills that snapshot, on the logic task, from the walking tile (or the tile at the
    // position) and the last step's squares. The creature runs it whenever it appears, steps or
    // changes its walking tile; whoever changes a tile's stack under a standing creature runs
    // it for that creature.
    void refreshDrawElevation();

    // --- information above the creature (creatureinformation.cpp) ---
    // Name, bars, marks and icons for the view's placement; dest is the square's point in the
    // map frame buffer. Flags: 4 bars, 8 names, 16 mana bar, 32 harmony.
    void drawInformation(const MapFrameInfo& info, const Point& dest, uint32_t drawFlags);
    // The portrait's health colour for the displayed health ratio, whitened by a share.
    static Color portraitHealthColor(float whitening);

    // --- state ---
    void setName(const std::string& name);
    std::string getName() const;
    void setHealthPercent(uint8_t percent);
    uint8_t getHealthPercent() const { return m_healthPercent; }
    void setManaPercent(uint8_t percent) { m_manaPercent = percent; }
    uint8_t getManaPercent() const { return m_manaPercent; }
    void setMasterId(uint32_t id) { m_masterId = id; }
    uint32_t getMasterId() const { return m_masterId; }
    void setLight(const Light& light) { m_light = light; }
    void setSpeed(uint16_t speed);
    uint16_t getSpeed() const { return m_speed; }
    void setBaseSpeed(uint16_t speed);
    uint16_t getBaseSpeed() const { return m_baseSpeed; }
    void setSkull(uint8_t skull);
    void setShield(uint8_t shield);
    void setEmblem(uint8_t emblem);
    void setType(uint8_t type);
    void setIcon(uint8_t icon);
    uint8_t getSkull() const { return m_skull; }
    uint8_t getShield() const { return m_shield; }
    uint8_t getEmblem() const { return m_emblem; }
    uint8_t getType() const { return m_type; }
    uint8_t getIcon() const { return m_icon; }
    void setIcons(const std::vector<IconRecord>& icons);
    std::vector<IconRecord> getIcons() const;
    const std::vector<IconTexture>& getIconTextures() const;
    void setOutfit(const Outfit& outfit, bool raiseEvent = true);
    Outfit getOutfit() const { return *outfitSnapshot(); }
    void setDirection(uint8_t direction);
    uint8_t getDirection() const { return m_direction; }
    void setCovered(bool covered);
    bool isCovered() const { return m_covered; }
    void setVocation(uint8_t vocation) { m_vocation = vocation; }
    uint8_t getVocation() const { return m_vocation; }
    void setPassable(bool passable) { m_passable = passable; }
    bool isPassable() const { return m_passable; }
    // The next appearance on a neighbouring square is a step (the protocol's move).
    void allowAppearWalk() { m_allowAppearWalk = true; }
    void setTyping(bool typing) { m_typing = typing; }
    bool getTyping() const { return m_typing; }
    void sendTyping();
    void setCameraFollowing(bool following) { m_cameraFollowing = following; }
    bool isCameraFollowing() const { return m_cameraFollowing; }

    void setSkullTexture(const std::string& path);
    void setShieldTexture(const std::string& path, bool blink);
    void setEmblemTexture(const std::string& path);
    void setTypeTexture(const std::string& path);
    void setIconTexture(const std::string& path);
    void setTypingIconTexture(const std::string& path);
    void setIconsTexture(const std::string& path, const Rect& clip, uint16_t count);
    const TexturePtr& getSkullTexture() const { return m_skullTexture; }
    const TexturePtr& getShieldTexture() const { return m_shieldTexture; }
    const TexturePtr& getEmblemTexture() const { return m_emblemTexture; }
    const TexturePtr& getTypeTexture() const { return m_typeTexture; }
    const TexturePtr& getIconTexture() const { return m_iconTexture; }
    const TexturePtr& getTypingIconTexture() const { return m_typingIconTexture; }
    bool isShowingShieldTexture() const { return m_showShieldTexture; }
    bool isShieldBlinking() const { return m_shieldBlink; }

    void addTimedSquare(uint8_t colorIndex);
    void hideTimedSquare() { m_showTimedSquare = false; }
    void showStaticSquare(const Color& color);
    void hideStaticSquare() { m_showStaticSquare = false; }
    bool isTimedSquareVisible() const { return m_showTimedSquare; }
    Color getTimedSquareColor() const { return Color(m_timedSquareColor.load()); }
    bool isStaticSquareVisible() const { return m_showStaticSquare; }
    Color getStaticSquareColor() const { return Color(m_staticSquareColor.load()); }

    void setDrawOutfitColor(bool draw) { m_drawOutfitColor = draw; }
    bool isDrawingOutfitColor() const { return m_drawOutfitColor; }
    void setDisableWalkAnimation(bool disable);
    bool isDisabledWalkAnimation() const { return m_disableWalkAnimation > 0; }
    void setBounce(uint8_t minHeight, uint8_t height, uint16_t speed);
    void setMountShader(const std::string& name);
    uint8_t getMountShaderId() const { return m_mountShaderId; }

    void setText(const std::string& text, const Color& color = Color::white);
    void clearText() { setText(std::string(), Color::white); }
    std::string getText() const;
    const StaticTextPtr& getStaticText() const { return m_text; }

    void setWidgetInformation(const UIWidgetPtr& widget);
    const UIWidgetPtr& getWidgetInformation() const { return m_widgetInformation; }

    void attachPaperdoll(const PaperdollPtr& paperdoll);
    bool detachPaperdollById(uint16_t id);
    // Removes every paperdoll of that priority, in order, each after its onDetach(creature).
    void detachPaperdollsByPriority(uint8_t priority);
    void clearPaperdolls();
    PaperdollPtr getPaperdollById(uint16_t id) const;
    std::vector<PaperdollPtr> getPaperdolls() const { return *paperdollSnapshot(); }

    const Color& getInformationColor() const { return m_informationColor; }
    const Position& getOldPosition() const { return m_oldPosition; }

    bool isDead() const { return m_healthPercent == 0; }
    bool isFullHealth() const { return m_healthPercent == 100; }
    bool isInvisible() const;
    bool canBeSeen() const { return !isInvisible() || isPlayer(); }
    bool isRemoved() const { return m_removed; }
    bool isWalking() const { return m_walking; }
    bool canShoot(int distance) const;

protected:
    // For the kinds of creature: their bits beside the creature's.
    explicit Creature(uint8_t kinds);

    // Pending predicted steps of the local player; its step durations grow with them.
    virtual size_t getPreWalkCount() const { return 0; }

    // After a speed change has been stored (the local player re-checks its position).
    virtual void onSpeedSet() { }
    // Moves the start of the running step back, as if it had begun that much earlier.
    void moveStepStartBack(int64_t millis) { m_walkTimer.adjust(-millis); }
    // The walk update that the local player runs after its own checks.
    void nextWalkUpdate();
    void updateWalkAnimation();

private:
    struct StepCache
    {
        uint16_t speed = 0;
        uint16_t groundSpeed = 0;
        uint16_t duration = 0;
        uint16_t walkTickPeriod = 0;
        uint16_t diagonalDuration = 0;
    };

    std::shared_ptr<const Outfit> outfitSnapshot() const;
    std::shared_ptr<const std::vector<PaperdollPtr>> paperdollSnapshot() const;
    void setPaperdolls(std::vector<PaperdollPtr> list);
    // The look's thing type: by type for a creature look, else by auxType; null without one.
    static ThingType* outfitThingType(const Outfit& outfit);
    // The mount's thing type of a creature look; null without a mount or without its type.
    ThingType* mountThingType(const Outfit& outfit) const;
    Point mountedDisplacement() const;
    void updateShield();
    void updateWalkOffset(uint8_t totalPixelsWalked);
    void updateWalkingTile();
    void updateJump();
    void scheduleWalkUpdate();
    uint16_t walkFrameCount() const;
    void internalDraw(const Outfit& outfit, Point dest, const Color& color);
    void drawOutfitLayers(const Outfit& outfit, ThingType& type, const Point& dest, int phase, const Color& color);
    int frameBufferTrimHeight(ThingType& type) const;
    void raiseDisappear();
    void drawPortrait(const LocalPlayer& local, const Rect& bar, Rect& nameRect, int nameHeight);
    // The step speed under the speed law for twice the speed kept in 16 bits; 1 when the law
    // gives nothing finite.
    static uint16_t stepSpeedFor(uint16_t doubledSpeed);

    // Identity and state.
    uint32_t m_masterId = 0;
    std::string m_name;
    std::atomic<uint8_t> m_healthPercent{101};
    uint8_t m_manaPercent = 101;
    Relaxed<uint8_t> m_direction = Qln::South;
    std::shared_ptr<const Outfit> m_outfit;
    std::shared_ptr<const std::vector<PaperdollPtr>> m_paperdolls;
    // Guards the outfit, name and paperdoll pointers that drawing copies.
    mutable SpinLock m_snapshotLock;
    // What the outfit's type questions need of it, one word written with each outfit: the
    // category, the look's thing id and the mount of a creature look. The map asks them for
    // every step and stack change: they read this rather than copy the snapshot under its lock.
    struct LookKey
    {
        uint16_t id = 0;
        uint16_t mount = 0;
        uint8_t category = 4;
        uint8_t unused[3] = {}; // eight bytes: one lock-free atomic
    };
    static LookKey lookKeyOf(const Outfit& outfit);
    Relaxed<LookKey> m_lookKey;
    Light m_light{0, 215};
    uint16_t m_speed = 0;
    uint16_t m_baseSpeed = 0;
    uint16_t m_stepSpeed = 0;
    uint8_t m_skull = 0;
    uint8_t m_shield = 0;
    uint8_t m_emblem = 0;
    uint8_t m_icon = 0;
    uint8_t m_type = 255;
    uint8_t m_vocation = 0;
    bool m_passable = false;
    std::atomic<bool> m_removed{true};
    Position m_oldPosition;
    bool m_allowAppearWalk = false;
    bool m_cameraFollowing = false;
    Color m_informationColor = Color::white;
    Relaxed<bool> m_showTimedSquare = false;
    Relaxed<uint32_t> m_timedSquareColor = Color::white.rgba();
    Relaxed<bool> m_showStaticSquare = false;
    Relaxed<uint32_t> m_staticSquareColor = Color::white.rgba();
    bool m_showShieldTexture = true;
    bool m_shieldBlink = false;
    Relaxed<bool> m_drawOutfitColor = true;
    bool m_typing = false;
    std::atomic<bool> m_covered{false};
    TexturePtr m_skullTexture, m_shieldTexture, m_emblemTexture, m_typeTexture, m_iconTexture, m_typingIconTexture;
    struct Icons
    {
        std::vector<IconTexture> textures;
        std::vector<IconRecord> records;
    };
    std::unique_ptr<Icons> m_icons;
    StaticTextPtr m_text;
    UIWidgetPtr m_widgetInformation;
    // The information pass's text layouts, touched by that pass alone.
    std::unique_ptr<CachedText> m_nameCache;
    std::unique_ptr<CachedText> m_iconCountText;
    Relaxed<uint8_t> m_mountShaderId = 0;
    Relaxed<uint8_t> m_bounceMinHeight = 0;
    Relaxed<uint8_t> m_bounceHeight = 0;
    Relaxed<uint16_t> m_bounceSpeed = 0;
    Relaxed<int64_t> m_bounceStart = 0;
    std::atomic<uint16_t> m_exactSizeCache{0};
    EventPtr m_disappearEvent;

    // Walking (creaturewalk.cpp).
    Relaxed<bool> m_walking = false;
    Timer m_walkTimer;
    Relaxed<int32_t> m_walkOffsetX = 0;
    Relaxed<int32_t> m_walkOffsetY = 0;
    uint8_t m_walkedPixels = 0;
    Position m_lastStepFromPosition;
    Position m_lastStepToPosition;
    uint8_t m_lastStepDirection = Qln::InvalidDirection;
    uint8_t m_walkTurnDirection = Qln::InvalidDirection;
    TilePtr m_walkingTile;
    EventPtr m_walkUpdateEvent;
    EventPtr m_walkFinishAnimationEvent;
    Relaxed<uint8_t> m_walkAnimationPhase = 0;
    Timer m_walkAnimationTimer;
    uint16_t m_staticWalkingSpeed = 0;
    Relaxed<uint8_t> m_disableWalkAnimation = 0;
    StepCache m_stepCache;
    // What drawing reads of the elevation, written whole by refreshDrawElevation: the walking
    // tile's elevation (without one, the position's tile's), and the elevations of the last
    // step's two squares with the step's duration when both exist and differ.
    struct ElevationSnapshot
    {
        uint8_t elevation = 0;
        uint8_t from = 0;
        uint8_t to = 0;
        bool slides = false;
        uint16_t duration = 0;
        uint16_t unused = 0; // eight bytes: one lock-free atomic
    };
    Relaxed<ElevationSnapshot> m_elevationSnapshot;
    Relaxed<int64_t> m_stepStartMillis = 0;

    // Jumping: both components carry the height, so one value serves.
    Timer m_jumpTimer;
    float m_jumpHeight = 0;
    float m_jumpDuration = 0;
    Relaxed<float> m_jumpOffset = 0.f;
};

// A player; the local player derives from it.
class Player : public Creature
{
public:
    Player() : Creature(KindPlayer) { }

    // The player's own vocation byte, apart from the creature's: a change raises
    // onVocationChange(new, old).
    void setVocation(uint8_t vocation);
    uint8_t getVocation() const { return m_playerVocation; }

protected:
    // For the kinds of player: their bits beside the player's.
    explicit Player(uint8_t kinds) : Creature(static_cast<uint8_t>(KindPlayer | kinds)) { }

private:
    uint8_t m_playerVocation = 0;
};

class Monster final : public Creature
{
public:
    Monster() : Creature(KindMonster) { }
};

class Npc final : public Creature
{
public:
    Npc() : Creature(KindNpc) { }
};

using PlayerPtr = std::shared_ptr<Player>;
using MonsterPtr = std::shared_ptr<Monster>;
using NpcPtr = std::shared_ptr<Npc>;
