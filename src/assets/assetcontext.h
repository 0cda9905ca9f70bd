#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "assets/gamefeatures.h"

// What the asset loaders and thing types read of the game around them, so that they include
// none of it. Two kinds of entry:
// - The versions and feature bits of the game session, which switch file formats: the session
//   hands each one down when it changes (Game::setClientVersion, setProtocolVersion and
//   setFeature). The feature bits are kept here only: Game::getFeature reads them too. Relaxed atomics: the draw step and the texture workers read them too, and
//   they change only on the logic thread while no game is online.
// - Answers kept elsewhere in the game (the setup's sprite size, the frame loop's texture
//   mode, the map side's redraw times): the game installs a function for each beside the
//   state it reads, when the library loads. Until one is installed the defaults answer: a
//   sprite size of 32, textures built at once, redraw times dropped.
class AssetContext
{
public:
    uint16_t getClientVersion() const { return m_clientVersion.load(std::memory_order_relaxed); }
    void setClientVersion(uint16_t version) { m_clientVersion.store(version, std::memory_order_relaxed); }
    uint16_t getProtocolVersion() const { return m_protocolVersion.load(std::memory_order_relaxed); }
    void setProtocolVersion(uint16_t version) { m_protocolVersion.store(version, std::memory_order_relaxed); }

    // Unchecked: the loaders ask for named features only; the session checks what scripts set.
    bool getFeature(Qln::GameFeature feature) const
    {
        return (m_features[feature / 64].load(std::memory_order_relaxed) >> (feature % 64)) & 1;
    }
    void setFeature(Qln::GameFeature feature, bool enabled);
    void clearFeatures();

    // Assets come from the protobuf catalogue and the sprite sheets: protocol 1281 or later and
    // FeatureOldAssetFiles clear.
    bool isUsingProtobuf() const;

    // Pixels per tile side.
    int getSpriteSize() const { return m_spriteSize(); }
    // Whether thing textures and sprite slots are built by the worker pool.
    bool isLoadingAsyncTexture() const { return m_loadingAsyncTexture(); }
    // Something drawn changes by itself at this clock time (milliseconds of g_clock): an
    // animation's next phase, a texture a worker is building.
    void redrawAt(int64_t millis) const { m_redrawAt(millis); }

    void installSpriteSize(int (*spriteSize)()) { m_spriteSize = spriteSize; }
    void installTextureMode(bool (*loadingAsyncTexture)()) { m_loadingAsyncTexture = loadingAsyncTexture; }
    void installRedraw(void (*redrawAt)(int64_t)) { m_redrawAt = redrawAt; }

private:
    static constexpr size_t WORDS_OF_FEATURES = (Qln::LastGameFeature + 63) / 64;

    static int defaultSpriteSize() { return 32; }
    static bool defaultTextureMode() { return false; }
    static void dropRedraw(int64_t) { }

    std::atomic<uint16_t> m_clientVersion{0};
    std::atomic<uint16_t> m_protocolVersion{0};
    std::array<std::atomic<uint64_t>, WORDS_OF_FEATURES> m_features{};
    // Installed before any thread starts, then only read.
    int (*m_spriteSize)() = &defaultSpriteSize;
    bool (*m_loadingAsyncTexture)() = &defaultTextureMode;
    void (*m_redrawAt)(int64_t) = &dropRedraw;
};

extern AssetContext g_assetContext;
