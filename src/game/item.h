#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "assets/thingtypemanager.h"
#include "core/color.h"
#include "game/thing.h"

class Item;
using ItemPtr = std::shared_ptr<Item>;

// A thing of the item category: ground, walls, furniture, equipment, stackables, fluids. Its
// patterns follow from its count, its fluid, its tile's hooks or its position.
class Item final : public Thing
{
public:
    Item() : Thing(KindItem) { }
    ~Item() override = default;

    // A new item; an id of 0 or past the item table gives id 0.
    static ItemPtr create(int id);
    // A copy that shares the source's attached objects but keeps its own lists of them.
    ItemPtr clone() const;
    // Whether the item can be made into another: `item` is its only holder, and neither
    // scripts nor attachments ever touched it.
    static bool isRenewable(const ItemPtr& item);
    // Makes a renewable item what create(id) makes, in place: counted as one thing gone and
    // one made.
    void renew(int id);
    // Starts loading the item's memory for a renewal soon: a spare item's own members lie
    // untouched from its last use to its renewal, far from the cache.
    void prefetchForRenewal() const
    {
        constexpr size_t CACHE_LINE = 64;
        const char* const first = reinterpret_cast<const char*>(this);
        for (size_t offset = CACHE_LINE; offset < sizeof(Item); offset += CACHE_LINE)
            __builtin_prefetch(first + offset, 1);
        __builtin_prefetch(first + sizeof(Item) - 1, 1);
    }

    void draw(const Point& dest, bool drawThings = true, LightView* lightView = nullptr) override;
    void drawLight(const Point& dest, LightView* lightView) override;
    void setId(uint32_t id) override;
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0,
                     int animationPhase = 0) override;
    void onPositionChange(const Position& newPos, const Position& oldPos) override;
    // Items ask their type many times for each change: the one looked up by setId serves
    // while the tables are those it came from. Inline for the map's stack code, which knows an
    // item by its kind.
    ThingType* getThingType() const override
    {
        if (m_typeCache.generation.load(std::memory_order_acquire) == g_things.getGeneration())
            return m_typeCache.type.load(std::memory_order_relaxed);
        return lookUpThingType();
    }

    void setCount(int count);
    // Written by the protocol's item reader, which then calls updatePatterns.
    void setCountOrSubType(uint16_t value) { m_countOrSubType = value; }
    uint16_t getCountOrSubType() const { return m_countOrSubType; }
    int getCount() const;
    int getSubType() const;

    void setTier(uint8_t tier) { m_tier = tier; }
    uint8_t getTier() const { return m_tier; }
    void setTooltip(std::string tooltip) { m_tooltip = std::move(tooltip); }
    const std::string& getTooltip() const { return m_tooltip; }
    void setDurationTime(uint32_t duration) { m_durationTime = duration; }
    uint32_t getDurationTime() const { return m_durationTime; }
    void setCharges(uint32_t charges) { m_charges = charges; }
    uint32_t getCharges() const { return m_charges; }
    // Bits 0-1: glow quality; bits 2-3: number of slot indicators.
    void setDecoration(uint8_t decoration) { m_decoration = decoration; }
    uint8_t getDecoration() const { return m_decoration; }
    uint8_t getGlowQuality() const { return m_decoration & 0x03; }
    uint8_t getSlotCount() const { return (m_decoration >> 2) & 0x03; }
    // Two bits per slot indicator.
    void setSlotStates(uint8_t states) { m_slotStates = states; }
    uint8_t getSlotStates() const { return m_slotStates; }
    void setGlowSuppressed(bool suppressed) { m_glowSuppressed = suppressed; }
    bool isGlowSuppressed() const { return m_glowSuppressed; }
    void setColor(const Color& color) { m_color = color; }
    const Color& getColor() const { return m_color; }

    bool hasWearOut() const { return hasWearout(); }
    bool hasClockExpire() const;
    bool hasExpire() const;

    void updatePatterns();
    int getCurrentAnimationPhase() const { return animationPhase(getThingType()); }

    // Slot indicators at the right edge of a widget rectangle (right and bottom inclusive).
    void drawSlots(const Rect& rect) const;

    // The three glow programs' names, for quality 1 to 3.
    static const char* glowShaderName(int quality);
    // The id of the glow program of a quality, 0 while it is not registered. The first call
    // posts the registration of all three to the main thread.
    static uint8_t glowShaderId(int quality);

private:
    // The type of the id in the current tables.
    ThingType* lookUpThingType() const;
    int animationPhase(ThingType* type) const;
    void internalDraw(ThingType& type, int phase, const Point& dest, const Color& color, bool drawThings,
                      bool markedPass, LightView* lightView);

    // The type of the id as setId found it, with the generation of the type tables it came
    // from: good while the tables keep that generation. setId writes it on the logic task and
    // draw tasks read it, so the generation is published after the type (release) and read
    // before it (acquire): a current generation shows the type written with it.
    struct TypeCache
    {
        TypeCache() = default;
        TypeCache(const TypeCache& other)
        {
            const uint32_t otherGeneration = other.generation.load(std::memory_order_acquire);
            set(other.type.load(std::memory_order_relaxed), otherGeneration);
        }
        TypeCache& operator=(const TypeCache&) = delete;
        void set(ThingType* found, uint32_t tablesGeneration)
        {
            type.store(found, std::memory_order_relaxed);
            generation.store(tablesGeneration, std::memory_order_release);
        }
        std::atomic<ThingType*> type{nullptr};
        // 0 before setId: the tables' generations start at 1.
        std::atomic<uint32_t> generation{0};
    };
    TypeCache m_typeCache;
    uint16_t m_countOrSubType = 0;
    uint32_t m_durationTime = 0;
    uint32_t m_charges = 0;
    uint8_t m_tier = 0;
    uint8_t m_decoration = 0;
    uint8_t m_slotStates = 0;
    bool m_glowSuppressed = false;
    Color m_color = Color::white;
    std::string m_tooltip;
};
