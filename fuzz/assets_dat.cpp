// Random dat files through the thing-type reader under any client version and feature set,
// then every getter of every loaded type; an odd first byte feeds the override markup reader
// instead, over a small dat file.
//
// Input: the reader byte, the client version (uint16; 0 or 740 to 1511, others are folded into
// that range), the feature byte (bit 0: 18, bit 1: 59, bit 2: 71, bit 3: 116), then the file.
// qln_make_fixtures writes the seeds.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/thinganimator.h"
#include "assets/thingtypemanager.h"
#include "core/clock.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "game/game.h"

namespace {

const std::string& tempDir()
{
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillon-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        g_resources.init(nullptr);
        g_resources.addSearchPath(pattern, false);
        g_clock.freeze(true);
        return pattern;
    }();
    return dir;
}

void writeFile(const std::string& name, const uint8_t* data, size_t size)
{
    std::ofstream out(tempDir() + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void useVersion(uint16_t version, uint8_t features)
{
    if (version != 0 && (version < 740 || version > 1511))
        version = static_cast<uint16_t>(740 + version % 772);
    g_game.setClientVersion(version);
    const int numbers[] = {18, 59, 71, 116};
    for (int bit = 0; bit < 4; ++bit)
        g_game.setFeature(static_cast<Qln::GameFeature>(numbers[bit]), (features >> bit) & 1);
}

// Item 100 and creature 1, each one 1x1 sprite, in the layout of version 1098 without features.
void loadSmallDat()
{
    useVersion(1098, 0);
    static const uint8_t file[] = {0x01, 0x00, 0x00, 0x00, 100, 0, 1, 0, 0, 0, 0, 0,
                                   0xFF, 1, 1, 1, 1, 1, 1, 1, 7, 0,
                                   0xFF, 1, 1, 1, 1, 1, 1, 1, 8, 0};
    writeFile("small.dat", file, sizeof(file));
    if (!g_things.loadDat("/small"))
        std::abort();
}

volatile uint64_t g_sink;

void readAnimator(ThingAnimator* animator)
{
    if (!animator)
        return;
    for (const int64_t now : {0, 1, 57, 1000, 100000}) {
        g_clock.setMicros(now * 1000);
        g_sink = g_sink + animator->getPhase();
    }
    g_sink = g_sink + animator->getAnimationPhases() + animator->getLoopCount() + animator->getStartPhase() +
             animator->getMinDuration() + animator->getPhaseDuration(0) + animator->getPhaseDurations().size();
}

void readType(ThingType& t)
{
    uint64_t v = t.getId() + t.getCategory() + t.isNull() + t.getOpaque() + t.getWidth() + t.getHeight() +
                 t.getDisplacementX() + t.getDisplacementY() + t.getRealSize() + t.getLayers() + t.getNumPatternX() +
                 t.getNumPatternY() + t.getNumPatternZ() + t.getAnimationPhases() + t.getGroundSpeed() +
                 t.getMaxTextLength() + t.getLight().intensity + t.getLight().color + t.getMinimapColor() +
                 t.getLensHelp() + t.getElevation() + t.getClothSlot() + t.getMeanPrice() + t.getClassification() +
                 t.getDefaultAction() + t.getSkillWheelGemQualityId() + t.getSkillWheelGemVocationId() + t.getFlags();
    v += t.getMarketData().name.size() + t.getMarketData().category + t.getMarketData().tradeAs + t.getName().size() +
         t.getDescription().size() + t.getNpcSaleData().size() + t.getCustomImage().size();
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
    if (t.getWidth() > 0 && t.getHeight() > 0)
        v += t.getSpriteIndex(t.getWidth() - 1, t.getHeight() - 1, t.getLayers() - 1, t.getNumPatternX() - 1,
                              t.getNumPatternY() - 1, t.getNumPatternZ() - 1, t.getAnimationPhases() + 3);
    v += t.getPhaseTextures().size();
    g_sink = g_sink + v;
    readAnimator(t.getAnimator());
    readAnimator(t.getIdleAnimator());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tempDir();
    if (size < 4)
        return 0;
    g_things.init();
    const bool markup = data[0] & 1;
    if (markup) {
        loadSmallDat();
        writeFile("fuzz.wyml", data + 4, size - 4);
        g_things.loadWyml("/fuzz");
    } else {
        // Tables are sized from the header's counts before any record is read; huge counts
        // only fill more null slots, so inputs asking for more than a few thousand types
        // are left out to keep the runs fast.
        if (size >= 16) {
            int total = 0;
            for (size_t i = 8; i < 16; i += 2)
                total += data[i] | data[i + 1] << 8;
            if (total > 4000)
                return 0;
        }
        useVersion(static_cast<uint16_t>(data[1] | data[2] << 8), data[3]);
        writeFile("fuzz.dat", data + 4, size - 4);
        g_things.loadDat("/fuzz");
    }
    // The null type stands in every empty slot; reading it once is enough.
    readType(*g_things.getNullThingType());
    for (uint8_t category = 0; category < ThingLastCategory; ++category)
        for (const ThingTypePtr& type : g_things.getThingTypes(static_cast<ThingCategory>(category)))
            if (type != g_things.getNullThingType())
                readType(*type);
    g_things.terminate();
    // Error lines would pile up in the history and make every run look like a leak.
    g_logger.clearHistory();
    return 0;
}
