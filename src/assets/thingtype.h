#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "assets/light.h"
#include "core/color.h"
#include "core/filestream.h"
#include "core/geometry.h"
#include "core/spinlock.h"
#include "core/timer.h"
#include "script/luaobject.h"

class DatCursor;
class ThingAnimator;
class TypeArena;
class Image;
class Texture;
class WYMLNode;
using TexturePtr = std::shared_ptr<Texture>;

namespace quillon::protobuf::appearances {
class Appearance;
class AppearanceFlags;
} // namespace quillon::protobuf::appearances

// The table a thing type lives in. A type that no reader filled keeps ThingInvalidCategory.
enum ThingCategory : uint8_t
{
    ThingCategoryItem = 0,
    ThingCategoryCreature,
    ThingCategoryEffect,
    ThingCategoryMissile,
    ThingInvalidCategory,
    ThingLastCategory = ThingInvalidCategory
};

// "item", "creature", "effect", "missile", or "unknown".
const char* thingCategoryName(uint8_t category);

// Attribute codes of the dat file after the client-version remapping; scripts test them with
// hasAttribute and g_things.findThingTypeByAttr. Codes without a flag bit test as absent.
enum ThingAttr : uint8_t
{
    ThingAttrGround = 0,
    ThingAttrGroundBorder = 1,
    ThingAttrOnBottom = 2,
    ThingAttrOnTop = 3,
    ThingAttrContainer = 4,
    ThingAttrStackable = 5,
    ThingAttrForceUse = 6,
    ThingAttrMultiUse = 7,
    ThingAttrWritable = 8,
    ThingAttrWritableOnce = 9,
    ThingAttrFluidContainer = 10,
    ThingAttrSplash = 11,
    ThingAttrNotWalkable = 12,
    ThingAttrNotMoveable = 13,
    ThingAttrBlockProjectile = 14,
    ThingAttrNotPathable = 15,
    ThingAttrPickupable = 16,
    ThingAttrHangable = 17,
    ThingAttrHookSouth = 18,
    ThingAttrHookEast = 19,
    ThingAttrRotateable = 20,
    ThingAttrLight = 21,
    ThingAttrDontHide = 22,
    ThingAttrTranslucent = 23,
    ThingAttrDisplacement = 24,
    ThingAttrElevation = 25,
    ThingAttrLyingCorpse = 26,
    ThingAttrAnimateAlways = 27,
    ThingAttrMinimapColor = 28,
    ThingAttrLensHelp = 29,
    ThingAttrFullGround = 30,
    ThingAttrLook = 31,
    ThingAttrCloth = 32,
    ThingAttrMarket = 33,
    ThingAttrUsable = 34,
    ThingAttrWrapable = 35,
    ThingAttrUnwrapable = 36,
    ThingAttrTopEffect = 37,
    ThingAttrWearOut = 39,
    ThingAttrClockExpire = 40,
    ThingAttrExpire = 41,
    ThingAttrExpireStop = 42,
    ThingAttrPodium = 43,
    // No payload and no getter of its own; hasAttribute tests its bit (45).
    ThingAttrCode44 = 44,
    ThingAttrDefaultAction = 251,
    ThingAttrFloorChange = 252,
    ThingAttrNoMoveAnimation = 253,
    ThingAttrChargeable = 254,
    ThingAttrEnd = 255
};

// Bits of the flag word. Bits 46, 47, 49 and 50 come only from the appearance catalogue.
enum ThingFlag : uint64_t
{
    ThingFlagGround = 1ull << 0,
    ThingFlagGroundBorder = 1ull << 1,
    ThingFlagOnBottom = 1ull << 2,
    ThingFlagOnTop = 1ull << 3,
    ThingFlagContainer = 1ull << 4,
    ThingFlagStackable = 1ull << 5,
    ThingFlagForceUse = 1ull << 6,
    ThingFlagMultiUse = 1ull << 7,
    ThingFlagWritable = 1ull << 8,
    ThingFlagChargeable = 1ull << 9,
    ThingFlagWritableOnce = 1ull << 10,
    ThingFlagFluidContainer = 1ull << 11,
    ThingFlagSplash = 1ull << 12,
    ThingFlagNotWalkable = 1ull << 13,
    ThingFlagNotMoveable = 1ull << 14,
    ThingFlagBlockProjectile = 1ull << 15,
    ThingFlagNotPathable = 1ull << 16,
    ThingFlagPickupable = 1ull << 17,
    ThingFlagHangable = 1ull << 18,
    ThingFlagHookSouth = 1ull << 19,
    ThingFlagHookEast = 1ull << 20,
    ThingFlagRotateable = 1ull << 21,
    ThingFlagLight = 1ull << 22,
    ThingFlagDontHide = 1ull << 23,
    ThingFlagTranslucent = 1ull << 24,
    ThingFlagDisplacement = 1ull << 25,
    ThingFlagElevation = 1ull << 26,
    ThingFlagLyingCorpse = 1ull << 27,
    ThingFlagAnimateAlways = 1ull << 28,
    ThingFlagMinimapColor = 1ull << 29,
    ThingFlagLensHelp = 1ull << 30,
    ThingFlagFullGround = 1ull << 31,
    ThingFlagLook = 1ull << 32,
    ThingFlagCloth = 1ull << 33,
    ThingFlagMarket = 1ull << 34,
    ThingFlagUsable = 1ull << 35,
    ThingFlagWrapable = 1ull << 36,
    ThingFlagUnwrapable = 1ull << 37,
    ThingFlagWearOut = 1ull << 38,
    ThingFlagClockExpire = 1ull << 39,
    ThingFlagExpire = 1ull << 40,
    ThingFlagExpireStop = 1ull << 41,
    ThingFlagPodium = 1ull << 42,
    ThingFlagTopEffect = 1ull << 43,
    ThingFlagDefaultAction = 1ull << 44,
    ThingFlagCode44 = 1ull << 45,
    ThingFlagNpcSaleData = 1ull << 46,
    ThingFlagAmmo = 1ull << 47,
    ThingFlagFloorChange = 1ull << 48,
    ThingFlagDualWield = 1ull << 49,
    ThingFlagSkillWheelGem = 1ull << 50,
};

// The flag bit an attribute code sets and tests; 0 for codes without one.
uint64_t thingAttrFlag(uint8_t attr);

struct MarketData
{
    std::string name;
    uint8_t category = 0;
    uint16_t requiredLevel = 0;
    uint16_t restrictVocation = 0; // bit p-1 for each allowed profession p
    uint16_t showAs = 0;
    uint16_t tradeAs = 0;
};

struct NPCData
{
    std::string name;
    std::string location;
    uint32_t salePrice = 0;
    uint32_t buyPrice = 0;
    uint32_t currencyObjectTypeId = 0;
    std::string currencyQuestFlagDisplayName;
};

// The values few thing types have (NPC data, names, the script's tint and light overrides, the
// markup's image), kept out of line so that a load writes little per type. The market data, which
// a dat file gives many types, lies apart.
struct ThingTypeDetails
{
    std::vector<NPCData> npcData;
    Color tintColor = Color::white;
    uint8_t savedLightColor = 0;
    bool lightColorSaved = false;
    std::string customImage;
    std::string name;
    std::string description;
    uint32_t skillWheelGemQualityId = 0;
    uint32_t skillWheelGemVocationId = 0;
};

// A part of a thing type that only the type holds: on the heap, or in the arena of the load
// that made the type, where it is destroyed but never freed (the memory goes with the arena).
template<typename T> class TypePart
{
public:
    TypePart() = default;
    TypePart(const TypePart&) = delete;
    TypePart& operator=(const TypePart&) = delete;
    ~TypePart() { drop(); }

    T* get() const { return reinterpret_cast<T*>(m_bits & ~InArena); }
    T& operator*() const { return *get(); }
    T* operator->() const { return get(); }
    explicit operator bool() const { return m_bits != 0; }

    // Takes a part made on the heap.
    void reset(std::unique_ptr<T> part = nullptr)
    {
        drop();
        m_bits = reinterpret_cast<uintptr_t>(part.release());
    }
    // Makes the part in the arena while its load runs, on the heap without one. Defined in
    // assets/typearena.h.
    template<typename... Args> T& make(TypeArena* arena, Args&&... args);

private:
    void drop()
    {
        if (T* p = get()) {
            if (m_bits & InArena)
                std::destroy_at(p);
            else
                delete p;
        }
        m_bits = 0;
    }
    static constexpr uintptr_t InArena = 1; // parts are aligned to more than 1
    uintptr_t m_bits = 0;
};

// The sprite ids of a thing type, read in place: valid while the type lives and no reader
// refills it.
class ThingSprites
{
public:
    using value_type = uint32_t;
    using size_type = size_t;
    using const_iterator = const uint32_t*;
    using iterator = const_iterator;

    ThingSprites(const uint32_t* ids, size_t count) : m_ids(ids), m_count(count) { }
    const uint32_t* begin() const { return m_ids; }
    const uint32_t* end() const { return m_ids + m_count; }
    const uint32_t* data() const { return m_ids; }
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    uint32_t operator[](size_t i) const { return m_ids[i]; }
    friend bool operator==(const ThingSprites& a, const std::vector<uint32_t>& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    const uint32_t* m_ids;
    size_t m_count;
};

// Where one pattern combination and layer slot lies in a phase texture, in texture pixels.
struct ThingTextureCell
{
    // The smallest rectangle holding every visible pixel of the cell; a cell without one keeps
    // the inverted rectangle (right, bottom, left, top of the cell), which draws nothing.
    Rect box;
    Rect cellRect;
    Point boxOffset; // box's top-left less the cell's
    bool operator==(const ThingTextureCell&) const = default;
};

// The texture of one animation phase and the cells it holds; empty until built.
struct ThingPhaseTexture
{
    TexturePtr texture;
    std::vector<ThingTextureCell> cells;
};

// What a texture build reads of a thing type, copied when the build starts: a build on a worker
// never holds the thing type, whose last reference must go on the logic thread (~LuaObject
// releases its fields table in the Lua state).
struct ThingTextureSource
{
    std::string name;
    uint16_t id = 0;
    ThingCategory category = ThingInvalidCategory;
    Size size;
    uint8_t animationPhases = 0;
    uint8_t numPatternX = 0;
    uint8_t numPatternY = 0;
    uint8_t numPatternZ = 0;
    uint8_t layers = 0;
    bool sheetSprites = false;
    float opacity = 1.f;
    std::string customImage;
    std::vector<uint32_t> spritesIndex;
};

// What texture builds write, shared by the thing type with the builds it started on workers
// (which may outlive it). Draw tasks read the phases while builds store into them: every access
// holds the lock, for a few instructions (an atomic shared pointer of libstdc++ 12 is no cheaper
// and not clean under ThreadSanitizer). Made by the type's first texture request: most types of
// a load are never drawn.
struct ThingTextureState
{
    explicit ThingTextureState(int8_t opaque) : opaque(opaque) { }

    // Sized to the phase count at the first request.
    std::vector<ThingPhaseTexture> phases;
    mutable SpinLock lock;
    std::atomic<bool> buildRunning{false};
    std::atomic<bool> layoutLogged{false};
    // Decided by the first texture build, which may run on a worker.
    std::atomic<int8_t> opaque;
    std::atomic<int64_t> lastUse{0}; // g_clock milliseconds
};

// The grid of tiles a phase texture is laid out in.
struct ThingTextureLayout
{
    int cols = 0; // tiles of the sprite size
    int rows = 0;
    int slots = 1;     // layer slots per pattern combination: 5 for masked creatures
    int passes = 1;    // layer passes drawn
    uint64_t need = 0; // tiles the cells take, each rounded up to powers of two
    bool valid = false;
};

// One appearance: an item, a creature outfit, an effect or a missile. Holds its size in
// tiles, its sprite grid (layers, three pattern dimensions, phases) with the sprite ids of
// every frame, the flag word and the values some flags carry, and its animators.
// Filled by one reader (the dat file or the appearance catalogue), then optionally changed
// by the markup overrides; read by every map object of the type.
class ThingType : public LuaObject
{
public:
    // A thing type may hold at most this many sprite ids over all its frame groups.
    static constexpr uint32_t MaxSprites = 4096;

    ThingType();
    ~ThingType() override;

    // Reads one dat record at the stream's position (caching the stream first when it is not).
    // Throws stdext::exception on corrupt data.
    void unserialize(uint16_t clientId, ThingCategory category, const FileStreamPtr& fin);
    // The same from a cursor, writing the sprite ids to room (MaxSprites of them), which must
    // outlive the type: a load's arena. The animators and details go to the arena of that load
    // when given. Returns the number of ids the type holds in room.
    size_t unserialize(uint16_t clientId, ThingCategory category, DatCursor& in, uint32_t* room,
                       TypeArena* arena = nullptr);
    // Fills the type from one appearance of the catalogue: name, description, flags and, unless
    // FeatureOldAssetFiles is on, the frame groups with their sprite ids (sized from the registered
    // sprite sheets) and animators. Throws stdext::exception past MaxSprites sprites.
    void unserializeAppearance(uint16_t id, ThingCategory category,
                               const quillon::protobuf::appearances::Appearance& appearance);
    // Adds the flags of the catalogue and the values they carry; never clears a flag, so it
    // can lay the catalogue's flags over a type read from the dat file.
    void applyAppearanceFlags(const quillon::protobuf::appearances::AppearanceFlags& flags);
    // Applies the override values of one id node of a markup file (opacity, image,
    // full-ground); a value that does not cast throws WYMLException.
    void unserializeWyml(const std::shared_ptr<WYMLNode>& node);

    // Index of a sprite in getSprites(). Dat types hold one sprite per tile; types from the
    // appearance catalogue one sheet sprite per frame, so w and h are ignored for them.
    size_t getSpriteIndex(int w, int h, int layer, int xPattern, int yPattern, int zPattern, int phase) const;
    // Set by the catalogue reader: one sprite covers the whole size.
    void setSheetSprites(bool sheet) { m_sheetSprites = sheet; }
    bool usesSheetSprites() const { return m_sheetSprites; }

    uint16_t getId() const { return m_id; }
    ThingCategory getCategory() const { return m_category; }
    bool isNull() const { return m_null; }
    // -1 until the first texture build decides it (1 without transparent pixels).
    int8_t getOpaque() const
    {
        const ThingTextureState* state = findTextureState();
        return state ? state->opaque.load(std::memory_order_relaxed) : m_opaque;
    }
    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    const Point& getDisplacement() const { return m_displacement; }
    int getDisplacementX() const { return m_displacement.x; }
    int getDisplacementY() const { return m_displacement.y; }
    int getRealSize() const { return m_realSize; }
    int getLayers() const { return m_layers; }
    int getNumPatternX() const { return m_numPatternX; }
    int getNumPatternY() const { return m_numPatternY; }
    int getNumPatternZ() const { return m_numPatternZ; }
    // The phase count of the moving animator when there is one, else the type's own count.
    int getAnimationPhases() const;
    uint16_t getGroundSpeed() const { return m_groundSpeed; }
    int getMaxTextLength() const { return m_maxTextLength; }
    const Light& getLight() const { return m_light; }
    int getMinimapColor() const { return m_minimapColor; }
    int getLensHelp() const { return m_lensHelp; }
    int getElevation() const { return m_elevation; }
    int getClothSlot() const { return m_clothSlot; }
    const MarketData& getMarketData() const { return m_market ? *m_market : noMarket(); }
    const std::vector<NPCData>& getNpcSaleData() const { return details().npcData; }
    // 10000, 1 and 100 for the three coin ids; otherwise the mean NPC buy price (0 without
    // entries), summed in 64 bits and clamped to the int range.
    int getMeanPrice() const;
    ThingSprites getSprites() const { return {sprites(), m_spriteCount}; }
    // A copy of the sprite ids, for scripts.
    std::vector<uint32_t> getSpriteList() const { return {sprites(), sprites() + m_spriteCount}; }
    bool hasAttribute(ThingAttr attr) const;
    uint16_t getClassification() const { return m_upgradeClassification; }
    uint8_t getDefaultAction() const { return m_defaultAction; }
    std::string getName() const { return details().name; }
    std::string getDescription() const { return details().description; }
    uint32_t getSkillWheelGemQualityId() const { return details().skillWheelGemQualityId; }
    uint32_t getSkillWheelGemVocationId() const { return details().skillWheelGemVocationId; }
    uint64_t getFlags() const { return m_flags; }
    float getOpacity() const { return m_opacity; }
    const std::string& getCustomImage() const { return details().customImage; }
    const Color& getTintColor() const { return details().tintColor; }
    bool hasTint() const { return m_hasTint; }

    // --- textures: any thread ---
    // The phase's texture (phases counted from 0, below the phase count), building it when
    // there is none: at once, or on a worker when textures load asynchronously (one build per
    // type at a time). Empty while none is built. Counts as a use for the purge.
    TexturePtr getTexture(int phase);
    // The cells of the phase's last build (kept when the purge releases the texture).
    std::vector<ThingTextureCell> getTextureCells(int phase) const;
    // The layout of a phase texture for the sprite size; invalid for a width or height below 1
    // or when the cells need more than spriteSize x spriteSize tiles.
    ThingTextureLayout getTextureLayout(int spriteSize) const;
    // Builds one phase now (nothing when it has a texture); false when the build gave up.
    // getTexture calls it; public for tests and benchmarks.
    bool buildPhaseTexture(int phase);
    // The phase's image as a build makes it, without creating a texture or storing anything;
    // none when the build gives up.
    std::shared_ptr<Image> buildPhaseImage(int phase, std::vector<ThingTextureCell>* cells = nullptr);
    // Releases every phase texture when phase 0 has one and the last texture use lies more
    // than idleMillis before now; the cells stay. True when textures were released.
    bool purgeTextures(int64_t now, int64_t idleMillis);
    int64_t getLastTextureUse() const
    {
        const ThingTextureState* state = findTextureState();
        return state ? state->lastUse.load(std::memory_order_relaxed) : 0;
    }
    bool isTextureBuildRunning() const
    {
        const ThingTextureState* state = findTextureState();
        return state && state->buildRunning.load(std::memory_order_acquire);
    }

    // Draws one layer slot of one pattern combination and phase with its bottom-right tile at
    // dest in the current draw pool, and adds the type's light to `lights` when given; with
    // drawThings false only the light is added.
    void draw(const Point& dest, int layer, int xPattern, int yPattern, int zPattern, int animationPhase,
              const Color& color, bool drawThings = true, LightSink* lights = nullptr);
    // The visible size in pixels of that cell, 0 without a texture.
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0, int animationPhase = 0);

    // Animator of the moving outfit group, and of the idle, object-initial or only group.
    ThingAnimator* getAnimator() const { return m_animator.get(); }
    ThingAnimator* getIdleAnimator() const { return m_idleAnimator.get(); }

    // True clears the not-pathable bit, false sets it.
    void setPathable(bool pathable);
    // A colour text tints the whole type in that colour; "" removes the tint.
    void osvTinta(const std::string& color);
    // Sets the light colour to 0..215; any other value restores the colour the type had
    // before the first call.
    void osvLuz(int color);

    bool isGround() const { return m_flags & ThingFlagGround; }
    bool isGroundBorder() const { return m_flags & ThingFlagGroundBorder; }
    bool isOnBottom() const { return m_flags & ThingFlagOnBottom; }
    bool isOnTop() const { return m_flags & ThingFlagOnTop; }
    bool isContainer() const { return m_flags & ThingFlagContainer; }
    bool isStackable() const { return m_flags & ThingFlagStackable; }
    bool isForceUse() const { return m_flags & ThingFlagForceUse; }
    bool isMultiUse() const { return m_flags & ThingFlagMultiUse; }
    bool isWritable() const { return m_flags & ThingFlagWritable; }
    bool isChargeable() const { return m_flags & ThingFlagChargeable; }
    bool isWritableOnce() const { return m_flags & ThingFlagWritableOnce; }
    bool isFluidContainer() const { return m_flags & ThingFlagFluidContainer; }
    bool isSplash() const { return m_flags & ThingFlagSplash; }
    bool isNotWalkable() const { return m_flags & ThingFlagNotWalkable; }
    bool isNotMoveable() const { return m_flags & ThingFlagNotMoveable; }
    bool blockProjectile() const { return m_flags & ThingFlagBlockProjectile; }
    bool isNotPathable() const { return m_flags & ThingFlagNotPathable; }
    bool isPickupable() const { return m_flags & ThingFlagPickupable; }
    bool isHangable() const { return m_flags & ThingFlagHangable; }
    bool isHookSouth() const { return m_flags & ThingFlagHookSouth; }
    bool isHookEast() const { return m_flags & ThingFlagHookEast; }
    bool isRotateable() const { return m_flags & ThingFlagRotateable; }
    bool hasLight() const { return m_flags & ThingFlagLight; }
    bool isDontHide() const { return m_flags & ThingFlagDontHide; }
    bool isTranslucent() const { return m_flags & ThingFlagTranslucent; }
    bool hasDisplacement() const { return m_flags & ThingFlagDisplacement; }
    bool hasElevation() const { return m_flags & ThingFlagElevation; }
    bool isLyingCorpse() const { return m_flags & ThingFlagLyingCorpse; }
    bool isAnimateAlways() const { return m_flags & ThingFlagAnimateAlways; }
    bool hasMiniMapColor() const { return m_flags & ThingFlagMinimapColor; }
    bool hasLensHelp() const { return m_flags & ThingFlagLensHelp; }
    bool isFullGround() const { return m_flags & ThingFlagFullGround; }
    bool isIgnoreLook() const { return m_flags & ThingFlagLook; }
    bool isCloth() const { return m_flags & ThingFlagCloth; }
    bool isMarketable() const { return m_flags & ThingFlagMarket; }
    bool isUsable() const { return m_flags & ThingFlagUsable; }
    bool isWrapable() const { return m_flags & ThingFlagWrapable; }
    bool isUnwrapable() const { return m_flags & ThingFlagUnwrapable; }
    bool hasWearOut() const { return m_flags & ThingFlagWearOut; }
    bool hasClockExpire() const { return m_flags & ThingFlagClockExpire; }
    bool hasExpire() const { return m_flags & ThingFlagExpire; }
    bool hasExpireStop() const { return m_flags & ThingFlagExpireStop; }
    bool isPodium() const { return m_flags & ThingFlagPodium; }
    bool isTopEffect() const { return m_flags & ThingFlagTopEffect; }
    bool isAmmo() const { return m_flags & ThingFlagAmmo; }
    bool hasFloorChange() const { return m_flags & ThingFlagFloorChange; }
    bool isDualWield() const { return m_flags & ThingFlagDualWield; }
    bool hasSkillWheelGem() const { return m_flags & ThingFlagSkillWheelGem; }

private:
    struct FrameGroupShape;
    // What the corrupt-data message tells of the attribute list: attributes read and the last
    // code after remapping.
    struct AttrTrail
    {
        uint16_t count = 0;
        uint8_t lastAttr = 0;
    };
    // Reads the attribute list up to the end code.
    AttrTrail readAttributes(DatCursor& in, uint16_t clientVersion, TypeArena* arena);
    // Grows every frame group of the ids in room (count of them) to the largest width and
    // height, padding frames with id 0; returns the new count.
    size_t widenFrameGroups(std::span<const FrameGroupShape> groups, uint32_t* room, size_t count, AttrTrail trail);
    // The type's own copy of the ids (types read outside a load's arena).
    void setSprites(std::span<const uint32_t> ids);
    const uint32_t* sprites() const { return reinterpret_cast<const uint32_t*>(m_sprites & ~OwnSprites); }
    void dropOwnSprites();
    const ThingTypeDetails& details() const { return m_details ? *m_details : noDetails(); }
    // The values of a type without details; built on first use, as the colour it holds is a
    // global of another file.
    static const ThingTypeDetails& noDetails();
    // Created by the first value that needs it; in the arena while its load runs.
    ThingTypeDetails& editDetails(TypeArena* arena = nullptr);
    static const MarketData& noMarket();
    // The same for the market data.
    MarketData& editMarket(TypeArena* arena = nullptr);
    [[noreturn]] void throwCorrupt(AttrTrail trail) const;
    // The copy a texture build reads; without the sprite list and strings when withData is false.
    ThingTextureSource textureSource(bool withData = true) const;
    // Runs the builds a request asked for: the phase, or every phase on a worker.
    void startTextureBuild(int phase);
    // The texture state, none before the first request.
    ThingTextureState* findTextureState() const
    {
        const std::shared_ptr<ThingTextureState>* state = m_texture.load(std::memory_order_acquire);
        return state ? state->get() : nullptr;
    }
    // The texture state, made by the first call (from any thread).
    ThingTextureState& textureState() const
    {
        const std::shared_ptr<ThingTextureState>* state = m_texture.load(std::memory_order_acquire);
        return state ? **state : makeTextureState();
    }
    // Installs a new state unless another thread did first; returns the installed one.
    ThingTextureState& makeTextureState() const;
    // The state as a build on a worker holds it, made when there is none.
    std::shared_ptr<ThingTextureState> sharedTextureState() const;

    // The fields in order of size, without holes: a load writes one type per record.
    uint64_t m_flags = 0;
    // The sprite ids: in the arena of the load that made the type (which the type's own
    // allocation keeps alive), or with the OwnSprites bit in an array of the type's own.
    uintptr_t m_sprites = 0;
    TypePart<ThingAnimator> m_animator;
    TypePart<ThingAnimator> m_idleAnimator;
    TypePart<ThingTypeDetails> m_details;
    TypePart<MarketData> m_market;
    // The type's reference to its texture state, set once by textureState() and deleted with
    // the type; builds on workers hold references of their own.
    mutable std::atomic<std::shared_ptr<ThingTextureState>*> m_texture{nullptr};
    Size m_size{-1, -1};
    Point m_displacement{0, 0};
    float m_opacity = 1.f;
    uint16_t m_id = 0;
    uint16_t m_groundSpeed = 0;
    uint16_t m_maxTextLength = 0;
    uint16_t m_upgradeClassification = 0;
    uint16_t m_spriteCount = 0;
    Light m_light;
    ThingCategory m_category = ThingInvalidCategory;
    bool m_null = true;
    uint8_t m_animationPhases = 0;
    uint8_t m_realSize = 0;
    uint8_t m_numPatternX = 0;
    uint8_t m_numPatternY = 0;
    uint8_t m_numPatternZ = 0;
    uint8_t m_layers = 0;
    uint8_t m_minimapColor = 0;
    uint8_t m_clothSlot = 0;
    uint8_t m_lensHelp = 0;
    uint8_t m_elevation = 0;
    uint8_t m_defaultAction = 0;
    bool m_hasTint = false;
    bool m_sheetSprites = false;
    // What the catalogue tells of the frames until the texture state decides it.
    int8_t m_opaque = -1;

    static constexpr uintptr_t OwnSprites = 1; // sprite ids are aligned to 4
};

using ThingTypePtr = std::shared_ptr<ThingType>;
using ThingTypeList = std::vector<ThingTypePtr>;
