// The main thread's side of a draw pool: taking published frames and drawing them.
#include "graphics/drawpool.h"

#include "graphics/framebuffer.h"
#include "graphics/painter.h"
#include "graphics/shader/paintershaderprogram.h"
#include "graphics/texture.h"
#include "graphics/textureatlas.h"

// Applies one batch's recorded state to the painter before its coordinates are drawn. Every
// painter setting is written each time, so a batch never inherits the one before. The texture is
// picked in order: an atlas layer first, then the raw texture id when no texture object is held,
// then the texture object itself.
void DrawPool::State::execute(DrawPool& pool) const
{
    g_painter->setColor(color);
    g_painter->setOpacity(opacity);
    g_painter->setCompositionMode(compositionMode);
    g_painter->setBlendEquation(blendEquation);
    g_painter->setBlend(!opaque);
    g_painter->setClipRect(clipRect);
    g_painter->setShaderProgram(shaderProgram.get());
    // An outfit colour pass multiplies its colour into the layer below where the mask is.
    if (outfitColorMode && !shaderProgram) {
        // Only when the painter has a mask program for this channel; otherwise the batch keeps the
        // state already set above.
        if (PainterShaderProgram* mask = g_painter->getOutfitMaskProgram(outfitChannel)) {
            g_painter->setShaderProgram(mask);
            g_painter->setCompositionMode(CompositionMode::Multiply);
        }
    }
    g_painter->setTransformMatrix(transformMatrix);
    if (shaderAction)
        shaderAction();

    if (atlasLayer) {
        g_painter->setTexture(atlasLayer->getGlId(), atlasLayer->getMatrixIndex());
        return;
    }
    if (!texture) {
        g_painter->setTexture(textureId, textureMatrixIndex);
        return;
    }
    // Runs before getGlId so that a texture drawn for the first time has a GL name to bind.
    texture->create();
    g_painter->setTexture(texture->getGlId(), texture->getMatrixIndex());
    const TextureAtlasPtr& atlas = pool.m_atlas;
    // Placed now, copied at the end of this pool's drawing; later frames draw it from there.
    if (texture->isAtlasCacheAllowed() && atlas && !texture->getAtlasRegion(atlas->getType()))
        atlas->addTexture(texture);
}

// Called only with m_lock held. The swap moves the published list (slot 0) into the shown list
// (slot 1), and the list shown until now goes to slot 0. An empty shown list stops the frame
// buffer being shown and clears its hooks. m_hasFrameToDraw is cleared last, with a release store.
void DrawPool::takeLockedFrame()
{
    m_drawingLists[0].swap(m_drawingLists[1]);
    m_shownMotion = m_publishedMotion;
    m_showsFrameBuffer = !m_drawingLists[1].empty();
    if (!m_showsFrameBuffer)
        setFrameBufferHooks({}, {});
    m_shownFrame.store(m_publishedFrame.load(std::memory_order_relaxed), std::memory_order_release);
    m_hasFrameToDraw.store(false, std::memory_order_release);
}

bool DrawPool::takeFrame()
{
    // A lock-free check first, so a pool with nothing published is never locked.
    if (!m_hasFrameToDraw.load(std::memory_order_acquire))
        return false;
    m_lock.lock();
    takeLockedFrame();
    m_lock.unlock();
    return true;
}

bool DrawPool::takeUnchangedFrame()
{
    // Pools without a frame buffer never take a frame here.
    if (!hasFrameBuffer() || !m_hasFrameToDraw.load(std::memory_order_acquire))
        return false;
    m_lock.lock();
    // Checked again under the lock, since the frame may have been taken after the unlocked check.
    // A frame is taken only if it published no change.
    const bool unchanged = m_hasFrameToDraw.load(std::memory_order_relaxed) && !m_publishedChange;
    if (unchanged)
        takeLockedFrame();
    m_lock.unlock();
    return unchanged;
}

bool DrawPool::takeEmptyFrame()
{
    if (!m_hasFrameToDraw.load(std::memory_order_acquire))
        return false;
    m_lock.lock();
    // Taken only when both the published and the shown lists are empty, so taking it changes
    // nothing on screen.
    const bool empty =
        m_hasFrameToDraw.load(std::memory_order_relaxed) && m_drawingLists[0].empty() && m_drawingLists[1].empty();
    if (empty)
        takeLockedFrame();
    m_lock.unlock();
    return empty;
}

void DrawPool::drawObjects()
{
    // An object with an action runs only that action. An object with neither an action nor
    // coordinates is skipped.
    for (const DrawObject& object : m_drawingLists[1]) {
        if (object.action) {
            object.action();
        } else if (object.coords) {
            object.state.execute(*this);
            g_painter->drawCoords(*object.coords, DrawMode::Triangles);
        }
    }
}

const FrameBufferPtr& DrawPool::getFrameBuffer(int level)
{
    // Grows on demand: asking for level 2 of an empty list creates levels 0, 1 and 2, each without
    // smoothing. A returned reference may be invalidated when the vector grows again.
    while (static_cast<int>(m_frameBuffers.size()) <= level) {
        auto frameBuffer = std::make_shared<FrameBuffer>();
        frameBuffer->setSmooth(false);
        m_frameBuffers.push_back(std::move(frameBuffer));
    }
    return m_frameBuffers[level];
}

void DrawPool::setFrameBufferObject(FrameBufferPtr frameBuffer)
{
    m_frameBuffer = std::move(frameBuffer);
    // The buffer is stored before it is marked, so markFrameBuffer sees the new object.
    m_frameBuffer->setResetPainterOnBind(true);
    markFrameBuffer();
}

void DrawPool::setFramebuffer(const Size& size)
{
    // The frame buffer object is created on the first call. An invalid size, or a failed resize,
    // returns without clearing or forcing a repaint.
    if (!m_frameBuffer)
        setFrameBufferObject(std::make_shared<FrameBuffer>());
    if (!size.isValid() || !m_frameBuffer->resize(size))
        return;
    m_frameBuffer->prepare(Rect(), Rect(), Color(0, 0, 0, 0));
    // After a resize the old picture is gone, so the frame hash is forced to REPAINT and the
    // refresh timer is moved back by 1000.
    m_hashController.currentFrameHash.store(DrawHashController::REPAINT, std::memory_order_relaxed);
    m_refreshTimer.fetch_sub(1000, std::memory_order_relaxed);
}

void DrawPool::addNestedFrameBuffer(FrameBufferPtr frameBuffer) { m_frameBuffers.push_back(std::move(frameBuffer)); }
