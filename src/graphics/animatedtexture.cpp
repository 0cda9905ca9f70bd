#include "graphics/animatedtexture.h"

#include "core/clock.h"
#include "core/eventdispatcher.h"

AnimatedTexture::AnimatedTexture(const Size& size, const std::vector<ImagePtr>& frames, std::vector<uint16_t> delays,
                                 uint16_t playCount)
{
    if (!setupSize(size))
        return;
    m_frames.reserve(frames.size());
    for (const ImagePtr& frame : frames)
        m_frames.push_back(std::make_shared<Texture>(frame, false, false));
    m_hasMipmaps = false;
    m_delays = std::move(delays);
    m_playCount = playCount;
    m_lastChange = g_clock.millis();
    m_finished = false;
}

AnimatedTexture::~AnimatedTexture()
{
    m_frames.clear();
    m_delays.clear();
    // The id shown belongs to a frame, which deletes it itself.
    setGlId(0);
}

void AnimatedTexture::create()
{
    if (m_frames.empty() || m_frames[m_currentFrame]->getGlId() != 0)
        return;
    for (const TexturePtr& frame : m_frames)
        frame->create();
}

void AnimatedTexture::buildHardwareMipmaps()
{
    if (m_hasMipmaps)
        return;
    m_hasMipmaps = true;
    g_windowDispatcher.addEvent([frames = m_frames] {
        for (const TexturePtr& frame : frames)
            frame->buildHardwareMipmaps();
    });
}

void AnimatedTexture::setSmooth(bool smooth)
{
    m_smooth = smooth;
    g_windowDispatcher.addEvent([frames = m_frames, smooth] {
        for (const TexturePtr& frame : frames)
            frame->setSmooth(smooth);
    });
}

void AnimatedTexture::setRepeat(bool repeat)
{
    m_repeat = repeat;
    g_windowDispatcher.addEvent([frames = m_frames, repeat] {
        for (const TexturePtr& frame : frames)
            frame->setRepeat(repeat);
    });
}

void AnimatedTexture::allowAtlasCache()
{
    for (const TexturePtr& frame : m_frames)
        frame->allowAtlasCache();
}

void AnimatedTexture::update()
{
    if (m_finished || m_frames.empty())
        return;
    if (getGlId() != 0) {
        const int64_t now = g_clock.millis();
        const uint16_t delay = m_currentFrame < m_delays.size() ? m_delays[m_currentFrame] : 0;
        if (now - m_lastChange < delay)
            return;
        m_lastChange = now;
        if (++m_currentFrame >= m_frames.size()) {
            m_currentFrame = 0;
            if (m_playCount != 0 && ++m_loopsDone >= m_playCount)
                m_finished = true;
        }
    }
    setGlId(m_frames[m_currentFrame]->getGlId());
}

void AnimatedTexture::restart()
{
    m_currentFrame = 0;
    m_loopsDone = 0;
    m_lastChange = g_clock.millis();
    m_finished = false;
}
