/*
 * Manages an OpenGL frame-buffer object that renders into one colour texture. The constructor gets
 * the object id, `resize` or `reallocate` give it texture storage, and `attach` checks that it is
 * complete. `bind` and `release` send the painter's output into it and back to the previous
 * target. `prepare` and `draw` copy a source rectangle of its texture to a destination.
 * `shadeAtOwnResolution` can first run the painter's program into a nested stage at the source's
 * size, and screenshots read pixels on the window thread and write the PNG on a worker.
 */
#include "graphics/framebuffer.h"

#include "core/backgroundwrites.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/stdext/exception.h"
#include "core/workerpool.h"
#include "graphics/gl/gl.h"
#include "graphics/graphics.h"
#include "graphics/image.h"

FrameBuffer::FrameBuffer()
{
    // With no frame-buffer entry point selected yet, the id stays 0; `isValid` is then false and
    // every `attach` fails with a warning.
    GLuint id = 0;
    if (gl::framebuffers().gen)
        QLN_GL(gl::framebuffers().gen(1, &id));
    m_fboId = id;
    if (m_fboId == 0)
        g_logger.warning("Unable to create framebuffer object");
}

FrameBuffer::~FrameBuffer()
{
    // Without an initialised graphics layer there is no context to delete into, so the id is
    // dropped.
    if (!g_graphics.isInitialized() || m_fboId == 0)
        return;
    // Deletion is queued with only the id captured, so it can run after this object is gone; the
    // window is rebound first so the tracker never names a deleted object.
    g_windowDispatcher.addEvent([id = m_fboId] {
        if (gl::boundFramebuffer() == id)
            gl::bindFramebuffer(0);
        QLN_GL(gl::framebuffers().del(1, &id));
    });
}

bool FrameBuffer::resize(const Size& size)
{
    // The same size keeps the texture and its pixels but returns false: `resize(800x600)` twice
    // leaves the second call without any GL work.
    if (m_texture && m_texture->getSize() == size)
        return false;

    // A new Texture object replaces the old one, so pointers taken earlier from `getTexture` keep
    // the old texture; `reallocate` keeps the object instead.
    m_texture = std::make_shared<Texture>(size);
    m_texture->setSmooth(m_smooth);
    if (!m_texture->isUpsideDown())
        m_texture->setUpsideDown(true);
    return attach(size);
}

const TexturePtr& FrameBuffer::ensureTexture()
{
    if (!m_texture) {
        m_texture = std::make_shared<Texture>();
        m_texture->setSmooth(m_smooth);
        m_texture->setUpsideDown(true);
    }
    return m_texture;
}

bool FrameBuffer::reallocate(const Size& size)
{
    if (!ensureTexture()->allocateStorage(size)) {
        // A failed allocation leaves the frame buffer invalid, so `bind` refuses it until a later
        // success.
        m_complete = false;
        return false;
    }
    return attach(size);
}

bool FrameBuffer::attach(const Size& size)
{
    // The projection and fill rectangle follow the requested size even when attaching then fails.
    m_projectionMatrix = Matrix3::orthographic(size.width(), size.height());
    m_fillCoords.clear();
    m_fillCoords.addRect(Rect(0, 0, size.width(), size.height()));

    // Cleared first so that every early return below leaves `isValid` false.
    m_complete = false;
    if (m_fboId == 0) {
        g_logger.warning("Unable to setup framebuffer object");
        return false;
    }

    // The caller's binding is restored after the check, through the tracker, so attaching inside
    // another frame buffer's bind does not redirect its drawing.
    const uint32_t previous = gl::boundFramebuffer();
    gl::bindFramebuffer(m_fboId);
    QLN_GL(gl::framebuffers().texture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture->getGlId(), 0));
    const GLenum status = gl::framebuffers().checkStatus(GL_FRAMEBUFFER);
    gl::bindFramebuffer(previous);

    m_complete = status == GL_FRAMEBUFFER_COMPLETE;
    if (!m_complete) {
        g_logger.warning("Unable to setup framebuffer object");
        return false;
    }
    return true;
}

bool FrameBuffer::bind()
{
    if (!isValid())
        return false;
    // Saved so `release` restores it, which lets binds nest: A.bind, B.bind, B.release leaves A
    // bound.
    m_previousFboId = gl::boundFramebuffer();
    gl::bindFramebuffer(m_fboId);
    m_bound = true;

    if (m_resetPainterOnBind)
        g_painter->resetState();

    m_savedResolution = g_painter->getResolution();
    m_savedProjectionMatrix = g_painter->getProjectionMatrix();
    g_painter->setResolution(m_texture->getSize(), m_projectionMatrix);
    g_painter->setAlphaWriting(m_alphaWriting);

    if (m_clearOnBind) {
        // An opaque colour drawn over the reset state replaces the colour channels it may write
        // and leaves the rest: what a clear under the same colour mask does, without reading
        // every pixel for the blend.
        if (m_clearColor.rgba() == 0 || (m_clearColor.a() == 255 && m_resetPainterOnBind)) {
            // A clear colour of all zeros, or an opaque one after a painter reset, is cleared
            // directly.
            QLN_GL(glClearColor(m_clearColor.rF(), m_clearColor.gF(), m_clearColor.bF(), m_clearColor.aF()));
            QLN_GL(glClear(GL_COLOR_BUFFER_BIT));
        } else {
            // Any other colour, such as a half-transparent one, is painted with texture 0 over the
            // whole fill rectangle, so the painter's blend state applies to it.
            g_painter->setTexture(0, 0);
            g_painter->setColor(m_clearColor);
            g_painter->drawCoords(m_fillCoords, DrawMode::TriangleStrip);
        }
    }
    return true;
}

void FrameBuffer::release()
{
    // A release with no successful bind before it changes nothing, so a failed bind may still be
    // paired with a release.
    if (!m_bound)
        return;
    m_bound = false;
    gl::bindFramebuffer(m_previousFboId);
    g_painter->setResolution(m_savedResolution, m_savedProjectionMatrix);
}

void FrameBuffer::prepare(const Rect& dest, const Rect& src, const Color& color)
{
    // Invalid rectangles stand for the whole texture; without a texture `getSize` is (-1, -1).
    const Rect whole(0, 0, getSize().width(), getSize().height());
    const Rect d = dest.isValid() ? dest : whole;
    const Rect s = src.isValid() ? src : whole;

    // The colour given here becomes the clear colour for the next bind.
    if (color.rgba() != m_clearColor.rgba())
        m_clearColor = color;

    // Coordinates are rebuilt only when a rectangle changes, so preparing the same rectangles
    // every frame costs nothing.
    if (d == m_dest && s == m_src)
        return;
    m_dest = d;
    m_src = s;
    m_screenCoords.clear();
    m_screenCoords.addRect(m_dest, m_src);
}

void FrameBuffer::draw()
{
    // Blending is switched back on afterwards, not returned to its earlier state, and the
    // composition mode always goes back to Normal.
    if (m_disableBlend)
        g_painter->setBlend(false);
    g_painter->setCompositionMode(m_compositionMode);
    if (m_texture)
        g_painter->setTexture(m_texture->getGlId(), m_texture->getMatrixIndex());
    else
        g_painter->setTexture(0, 0);
    g_painter->drawCoords(m_screenCoords, DrawMode::TriangleStrip);
    g_painter->setCompositionMode(CompositionMode::Normal);
    if (m_disableBlend)
        g_painter->setBlend(true);
}

bool FrameBuffer::isShownEnlarged() const
{
    // The areas are compared in 64 bits so large rectangles cannot overflow. A 1600x1200
    // destination (1,920,000 pixels) against an 800x600 source (480,000) counts as enlarged.
    return m_texture && m_dest.isValid() && m_src.isValid() &&
           int64_t{m_dest.width()} * m_dest.height() > int64_t{m_src.width()} * m_src.height();
}

FrameBuffer& FrameBuffer::shadeAtOwnResolution()
{
    if (!g_painter->getShaderProgram() || !isShownEnlarged())
        return *this;
    // The stage is made once and kept; its texture is reused while the source size stays the same,
    // because `resize` then returns early.
    if (!m_stage)
        m_stage = std::make_unique<FrameBuffer>();
    if (!shadeInto(*m_stage))
        return *this;
    // The stage already holds the program's output, so the program is cleared to keep it from
    // being applied a second time.
    g_painter->setShaderProgram(nullptr);
    g_painter->setOpacity(1.f);
    return *m_stage;
}

bool FrameBuffer::shadeInto(FrameBuffer& stage)
{
    if (!m_texture || m_texture->getGlId() == 0 || !m_src.isValid() || !m_dest.isValid())
        return false;
    const Size size = m_src.size();
    // `setSmooth` drops the stage's texture, so the next `resize` rebuilds it with this frame
    // buffer's filtering.
    if (stage.m_smooth != m_smooth)
        stage.setSmooth(m_smooth);
    stage.resize(size);
    // Every pixel of the stage is written below.
    stage.setClearOnBind(false);
    // Saved before the bind, because the stage's bind sets alpha writing to its own setting.
    const bool alphaWriting = g_painter->getAlphaWriting();
    const bool blend = g_painter->getBlend();
    if (!stage.bind())
        return false;
    // The program's output is kept as it is (alpha too); the stage's draw then blends it the
    // way this frame buffer's own draw would have.
    g_painter->setBlend(false);
    g_painter->setAlphaWriting(true);
    g_painter->setTexture(m_texture->getGlId(), m_texture->getMatrixIndex());
    const Rect whole(0, 0, size.width(), size.height());
    m_stageCoords.clear();
    m_stageCoords.addRect(whole, m_src);
    g_painter->drawCoords(m_stageCoords, DrawMode::TriangleStrip);
    g_painter->setBlend(blend);
    stage.release();
    g_painter->setAlphaWriting(alphaWriting);
    stage.setDisableBlend(m_disableBlend);
    stage.setCompositionMode(m_compositionMode);
    // The stage is drawn over this frame buffer's destination, and its whole texture is the
    // source.
    stage.prepare(m_dest, whole);
    return true;
}

void FrameBuffer::setSmooth(bool enabled)
{
    m_smooth = enabled;
    // Dropping the texture makes the next `resize` build one with the new filtering; until then
    // the frame buffer is invalid.
    m_texture = nullptr;
    m_complete = false;
}

std::vector<uint8_t> FrameBuffer::capturePixels(uint16_t x, uint16_t y, Size& capturedSize)
{
    capturedSize = Size(0, 0);
    if (!isValid())
        return {};
    const Size size = getSize();
    // With an 800x600 texture, x = 30 and y = 15 give a 770x585 read starting at left 10 and
    // bottom 10.
    const int width = size.width() - x;
    const int height = size.height() - y;
    if (width <= 0 || height <= 0)
        return {};
    const int left = x / 3;
    const int bottom = static_cast<int>(y / 1.5);

    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
    const uint32_t previous = gl::boundFramebuffer();
    gl::bindFramebuffer(m_fboId);
    // With a pack alignment of 1, each row is exactly width × 4 bytes, which the row swap below
    // relies on.
    QLN_GL(glPixelStorei(GL_PACK_ALIGNMENT, 1));
    QLN_GL(glReadPixels(left, bottom, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data()));
    gl::bindFramebuffer(previous);

    // OpenGL hands the rows bottom-up.
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    // Only half the rows are swapped; when the height is odd, the middle row stays in place.
    for (int row = 0; row < height / 2; ++row)
        std::swap_ranges(pixels.begin() + row * rowBytes, pixels.begin() + (row + 1) * rowBytes,
                         pixels.begin() + (height - 1 - row) * rowBytes);
    for (size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 255;
    capturedSize = Size(width, height);
    return pixels;
}

void FrameBuffer::doScreenshot(std::string fileName, uint16_t x, uint16_t y)
{
    if (fileName.empty())
        return;
    // The capture runs on the window thread through a weak pointer, so a frame buffer destroyed
    // before the event runs is simply skipped.
    g_windowDispatcher.addEvent([self = weak_from_this(), fileName = std::move(fileName), x, y] {
        const auto frameBuffer = self.lock();
        if (!frameBuffer)
            return;
        Size size;
        std::vector<uint8_t> pixels = frameBuffer->capturePixels(x, y, size);
        g_workerPool.detach_task([size, pixels = std::move(pixels), fileName, hold = backgroundwrites::hold()] {
            try {
                // An empty capture is turned into an exception so that it is logged the same way
                // as a failed save.
                if (size.isEmpty())
                    throw stdext::exception("nothing to capture");
                Image image(size, 4, pixels.data());
                image.savePNG(fileName);
            } catch (const std::exception& e) {
                g_logger.error("Can't do map screenshot: {}", e.what());
            }
        });
    });
}
