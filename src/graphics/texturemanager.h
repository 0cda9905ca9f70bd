#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "graphics/animatedtexture.h"
#include "graphics/texture.h"

class ScheduledEvent;

// Turns image file names into shared textures, one per resolved path, and keeps the
// animated textures that the main thread advances.
//
// Threads: getTexture, loadTexture, clearCache and purgeUnused may run on any thread; the
// cache and the animation list are read under the shared lock and changed under the
// exclusive one. Decoding happens outside the lock; uploading waits for the first draw on
// the main thread. poll, liveReload's checks, init and terminate run on the main thread.
class TextureManager
{
public:
    static constexpr int64_t UNUSED_PURGE_MILLIS = 1'500'000; // 25 minutes
    static constexpr int64_t ANIMATION_STEP_MILLIS = 16;
    static constexpr int LIVE_RELOAD_PERIOD_MILLIS = 1000;

    TextureManager();
    ~TextureManager();
    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;

    // When the graphics context starts and ends.
    void init();
    void terminate();

    // Null when the file cannot be read or is not a PNG (the reason is logged).
    TexturePtr getTexture(const std::string& fileName, bool smooth = false);
    // Decodes PNG/APNG bytes into a texture, or an animated texture for two frames or more.
    TexturePtr loadTexture(std::istream& in);
    TexturePtr loadTexture(std::string_view bytes);
    void preload(const std::string& fileName, bool smooth = false) { getTexture(fileName, smooth); }

    // Forgets every cached texture; holders keep theirs, and held animations keep playing.
    void clearCache();
    // Checks the loaded files every second on the main thread and uploads changed ones
    // into the same textures. A second call does nothing.
    void liveReload();
    // Drops the textures that nothing but this manager holds and that were last used more
    // than 25 minutes ago.
    void purgeUnused();

    // Main thread, every pass: advances every animation once 16 ms have passed since the last.
    void poll();
    // Main thread: advances every animation now.
    void updateAnimatedTextures();

    const TexturePtr& getEmptyTexture() const { return m_emptyTexture; }

    // Inspection, for tools and tests.
    bool isCached(const std::string& resolvedPath) const;
    // The cached texture without touching its use time or smoothing; null when not cached.
    TexturePtr findCached(const std::string& resolvedPath) const;
    size_t cacheSize() const;
    // Animations still alive.
    size_t animatedTexturesCount() const;

private:
    // Runs one live-reload check; main thread.
    void reloadChangedFiles();
    static TexturePtr decode(std::string_view bytes, std::string* error);
    void addAnimated(const AnimatedTexturePtr& texture);

    mutable std::shared_mutex m_mutex;
    absl::flat_hash_map<std::string, TexturePtr> m_cache;
    // Weak, so that an animation lives exactly as long as some holder or the cache keeps it.
    std::vector<std::weak_ptr<AnimatedTexture>> m_animatedTextures;
    TexturePtr m_emptyTexture;
    std::shared_ptr<ScheduledEvent> m_liveReloadEvent;
    int64_t m_lastAnimationStep = 0;
};

extern TextureManager g_textures;
