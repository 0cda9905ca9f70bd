#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/geometry.h"
#include "graphics/coordsbuffer.h"
#include "graphics/matrix.h"
#include "graphics/painter.h"
#include "graphics/texture.h"

// An OpenGL frame-buffer object with one colour texture. `bind` redirects drawing into it
// and `release` gives back the previous target, resolution and projection, so binds nest.
class FrameBuffer : public std::enable_shared_from_this<FrameBuffer>
{
public:
    FrameBuffer();
    ~FrameBuffer();
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // True when a new texture was made and attached completely. False when the size is the
    // current one, or when the frame buffer could not be made usable (then it is never bound).
    bool resize(const Size& size);
    // The colour texture, made without storage when there is none yet: its object stays the
    // same through `reallocate`, so pointers to it may be handed out before any pixels exist.
    const TexturePtr& ensureTexture();
    // Gives the texture new, empty storage of `size` (the old pixels are gone) and attaches it;
    // true when the frame buffer is then complete.
    bool reallocate(const Size& size);
    // False, changing nothing, when the frame buffer is not usable.
    bool bind();
    void release();
    void prepare(const Rect& dest, const Rect& src, const Color& color = Color(0, 0, 0, 0));
    void draw();
    // Whether the destination covers more pixels than the source rectangle holds.
    bool isShownEnlarged() const;
    // What to draw in this frame buffer's place under the painter's current program: with a
    // program set and the source shown enlarged, a stage of the source's size that the
    // program was just run into (once per source texel, not once per pixel of the destination),
    // the painter's program then cleared and its opacity (applied in the stage) set to 1, so
    // that the stage's copy is drawn by the painter's own programs; else this frame buffer.
    FrameBuffer& shadeAtOwnResolution();

    // Reads the picture back as RGBA bytes, top row first, alpha forced opaque. The left
    // offset is x / 3 and the bottom offset y / 1.5; x and y are taken off the size.
    std::vector<uint8_t> capturePixels(uint16_t x, uint16_t y, Size& capturedSize);
    void doScreenshot(std::string fileName, uint16_t x, uint16_t y);

    void setSmooth(bool enabled);
    void setAlphaWriting(bool enabled) { m_alphaWriting = enabled; }
    void setDisableBlend(bool disable) { m_disableBlend = disable; }
    void setResetPainterOnBind(bool reset) { m_resetPainterOnBind = reset; }
    void setClearOnBind(bool clear) { m_clearOnBind = clear; }
    void setCompositionMode(CompositionMode mode) { m_compositionMode = mode; }

    bool isValid() const { return m_fboId != 0 && m_complete; }
    bool isBound() const { return m_bound; }
    const TexturePtr& getTexture() const { return m_texture; }
    Size getSize() const { return m_texture ? m_texture->getSize() : Size(-1, -1); }
    const Matrix3& getProjectionMatrix() const { return m_projectionMatrix; }
    const Color& getClearColor() const { return m_clearColor; }
    uint32_t getFboId() const { return m_fboId; }
    const Rect& getDest() const { return m_dest; }
    const Rect& getSrc() const { return m_src; }

private:
    // Points the frame buffer at the texture's storage of `size`.
    bool attach(const Size& size);
    // Runs the painter's current program over the source rectangle into `stage`, sized to it,
    // and prepares `stage` to be drawn in this frame buffer's place. False, with nothing drawn,
    // when the stage cannot be used.
    bool shadeInto(FrameBuffer& stage);

    Color m_clearColor{0, 0, 0, 0};
    Size m_savedResolution{-1, -1};
    Matrix3 m_projectionMatrix = Matrix3::identity();
    Matrix3 m_savedProjectionMatrix = Matrix3::identity();
    TexturePtr m_texture;
    uint32_t m_fboId = 0;
    uint32_t m_previousFboId = 0;
    CompositionMode m_compositionMode = CompositionMode::Normal;
    bool m_smooth = true;
    bool m_alphaWriting = true;
    bool m_disableBlend = false;
    bool m_resetPainterOnBind = false;
    bool m_clearOnBind = true;
    bool m_complete = false;
    bool m_bound = false;
    Rect m_dest;
    Rect m_src;
    CoordsBuffer m_screenCoords;
    CoordsBuffer m_fillCoords;
    CoordsBuffer m_stageCoords;
    std::unique_ptr<FrameBuffer> m_stage;
};

using FrameBufferPtr = std::shared_ptr<FrameBuffer>;
