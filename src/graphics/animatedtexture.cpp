/*
 * Plays an animation by taking the OpenGL id of the current frame's texture as this texture's own
 * id. The constructor builds one texture per frame, and create creates them. When update runs
 * while no id is shown, it only adopts the current frame's id. Later calls advance through the
 * frames by their delays. Changes to filtering, repeat and mipmaps are queued for the main thread
 * over a copy of the frame list. A process-wide repaint handler, guarded by a mutex, is called
 * each time the shown id changes.
 */
#include "graphics/animatedtexture.h"

#include <mutex>

#include "core/clock.h"
#include "core/eventdispatcher.h"

namespace {

std::mutex s_repaintMutex;
AnimatedTexture::RepaintHandler s_repaint;

void repaint(bool onMap)
{
    AnimatedTexture::RepaintHandler handler;
    {
        std::lock_guard lock(s_repaintMutex);
        // The handler is copied under the lock and called outside it, so the handler may itself
        // call setRepaintHandler without blocking on the mutex.
        handler = s_repaint;
    }
    if (handler)
        handler(onMap);
}

bool isMainThread() { return stdext::currentThreadId() == g_mainThreadId; }

} // namespace

void AnimatedTexture::setRepaintHandler(RepaintHandler handler)
{
    std::lock_guard lock(s_repaintMutex);
    s_repaint = std::move(handler);
}

AnimatedTexture::AnimatedTexture(const Size& size, const std::vector<ImagePtr>& frames, std::vector<uint16_t> delays,
                                 uint16_t playCount)
{
    // When setupSize rejects the size, the texture keeps no frames: getCurrentFrameTexture then
    // returns null and update does nothing.
    if (!setupSize(size))
        return;
    m_frames.reserve(frames.size());
    for (const ImagePtr& frame : frames)
        m_frames.push_back(std::make_shared<Texture>(frame, false, false));
    m_hasMipmaps = false;
    m_delays = std::move(delays);
    m_playCount = playCount;
    m_lastChange = g_clock.millis();
}

AnimatedTexture::~AnimatedTexture()
{
    m_frames.clear();
    m_delays.clear();
    // The id shown belongs to a frame, which deletes it itself.
    setGlId(0);
}

TexturePtr AnimatedTexture::getCurrentFrameTexture() const
{
    if (m_frames.empty())
        return nullptr;
    const uint32_t index = getCurrentFrame();
    // A current frame past the end falls back to frame 0 instead of reading out of range.
    return m_frames[index < m_frames.size() ? index : 0];
}

void AnimatedTexture::create()
{
    // The frames count as created once the current frame has an id, and a second call returns
    // early.
    if (m_frames.empty() || m_frames[getCurrentFrame()]->getGlId() != 0)
        return;
    for (const TexturePtr& frame : m_frames)
        frame->create();
}

void AnimatedTexture::forEachFrameOnMainThread(std::function<void(Texture&)> action)
{
    // The lambda copies the vector of shared pointers, so the frames stay alive until the event
    // runs even if this texture is destroyed first.
    g_windowDispatcher.addEvent([frames = m_frames, action = std::move(action)] {
        for (const TexturePtr& frame : frames)
            action(*frame);
    });
}

void AnimatedTexture::buildHardwareMipmaps()
{
    if (m_hasMipmaps)
        return;
    m_hasMipmaps = true;
    forEachFrameOnMainThread([](Texture& frame) { frame.buildHardwareMipmaps(); });
}

void AnimatedTexture::setSmooth(bool smooth)
{
    m_smooth = smooth;
    forEachFrameOnMainThread([smooth](Texture& frame) { frame.setSmooth(smooth); });
}

void AnimatedTexture::setRepeat(bool repeat)
{
    m_repeat = repeat;
    forEachFrameOnMainThread([repeat](Texture& frame) { frame.setRepeat(repeat); });
}

void AnimatedTexture::allowAtlasCache()
{
    for (const TexturePtr& frame : m_frames)
        frame->allowAtlasCache();
}

void AnimatedTexture::update()
{
    if (!isMainThread() || m_frames.empty() || isFinished())
        return;

    uint32_t current = getCurrentFrame();
    if (getGlId() != 0) {
        const int64_t now = g_clock.millis();
        // A delay of 0, or a frame without a delay entry, lets the frame change on the very next
        // call.
        if (now - m_lastChange < getFrameDelay(current))
            return;
        m_lastChange = now;
        if (++current >= m_frames.size()) {
            current = 0;
            // Example: with 3 frames and a playCount of 2, the second wrap from frame 2 sets
            // loopsDone to 2 and finished. The frame stored is then 0, so frame 0 is what stays
            // shown.
            if (m_playCount != 0) {
                const uint32_t loops = getLoopsDone() + 1;
                m_loopsDone.store(loops, std::memory_order_release);
                if (loops >= m_playCount)
                    m_finished.store(true, std::memory_order_release);
            }
        }
        m_currentFrame.store(current, std::memory_order_release);
    }

    const uint32_t shown = m_frames[current]->getGlId();
    // The handler is told only when the shown id really changes. When no id was shown, this step
    // adopts the current frame's id without advancing.
    if (shown == getGlId())
        return;
    setGlId(shown);
    repaint(isOnMap());
}

void AnimatedTexture::restart()
{
    if (isMainThread()) {
        restartNow();
        return;
    }
    // Off the main thread, the queued task holds a strong reference so the texture lives until the
    // task runs. A texture not owned by a shared pointer yields null here, and the call does
    // nothing.
    if (const auto self = std::static_pointer_cast<AnimatedTexture>(weak_from_this().lock()))
        g_windowDispatcher.addEvent([self] { self->restartNow(); });
}

void AnimatedTexture::restartNow()
{
    m_currentFrame.store(0, std::memory_order_release);
    m_loopsDone.store(0, std::memory_order_release);
    m_lastChange = g_clock.millis();
    m_finished.store(false, std::memory_order_release);
    // Show the first frame at once; otherwise the frame shown before would stay for the first
    // frame's delay and the first frame would be skipped.
    if (!m_frames.empty() && getGlId() != 0 && m_frames[0]->getGlId() != getGlId()) {
        setGlId(m_frames[0]->getGlId());
        repaint(isOnMap());
    }
}
