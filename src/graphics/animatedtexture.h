#pragma once

#include <cstdint>
#include <vector>

#include "graphics/texture.h"

// A texture made of one texture per animation frame; it shows one frame at a time by taking
// that frame's OpenGL id as its own.
class AnimatedTexture : public Texture
{
public:
    // `playCount` 0 plays endlessly.
    AnimatedTexture(const Size& size, const std::vector<ImagePtr>& frames, std::vector<uint16_t> delays,
                    uint16_t playCount);
    ~AnimatedTexture() override;

    void create() override;
    void buildHardwareMipmaps() override;
    void setSmooth(bool smooth) override;
    void setRepeat(bool repeat) override;
    bool isAnimatedTexture() const override { return true; }
    void allowAtlasCache() override;

    // Main thread: advances to the next frame once the current one's delay has passed.
    void update();
    void restart();

    size_t getFrameCount() const { return m_frames.size(); }
    const TexturePtr& getFrame(size_t index) const { return m_frames[index]; }
    uint32_t getCurrentFrame() const { return m_currentFrame; }
    uint32_t getLoopsDone() const { return m_loopsDone; }
    bool isFinished() const { return m_finished; }
    bool isOnMap() const { return m_onMap; }
    void setOnMap(bool onMap) { m_onMap = onMap; }

private:
    std::vector<TexturePtr> m_frames;
    std::vector<uint16_t> m_delays;
    bool m_onMap = false;
    uint32_t m_currentFrame = 0;
    uint32_t m_loopsDone = 0;
    uint16_t m_playCount = 0;
    int64_t m_lastChange = 0;
    bool m_finished = false;
};
