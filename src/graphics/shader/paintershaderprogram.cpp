/*
 * Drives the painter's GL program. link() binds the fixed attribute slots, links, then looks up
 * the standard uniforms and uploads the cached values. Each setter compares the new value with its
 * cached copy, and only binds and uploads when the value differs, so repeated draws with the same
 * state cost no GL calls. Extra textures are collected in a list on the window thread, and
 * bindMultiTextures puts them on units 1 to 3, matching the u_Tex1 to u_Tex3 samplers.
 */
#include "graphics/shader/paintershaderprogram.h"

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "graphics/gl/gl.h"
#include "graphics/texture.h"
#include "graphics/texturemanager.h"

PainterShaderProgram::PainterShaderProgram(bool useFramebuffer)
    : m_useFramebuffer(useFramebuffer), m_startTime(g_clock.seconds())
{ }

bool PainterShaderProgram::link()
{
    m_startTime = g_clock.seconds();
    // Attribute bindings take effect only at link time, so they must come before
    // ShaderProgram::link.
    bindAttributeLocation(VERTEX_ATTR, "a_Vertex");
    bindAttributeLocation(TEXCOORD_ATTR, "a_TexCoord");
    if (!ShaderProgram::link())
        return false;
    // glUniform writes to the program in use, so the program is bound around setupUniforms.
    // Afterwards no program is left in use.
    bind();
    setupUniforms();
    release();
    return true;
}

void PainterShaderProgram::setupUniforms()
{
    bindUniformLocation(PROJECTION_MATRIX_UNIFORM, "u_ProjectionMatrix");
    bindUniformLocation(TEXTURE_MATRIX_UNIFORM, "u_TextureMatrix");
    bindUniformLocation(COLOR_UNIFORM, "u_Color");
    bindUniformLocation(OPACITY_UNIFORM, "u_Opacity");
    bindUniformLocation(TIME_UNIFORM, "u_Time");
    bindUniformLocation(TEX0_UNIFORM, "u_Tex0");
    bindUniformLocation(TEX1_UNIFORM, "u_Tex1");
    bindUniformLocation(TEX2_UNIFORM, "u_Tex2");
    bindUniformLocation(TEX3_UNIFORM, "u_Tex3");
    bindUniformLocation(RESOLUTION_UNIFORM, "u_Resolution");
    bindUniformLocation(TRANSFORM_MATRIX_UNIFORM, "u_TransformMatrix");

    const auto& loc = m_uniformLocations;
    // A null texture matrix means identity, the same rule setTextureMatrix follows.
    const Matrix3& textureMatrix = m_textureMatrix ? *m_textureMatrix : Matrix3::identity();
    // A freshly linked program starts with its uniforms at their defaults, while the setters
    // compare against these cached copies. Without this upload, a setter handed the cached value
    // would skip it and the shader would keep the default.
    QLN_GL(glUniformMatrix3fv(loc[TRANSFORM_MATRIX_UNIFORM], 1, GL_FALSE, m_transformMatrix.data()));
    QLN_GL(glUniformMatrix3fv(loc[PROJECTION_MATRIX_UNIFORM], 1, GL_FALSE, m_projectionMatrix.data()));
    QLN_GL(glUniformMatrix3fv(loc[TEXTURE_MATRIX_UNIFORM], 1, GL_FALSE, textureMatrix.data()));
    QLN_GL(glUniform4f(loc[COLOR_UNIFORM], m_color.rF(), m_color.gF(), m_color.bF(), m_color.aF()));
    QLN_GL(glUniform1f(loc[OPACITY_UNIFORM], m_opacity));
    QLN_GL(glUniform1f(loc[TIME_UNIFORM], m_time));
    // Sampler u_TexN reads texture unit N. Unit 0 is the drawn texture, and units 1 to 3 are the
    // ones bindMultiTextures fills.
    for (int unit = 0; unit < 4; ++unit)
        QLN_GL(glUniform1i(loc[TEX0_UNIFORM + unit], unit));
    // m_resolution starts at (-1, -1), so the first real size passed to setResolution always
    // differs and is uploaded.
    QLN_GL(glUniform2f(loc[RESOLUTION_UNIFORM], float(m_resolution.width()), float(m_resolution.height())));
}

void PainterShaderProgram::setTransformMatrix(const Matrix3& matrix)
{
    // Equality is judged by the precomputed hash alone. Two matrices with the same hash count as
    // unchanged.
    if (matrix.hash == m_transformMatrix.hash)
        return;
    // bind makes this program current, because glUniform writes to the program in use. On first
    // use it may also link the program.
    bind();
    QLN_GL(glUniformMatrix3fv(m_uniformLocations[TRANSFORM_MATRIX_UNIFORM], 1, GL_FALSE, matrix.data()));
    m_transformMatrix = matrix;
}

void PainterShaderProgram::setProjectionMatrix(const Matrix3& matrix)
{
    if (matrix.hash == m_projectionMatrix.hash)
        return;
    bind();
    QLN_GL(glUniformMatrix3fv(m_uniformLocations[PROJECTION_MATRIX_UNIFORM], 1, GL_FALSE, matrix.data()));
    m_projectionMatrix = matrix;
}

void PainterShaderProgram::setTextureMatrix(const Matrix3* matrix)
{
    // The comparison is by pointer. Passing the same pointer again uploads nothing, even if the
    // matrix behind it has changed, while a different pointer to equal contents uploads again.
    if (matrix == m_textureMatrix)
        return;
    bind();
    const Matrix3& value = matrix ? *matrix : Matrix3::identity();
    QLN_GL(glUniformMatrix3fv(m_uniformLocations[TEXTURE_MATRIX_UNIFORM], 1, GL_FALSE, value.data()));
    m_textureMatrix = matrix;
}

void PainterShaderProgram::setColor(const Color& color)
{
    // Colours are compared by their packed RGBA value.
    if (color.rgba() == m_color.rgba())
        return;
    bind();
    QLN_GL(glUniform4f(m_uniformLocations[COLOR_UNIFORM], color.rF(), color.gF(), color.bF(), color.aF()));
    m_color = color;
}

void PainterShaderProgram::setOpacity(float opacity)
{
    if (opacity == m_opacity)
        return;
    bind();
    QLN_GL(glUniform1f(m_uniformLocations[OPACITY_UNIFORM], opacity));
    m_opacity = opacity;
}

void PainterShaderProgram::setTime(float time)
{
    if (time == m_time)
        return;
    bind();
    QLN_GL(glUniform1f(m_uniformLocations[TIME_UNIFORM], time));
    m_time = time;
}

void PainterShaderProgram::setResolution(const Size& resolution)
{
    if (resolution == m_resolution)
        return;
    bind();
    QLN_GL(glUniform2f(m_uniformLocations[RESOLUTION_UNIFORM], float(resolution.width()), float(resolution.height())));
    m_resolution = resolution;
}

void PainterShaderProgram::addMultiTexture(const std::string& file)
{
    TexturePtr texture = g_textures.getTexture(file);
    if (!texture)
        return;
    // The image is read on the calling thread. The list that bindMultiTextures walks is changed
    // only by the window dispatcher's event. The captured shared pointer keeps the program alive
    // until that event runs.
    g_windowDispatcher.addEvent([self = std::static_pointer_cast<PainterShaderProgram>(asLuaObject()), texture] {
        self->addMultiTexture(texture);
    });
}

bool PainterShaderProgram::addMultiTexture(const TexturePtr& texture)
{
    // The limit is checked before the null test. With three textures, units 1 to 3 are all taken.
    if (m_multiTextures.size() >= MAX_MULTI_TEXTURES) {
        g_logger.error("cannot add more multi textures to shader, the max is 3");
        return false;
    }
    if (!texture)
        return false;
    texture->setSmooth(true);
    texture->setRepeat(true);
    texture->create();
    m_multiTextures.push_back(texture);
    return true;
}

void PainterShaderProgram::bindMultiTextures() const
{
    if (m_multiTextures.empty())
        return;
    // Units start at GL_TEXTURE1 so that unit 0 keeps the texture being drawn. Unit 0 is made
    // active again at the end so that later texture binds land on it.
    GLenum unit = GL_TEXTURE1;
    for (const auto& texture : m_multiTextures) {
        QLN_GL(glActiveTexture(unit++));
        QLN_GL(glBindTexture(GL_TEXTURE_2D, texture->getGlId()));
    }
    QLN_GL(glActiveTexture(GL_TEXTURE0));
}
