/*
 * Gives the asset targets one harness. Call tempDir first, so the clock is frozen before any
 * animator reads it. The writers then put fixtures under the data root, and useSpriteSize and
 * loadSmallDat set up the config and a base dat file. readAllTypes walks every loaded type through
 * readType and readAnimator. Each getter's result is added into the volatile sink, so no read can
 * be dropped as unused and each one runs on whatever the loader built.
 */
#pragma once

// What the asset fuzz targets share: a virtual root on a temporary folder, files written into
// it, the sprite size, and reading every getter of every loaded thing type.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzzdata.h"

#include "assets/thinganimator.h"
#include "assets/thingtypemanager.h"
#include "core/clock.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "game/gameconfig.h"

namespace assetsfuzz {

// The data root, with the clock frozen for the animators.
inline const std::string& tempDir()
{
    // The lambda runs once per process, on the first call; later calls only return the stored
    // reference.
    static const std::string& dir = []() -> const std::string& {
        g_clock.freeze(true);
        return fuzzDataDir();
    }();
    return dir;
}

inline void writeFile(const std::string& name, const void* data, size_t size)
{
    writeFuzzFile(name, std::string_view(static_cast<const char*>(data), size));
}

inline void writeFile(const std::string& name, const std::string& data) { writeFuzzFile(name, data); }

// Loads the setup file only when the size changes.
inline void useSpriteSize(int size)
{
    // Rewriting setup.wyml and reloading the config for every input would be slow. Only a change
    // of size, such as 32 to 64, pays for it.
    if (g_gameConfig.getSpriteSize() == size)
        return;
    writeFile("data/setup.wyml", "game:\n  sprite-size: " + std::to_string(size) + "\n");
    g_gameConfig.load();
    // Aborts when the reload did not take the written size, since every sprite read after it would
    // use the wrong size.
    if (g_gameConfig.getSpriteSize() != size)
        std::abort();
}

// Item 100 and creature 1, each one 1x1 sprite, in the layout of version 1098 without features.
inline void loadSmallDat()
{
    static const uint8_t file[] = {0x01, 0x00, 0x00, 0x00, 100, 0, 1,    0, 0, 0, 0, 0, 0xFF, 1, 1, 1,
                                   1,    1,    1,    1,    7,   0, 0xFF, 1, 1, 1, 1, 1, 1,    1, 8, 0};
    writeFile("small.dat", file, sizeof(file));
    // Aborts when the fixture fails to load, so that no input runs over an empty table of types.
    if (!g_things.loadDat("/small"))
        std::abort();
}

// An inline variable, so every file that includes this header adds into the same sink.
inline volatile uint64_t sink;

inline void readAnimator(ThingAnimator* animator)
{
    if (!animator)
        return;
    // The times are in milliseconds, scaled to microseconds for the frozen clock. The phase is
    // read at 0 ms, 1 ms, 57 ms, 1 s and 100 s.
    for (const int64_t now : {0, 1, 57, 1000, 100000}) {
        g_clock.setMicros(now * 1000);
        sink = sink + animator->getPhase();
    }
    sink = sink + animator->getAnimationPhases() + animator->getLoopCount() + animator->getStartPhase() +
           animator->getMinDuration() + animator->getPhaseDuration(0) + animator->getPhaseDurations().size();
}

inline void readType(ThingType& t)
{
    uint64_t v = t.getId() + t.getCategory() + t.isNull() + t.getOpaque() + t.getWidth() + t.getHeight() +
                 t.getDisplacementX() + t.getDisplacementY() + t.getRealSize() + t.getLayers() + t.getNumPatternX() +
                 t.getNumPatternY() + t.getNumPatternZ() + t.getAnimationPhases() + t.getGroundSpeed() +
                 t.getMaxTextLength() + t.getLight().intensity + t.getLight().color + t.getMinimapColor() +
                 t.getLensHelp() + t.getElevation() + t.getClothSlot() + t.getMeanPrice() + t.getClassification() +
                 t.getDefaultAction() + t.getSkillWheelGemQualityId() + t.getSkillWheelGemVocationId() + t.getFlags();
    v += t.getMarketData().name.size() + t.getMarketData().category + t.getMarketData().tradeAs + t.getName().size() +
         t.getDescription().size() + t.getNpcSaleData().size() + t.getCustomImage().size();
    // Asks about every attribute number from 0 to 255, not only the ones the type declares.
    for (int attr = 0; attr < 256; ++attr)
        v += t.hasAttribute(static_cast<ThingAttr>(attr));
    for (const uint32_t id : t.getSprites())
        v += id;
    v += t.isGround() + t.isGroundBorder() + t.isOnBottom() + t.isOnTop() + t.isContainer() + t.isStackable() +
         t.isForceUse() + t.isMultiUse() + t.isWritable() + t.isChargeable() + t.isWritableOnce() +
         t.isFluidContainer() + t.isSplash() + t.isNotWalkable() + t.isNotMoveable() + t.blockProjectile() +
         t.isNotPathable() + t.isPickupable() + t.isHangable() + t.isHookSouth() + t.isHookEast() + t.isRotateable() +
         t.hasLight() + t.isDontHide() + t.isTranslucent() + t.hasDisplacement() + t.hasElevation() +
         t.isLyingCorpse() + t.isAnimateAlways() + t.hasMiniMapColor() + t.hasLensHelp() + t.isFullGround() +
         t.isIgnoreLook() + t.isCloth() + t.isMarketable() + t.isUsable() + t.isWrapable() + t.isUnwrapable() +
         t.hasWearOut() + t.hasClockExpire() + t.hasExpire() + t.hasExpireStop() + t.isPodium() + t.isTopEffect() +
         t.isAmmo() + t.hasFloorChange() + t.isDualWield() + t.hasSkillWheelGem();
    // Skipped for a type of zero width or height, where width − 1 would be −1. Each dimension is
    // asked for its last index, with the phase three past the count.
    if (t.getWidth() > 0 && t.getHeight() > 0)
        v += t.getSpriteIndex(t.getWidth() - 1, t.getHeight() - 1, t.getLayers() - 1, t.getNumPatternX() - 1,
                              t.getNumPatternY() - 1, t.getNumPatternZ() - 1, t.getAnimationPhases() + 3);
    // Asks for the texture layout at a size of 32, whatever sprite size the input chose.
    v += t.getTextureLayout(32).need;
    sink = sink + v;
    readAnimator(t.getAnimator());
    readAnimator(t.getIdleAnimator());
}

// Every loaded type once; the null type stands in every empty slot, so it is read once too.
inline void readAllTypes()
{
    readType(*g_things.getNullThingType());
    // Walks the category numbers from 0 up to ThingLastCategory, casting each one to
    // ThingCategory.
    for (uint8_t category = 0; category < ThingLastCategory; ++category)
        for (const ThingTypePtr& type : g_things.getThingTypes(static_cast<ThingCategory>(category)))
            if (type != g_things.getNullThingType())
                readType(*type);
}

} // namespace assetsfuzz
