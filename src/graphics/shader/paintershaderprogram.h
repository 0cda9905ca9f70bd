#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/geometry.h"
#include "graphics/matrix.h"
#include "graphics/shader/shaderprogram.h"

class Texture;
using TexturePtr = std::shared_ptr<Texture>;

// The program the painter draws with: fixed attribute locations, the painter's standard
// uniforms, and a copy of every uploaded value so that unchanged values are not uploaded.
class PainterShaderProgram : public ShaderProgram
{
public:
    enum Uniform
    {
        PROJECTION_MATRIX_UNIFORM = 0,
        TEXTURE_MATRIX_UNIFORM = 1,
        COLOR_UNIFORM = 2,
        OPACITY_UNIFORM = 3,
        TIME_UNIFORM = 4,
        TEX0_UNIFORM = 5,
        TEX1_UNIFORM = 6,
        TEX2_UNIFORM = 7,
        TEX3_UNIFORM = 8,
        RESOLUTION_UNIFORM = 9,
        TRANSFORM_MATRIX_UNIFORM = 10,
        // Looked up by the shader manager for game drawing.
        ITEM_ID_UNIFORM = 11,
        OUTFIT_ID_UNIFORM = 12,
        MOUNT_ID_UNIFORM = 13,
        FIRST_MAP_UNIFORM = 14, // eleven map uniforms follow
    };
    enum Attribute
    {
        VERTEX_ATTR = 0,
        TEXCOORD_ATTR = 1
    };
    static constexpr size_t MAX_MULTI_TEXTURES = 3;

    explicit PainterShaderProgram(bool useFramebuffer = false);

    bool link() override;
    virtual void setupUniforms();

    void setTransformMatrix(const Matrix3& matrix);
    void setProjectionMatrix(const Matrix3& matrix);
    // Null means identity.
    void setTextureMatrix(const Matrix3* matrix);
    void setColor(const Color& color);
    void setOpacity(float opacity);
    void setTime(float time);
    void setResolution(const Size& resolution);

    bool addMultiTexture(const TexturePtr& texture);
    // For scripts: reads the image here and adds it on the main thread, which draws with the
    // list. A file that cannot be read adds nothing.
    void addMultiTexture(const std::string& file);
    void bindMultiTextures() const;
    const std::vector<TexturePtr>& getMultiTextures() const { return m_multiTextures; }

    uint8_t getId() const { return m_id; }
    void setId(uint8_t id) { m_id = id; }
    bool useFramebuffer() const { return m_useFramebuffer; }
    float getStartTime() const { return m_startTime; }

private:
    uint8_t m_id = 0;
    bool m_useFramebuffer = false;
    float m_startTime = 0.f;
    float m_opacity = 1.f;
    float m_time = 0.f;
    Color m_color; // opaque white
    Matrix3 m_transformMatrix = Matrix3::identity();
    Matrix3 m_projectionMatrix = Matrix3::identity();
    const Matrix3* m_textureMatrix = nullptr;
    Size m_resolution{-1, -1};
    std::vector<TexturePtr> m_multiTextures;
};

using PainterShaderProgramPtr = std::shared_ptr<PainterShaderProgram>;
