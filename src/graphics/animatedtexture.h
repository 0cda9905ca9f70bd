#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "graphics/texture.h"

// A texture made of one texture per animation frame; it shows one frame at a time by taking
// that frame's OpenGL id as its own.
//
// Threads: the frame state (current frame, loops, finished, the OpenGL id shown) is advanced
// by the main thread only, through `update`; other threads read it or ask for a `restart`,
// which the main thread carries out. Frames and delays never change after construction, so
// any thread may read them.
class AnimatedTexture : public Texture
{
public:
    // Asks the draw pool that shows an animation to repaint: the map pool when it is on the
    // map, else the user-interface pool.
    using RepaintHandler = std::function<void(bool onMap)>;

    // `delays` in milliseconds, one per frame; `playCount` 0 plays endlessly.
    AnimatedTexture(const Size& size, const std::vector<ImagePtr>& frames, std::vector<uint16_t> delays,
                    uint16_t playCount);
    ~AnimatedTexture() override;

    void create() override;
    void buildHardwareMipmaps() override;
    void setSmooth(bool smooth) override;
    void setRepeat(bool repeat) override;
    bool isAnimatedTexture() const override { return true; }
    void allowAtlasCache() override;

    // Advances to the next frame once the current one's delay has passed. Main thread only:
    // a call from another thread does nothing.
    void update();
    // Starts over at the first frame, now; carried out on the main thread (at once when
    // called there).
    void restart();

    size_t getFrameCount() const { return m_frames.size(); }
    const TexturePtr& getFrame(size_t index) const { return m_frames[index]; }
    const std::vector<TexturePtr>& getFrames() const { return m_frames; }
    const std::vector<uint16_t>& getDelays() const { return m_delays; }
    uint16_t getFrameDelay(size_t index) const { return index < m_delays.size() ? m_delays[index] : 0; }
    uint16_t getPlayCount() const { return m_playCount; }

    uint32_t getCurrentFrame() const { return m_currentFrame.load(std::memory_order_acquire); }
    // The texture of the frame shown now; null for an animation without frames.
    TexturePtr getCurrentFrameTexture() const;
    uint32_t getLoopsDone() const { return m_loopsDone.load(std::memory_order_acquire); }
    bool isFinished() const { return m_finished.load(std::memory_order_acquire); }
    bool isOnMap() const { return m_onMap.load(std::memory_order_relaxed); }
    void setOnMap(bool onMap) { m_onMap.store(onMap, std::memory_order_relaxed); }

    static void setRepaintHandler(RepaintHandler handler);

private:
    void restartNow();
    // Runs `action` on every frame on the main thread; the task keeps the frames alive.
    void forEachFrameOnMainThread(std::function<void(Texture&)> action);

    std::vector<TexturePtr> m_frames;
    std::vector<uint16_t> m_delays;
    std::atomic<bool> m_onMap{false};
    std::atomic<uint32_t> m_currentFrame{0};
    std::atomic<uint32_t> m_loopsDone{0};
    uint16_t m_playCount = 0;
    int64_t m_lastChange = 0; // clock milliseconds; main thread once constructed
    std::atomic<bool> m_finished{false};
};

using AnimatedTexturePtr = std::shared_ptr<AnimatedTexture>;
