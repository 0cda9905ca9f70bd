#include "graphics/painter.h"

#include <string>

#include "core/clock.h"
#include "graphics/coordsbuffer.h"
#include "graphics/gl/gl.h"
#include "graphics/graphics.h"
#include "graphics/shader/paintershaderprogram.h"
#include "graphics/shader/shadersources.h"
#include "graphics/texturematrices.h"

Painter* g_painter = nullptr;

namespace {

// The texture unit the light layer's map is bound to while the layer is set.
constexpr int LIGHT_UNIT = 4;

// Compiled and linked when first drawn with.
PainterShaderProgramPtr makeProgramForFirstUse(std::string_view vertexA, std::string_view vertexB,
                                               std::string_view fragmentA, std::string_view fragmentB)
{
    auto program = std::make_shared<PainterShaderProgram>();
    program->setSourcesForFirstLink(std::string(vertexA).append(vertexB), std::string(fragmentA).append(fragmentB));
    return program;
}

// Compiled and linked now, by a caller that is about to draw with it.
PainterShaderProgramPtr makeProgram(std::string_view vertexA, std::string_view vertexB, std::string_view fragmentA,
                                    std::string_view fragmentB)
{
    auto program = makeProgramForFirstUse(vertexA, vertexB, fragmentA, fragmentB);
    program->link();
    return program;
}

} // namespace

Painter::Painter()
{
    setResolution(g_graphics.getViewportSize(), Matrix3::identity());

    using namespace shaders;
    // Most sessions draw with two or three of these; each linked program holds the driver's
    // compiled form of its shaders.
    m_drawTexturedProgram =
        makeProgramForFirstUse(texturedVertexMain, positionVertex, opacityFragmentMain, textureTimesColorFragment);
    m_drawTextureCopyProgram = makeProgramForFirstUse(texturedVertexMain, positionVertex, textureCopyFragment, {});
    // Texture times colour over the painter's white texel: llvmpipe's linear rasteriser (used on
    // a window without depth buffer) writes the colour of a fragment shader without inputs with
    // its channels swapped, so a fill goes through the same inputs as a textured draw.
    m_drawSolidColorProgram =
        makeProgramForFirstUse(texturedVertexMain, positionVertex, opacityFragmentMain, textureTimesColorFragment);
    m_drawReplaceColorProgram =
        makeProgramForFirstUse(texturedVertexMain, positionVertex, opacityFragmentMain, colorWhereVisibleFragment);
    m_drawLineProgram = makeProgramForFirstUse(lineVertexShader, {}, lineFragmentShader, {});

    if (gl::usedProgram() != 0)
        gl::useProgram(0);

    const uint8_t white[4] = {255, 255, 255, 255};
    QLN_GL(glGenTextures(1, &m_whiteTexture));
    QLN_GL(glBindTexture(GL_TEXTURE_2D, m_whiteTexture));
    QLN_GL(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white));
    QLN_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST));
    QLN_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST));
    QLN_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
    QLN_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
    QLN_GL(glBindTexture(GL_TEXTURE_2D, 0));

    if (m_resolution.isValid())
        QLN_GL(glViewport(0, 0, m_resolution.width(), m_resolution.height()));
    applyCompositionMode();
    QLN_GL(glBlendEquation(m_blendEquation));
    applyClipRect();
    if (m_texture != 0)
        QLN_GL(glBindTexture(GL_TEXTURE_2D, m_texture));
    QLN_GL(glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, m_alphaWriting ? GL_TRUE : GL_FALSE));
    QLN_GL(glEnableVertexAttribArray(PainterShaderProgram::VERTEX_ATTR));
    QLN_GL(glEnableVertexAttribArray(PainterShaderProgram::TEXCOORD_ATTR));
}

Painter::~Painter()
{
    if (m_whiteTexture != 0)
        QLN_GL(glDeleteTextures(1, &m_whiteTexture));
}

PainterShaderProgram* Painter::getOutfitMaskProgram(uint8_t channel)
{
    if (channel < 1 || channel > 4)
        return nullptr;
    PainterShaderProgramPtr& program = m_outfitMaskPrograms[channel - 1];
    if (!program) {
        using namespace shaders;
        const std::string define = "#define MASK_CHANNEL " + std::to_string(channel) + "\n";
        program = makeProgram(texturedVertexMain, positionVertex, define + std::string(opacityFragmentMain),
                              outfitMaskFragment);
    }
    return program.get();
}

void Painter::drawCoords(const CoordsBuffer& coords, DrawMode mode)
{
    const int vertexCount = coords.getVertexCount();
    if (vertexCount == 0)
        return;
    const bool textured = coords.hasTexCoords();
    if (textured && m_texture == 0)
        return;

    PainterShaderProgram* program = m_shaderProgram;
    if (!program) {
        const bool copy = textured && m_opacity == 1.f && m_color.rgba() == Color::white.rgba();
        if (m_lightLayerSet)
            program = litProgram(!textured ? LIT_SOLID_COLOR
                                 : copy    ? LIT_TEXTURE_COPY
                                           : LIT_TEXTURED,
                                 !insideLightRect(coords));
        else if (!textured)
            program = m_drawSolidColorProgram.get();
        else if (copy)
            program = m_drawTextureCopyProgram.get();
        else
            program = m_drawTexturedProgram.get();
    }
    m_currentProgram = program;
    // A program that cannot link is never selected, and drawing with it draws nothing.
    if (!program->bind())
        return;
    // Whatever the coordinates, the solid-colour program samples the white texel.
    const bool white = program == m_drawSolidColorProgram.get();
    if (white)
        QLN_GL(glBindTexture(GL_TEXTURE_2D, m_whiteTexture));

    program->setTransformMatrix(m_transformMatrix);
    program->setProjectionMatrix(m_projectionMatrix);
    program->setOpacity(m_opacity);
    program->setColor(m_color);
    program->setResolution(m_resolution);
    program->setTime(g_clock.seconds() - program->getStartTime());

    if (textured) {
        program->setTextureMatrix(m_textureMatrix);
        program->bindMultiTextures();
        QLN_GL(glVertexAttribPointer(PainterShaderProgram::TEXCOORD_ATTR, 2, GL_FLOAT, GL_FALSE, 0,
                                     coords.getTexCoords().data()));
    } else {
        QLN_GL(glDisableVertexAttribArray(PainterShaderProgram::TEXCOORD_ATTR));
        QLN_GL(glVertexAttrib2f(PainterShaderProgram::TEXCOORD_ATTR, 0.f, 0.f));
    }

    QLN_GL(glVertexAttribPointer(PainterShaderProgram::VERTEX_ATTR, 2, GL_FLOAT, GL_FALSE, 0,
                                 coords.getVertices().data()));
    QLN_GL(glDrawArrays(static_cast<GLenum>(mode), 0, vertexCount));

    if (!textured)
        QLN_GL(glEnableVertexAttribArray(PainterShaderProgram::TEXCOORD_ATTR));
    if (white)
        QLN_GL(glBindTexture(GL_TEXTURE_2D, m_texture));
}

// Each pixel of a draw that lies inside the rectangle is lit without the test: with the rectangle's
// edges on whole pixels, the centres of the pixels covered are at least half a pixel inside.
bool Painter::insideLightRect(const CoordsBuffer& coords) const
{
    const std::vector<float>& v = coords.getVertices();
    const Matrix3& t = m_transformMatrix;
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
        const float x = t.m[0] * v[i] + t.m[3] * v[i + 1] + t.m[6];
        const float y = t.m[1] * v[i] + t.m[4] * v[i + 1] + t.m[7];
        if (x < m_lightRect[0] || y < m_lightRect[1] || x > m_lightRect[2] || y > m_lightRect[3])
            return false;
    }
    return true;
}

PainterShaderProgram* Painter::litProgram(LitKind kind, bool clipped)
{
    LitProgram& lit = m_litPrograms[kind][clipped ? 1 : 0];
    if (!lit.program) {
        using namespace shaders;
        const std::string_view main = kind == LIT_TEXTURE_COPY ? litTextureCopyFragment : litOpacityFragmentMain;
        const std::string_view pixel = kind == LIT_TEXTURED      ? textureTimesColorFragment
                                       : kind == LIT_SOLID_COLOR ? solidColorFragment
                                                                 : std::string_view();
        const std::string_view define = clipped ? "#define LIGHT_RECT\n" : "";
        lit.program =
            makeProgram(litVertexShader, {}, std::string(define).append(main).append(pixel), lightFactorFragment);
        if (lit.program->isLinked()) {
            const uint32_t id = lit.program->getProgramId();
            lit.matrix = glGetUniformLocation(id, "u_LightMatrix");
            lit.rect = glGetUniformLocation(id, "u_LightRect");
            lit.program->bind();
            QLN_GL(glUniform1i(glGetUniformLocation(id, "u_LightMap"), LIGHT_UNIT));
        }
    }
    // A program that cannot link draws nothing; unlit is the nearer picture.
    if (!lit.program->isLinked()) {
        const bool solid = kind == LIT_SOLID_COLOR;
        return solid                      ? m_drawSolidColorProgram.get()
               : kind == LIT_TEXTURE_COPY ? m_drawTextureCopyProgram.get()
                                          : m_drawTexturedProgram.get();
    }
    if (lit.serial != m_lightSerial) {
        lit.program->bind();
        QLN_GL(glUniformMatrix3fv(lit.matrix, 1, GL_FALSE, m_lightMatrix.data()));
        if (lit.rect >= 0)
            QLN_GL(glUniform4fv(lit.rect, 1, m_lightRect));
        lit.serial = m_lightSerial;
    }
    return lit.program.get();
}

void Painter::setLightLayer(const LightLayer* layer)
{
    m_lightLayerSet = layer && layer->texture != 0 && layer->dest.width() > 0 && layer->dest.height() > 0;
    if (!m_lightLayerSet)
        return;
    ++m_lightSerial;
    // Target pixel to the map's texel, then through the texture's matrix (stored rows are the
    // shader's columns): the light quad's interpolated coordinates as one affine map.
    const RectF& d = layer->dest;
    const RectF& s = layer->src;
    const float kx = s.width() / d.width();
    const float ky = s.height() / d.height();
    const float ox = s.left() - d.left() * kx;
    const float oy = s.top() - d.top() * ky;
    const Matrix3* texture = g_textureMatrices.get(layer->matrixIndex);
    const Matrix3& t = texture ? *texture : Matrix3::identity();
    m_lightMatrix = Matrix3(kx * t.m[0], kx * t.m[1], kx * t.m[2], ky * t.m[3], ky * t.m[4], ky * t.m[5],
                            ox * t.m[0] + oy * t.m[3] + t.m[6], ox * t.m[1] + oy * t.m[4] + t.m[7],
                            ox * t.m[2] + oy * t.m[5] + t.m[8]);
    m_lightRect[0] = d.left();
    m_lightRect[1] = d.top();
    m_lightRect[2] = d.left() + d.width();
    m_lightRect[3] = d.top() + d.height();
    QLN_GL(glActiveTexture(GL_TEXTURE0 + LIGHT_UNIT));
    QLN_GL(glBindTexture(GL_TEXTURE_2D, layer->texture));
    QLN_GL(glActiveTexture(GL_TEXTURE0));
}

void Painter::drawLightLayer(const LightLayer& layer)
{
    if (layer.texture == 0)
        return;
    if (!m_lightProgram)
        m_lightProgram =
            makeProgram(shaders::texturedVertexMain, shaders::positionVertex, shaders::lightTexelFragment, {});
    if (!m_lightQuad || !(layer == m_lightQuadLayer)) {
        if (!m_lightQuad)
            m_lightQuad = std::make_unique<CoordsBuffer>();
        m_lightQuad->clear();
        m_lightQuad->addRect(layer.dest, layer.src);
        m_lightQuadLayer = layer;
    }
    resetState();
    // Destination times source: the same product as the multiplying blend with an opaque
    // source, without the source-alpha term.
    setCompositionMode(CompositionMode::Modulate);
    // A new upload may have changed the texture's size, and with it its texture matrix.
    setTexture(0, 0);
    setTexture(layer.texture, layer.matrixIndex);
    // The textured program gives the same texel times white, should ours not link.
    setShaderProgram(m_lightProgram->isLinked() ? m_lightProgram.get() : nullptr);
    drawCoords(*m_lightQuad);
    setShaderProgram(nullptr);
}

void Painter::drawLine(const float* xy, int pointCount, int width)
{
    PainterShaderProgram* program = m_drawLineProgram.get();
    if (pointCount <= 0 || !program->bind())
        return;
    program->setTransformMatrix(m_transformMatrix);
    program->setProjectionMatrix(m_projectionMatrix);
    program->setTextureMatrix(m_textureMatrix);
    program->setColor(m_color);

    QLN_GL(glEnable(GL_LINE_SMOOTH));
    QLN_GL(glLineWidth(static_cast<float>(width)));
    QLN_GL(glDisableVertexAttribArray(PainterShaderProgram::TEXCOORD_ATTR));
    QLN_GL(glVertexAttribPointer(PainterShaderProgram::VERTEX_ATTR, 2, GL_FLOAT, GL_FALSE, 0, xy));
    QLN_GL(glDrawArrays(GL_LINE_STRIP, 0, pointCount));
    QLN_GL(glEnableVertexAttribArray(PainterShaderProgram::TEXCOORD_ATTR));
    QLN_GL(glDisable(GL_LINE_SMOOTH));
}

void Painter::setResolution(const Size& resolution, const Matrix3& projection)
{
    if (resolution == m_resolution)
        return;
    const Matrix3 matrix = projection.hash == Matrix3::identity().hash
                               ? Matrix3::orthographic(resolution.width(), resolution.height())
                               : projection;
    if (matrix.hash != m_projectionMatrix.hash)
        m_projectionMatrix = matrix;
    m_resolution = resolution;
    QLN_GL(glViewport(0, 0, resolution.width(), resolution.height()));
    // The scissor box is counted from the bottom, so a kept clip must follow the new height.
    if (m_clipRect.isValid())
        applyClipRect();
}

void Painter::resetState()
{
    setColor(Color());
    setOpacity(1.f);
    setCompositionMode(CompositionMode::Normal);
    setBlendEquation(BLEND_EQUATION_ADD);
    setClipRect(Rect());
    setShaderProgram(nullptr);
    setAlphaWriting(false);
    setBlend(true);
    setTransformMatrix(Matrix3::identity());
}

void Painter::clear(const Color& color)
{
    // A clear honours the scissor box: the clip of the last draw would keep the rest.
    if (m_clipRect.isValid())
        QLN_GL(glDisable(GL_SCISSOR_TEST));
    // So does the colour mask, and a clear that leaves a channel is drawn by the driver as a
    // quad through shaders of its own, which Mesa's software renderer first compiles (tens of
    // milliseconds at start-up). Every channel is written, alpha too.
    if (!m_alphaWriting)
        QLN_GL(glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE));
    QLN_GL(glClearColor(color.rF(), color.gF(), color.bF(), color.aF()));
    QLN_GL(glClear(GL_COLOR_BUFFER_BIT));
    if (!m_alphaWriting)
        QLN_GL(glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE));
    if (m_clipRect.isValid())
        QLN_GL(glEnable(GL_SCISSOR_TEST));
}

void Painter::setColor(const Color& color)
{
    if (color.rgba() != m_color.rgba())
        m_color = color;
}

void Painter::setOpacity(float opacity) { m_opacity = opacity; }

void Painter::setCompositionMode(CompositionMode mode)
{
    if (mode == m_compositionMode)
        return;
    m_compositionMode = mode;
    applyCompositionMode();
}

void Painter::applyCompositionMode()
{
    switch (m_compositionMode) {
    case CompositionMode::Normal:
        QLN_GL(glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE));
        break;
    case CompositionMode::Multiply: QLN_GL(glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA)); break;
    case CompositionMode::Addition: QLN_GL(glBlendFunc(GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR)); break;
    case CompositionMode::Copy: QLN_GL(glBlendFunc(GL_ONE, GL_ZERO)); break;
    case CompositionMode::Behind: QLN_GL(glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA)); break;
    case CompositionMode::Modulate: QLN_GL(glBlendFunc(GL_ZERO, GL_SRC_COLOR)); break;
    }
}

void Painter::setBlendEquation(uint32_t equation)
{
    if (equation == m_blendEquation)
        return;
    m_blendEquation = equation;
    QLN_GL(glBlendEquation(equation));
}

void Painter::setClipRect(const Rect& clipRect)
{
    if (clipRect == m_clipRect)
        return;
    m_clipRect = clipRect;
    applyClipRect();
}

void Painter::applyClipRect()
{
    if (!m_clipRect.isValid()) {
        QLN_GL(glScissor(0, 0, std::max(m_resolution.width(), 0), std::max(m_resolution.height(), 0)));
        QLN_GL(glDisable(GL_SCISSOR_TEST));
        return;
    }
    QLN_GL(glEnable(GL_SCISSOR_TEST));
    QLN_GL(glScissor(m_clipRect.left(), m_resolution.height() - m_clipRect.bottom() - 1, m_clipRect.width(),
                     m_clipRect.height()));
}

void Painter::setShaderProgram(PainterShaderProgram* program) { m_shaderProgram = program; }

void Painter::setTexture(uint32_t textureId, uint16_t matrixIndex)
{
    if (textureId == m_texture)
        return;
    m_texture = textureId;
    if (textureId == 0)
        return;
    m_textureMatrix = g_textureMatrices.get(matrixIndex);
    QLN_GL(glBindTexture(GL_TEXTURE_2D, textureId));
}

void Painter::setTransformMatrix(const Matrix3& matrix)
{
    if (matrix.hash != m_transformMatrix.hash)
        m_transformMatrix = matrix;
}

void Painter::setBlend(bool enabled)
{
    if (enabled == m_blend)
        return;
    m_blend = enabled;
    if (enabled)
        QLN_GL(glEnable(GL_BLEND));
    else
        QLN_GL(glDisable(GL_BLEND));
}

void Painter::setAlphaWriting(bool enable)
{
    if (enable == m_alphaWriting)
        return;
    m_alphaWriting = enable;
    QLN_GL(glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, enable ? GL_TRUE : GL_FALSE));
}
