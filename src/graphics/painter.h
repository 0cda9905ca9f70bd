#pragma once

#include <cstdint>
#include <memory>

#include "core/color.h"
#include "core/geometry.h"
#include "graphics/matrix.h"

class CoordsBuffer;
class PainterShaderProgram;
using PainterShaderProgramPtr = std::shared_ptr<PainterShaderProgram>;

enum class CompositionMode : uint8_t
{
    Normal = 0,
    Multiply = 1,
    Addition = 2,
    Copy = 3,
    Behind = 4,
    Modulate = 5
};

// A light map stretched over a rectangle of the target: what lies there is multiplied by the
// map's colour, interpolated between texel centres.
struct LightLayer
{
    uint32_t texture = 0;
    uint16_t matrixIndex = 0;
    RectF dest; // target pixels
    RectF src;  // the map's texels at dest's edges (the texture matrix normalises them)

    bool operator==(const LightLayer&) const = default;
};

enum class DrawMode : uint32_t
{
    Triangles = 0x0004,    // GL_TRIANGLES
    TriangleStrip = 0x0005 // GL_TRIANGLE_STRIP
};

// The only issuer of draw calls and of blend, scissor, viewport, colour-mask and program
// state. Every setter compares with the current value first, so OpenGL is touched only on
// a real change. Main thread only.
class Painter
{
public:
    static constexpr uint32_t BLEND_EQUATION_ADD = 0x8006; // GL_FUNC_ADD

    Painter();
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    void drawCoords(const CoordsBuffer& coords, DrawMode mode = DrawMode::Triangles);
    void drawLine(const float* xy, int pointCount, int width);

    // A size equal to the current resolution changes nothing, whatever the projection.
    // The identity projection stands for "the orthographic projection of the size".
    void setResolution(const Size& resolution, const Matrix3& projection = Matrix3::identity());
    void resetState();
    // Fills the whole bound target with the colour, alpha included, whatever the clip rectangle
    // and the alpha writing (both stay).
    void clear(const Color& color);

    void setColor(const Color& color);
    void setOpacity(float opacity);
    void setCompositionMode(CompositionMode mode);
    void setBlendEquation(uint32_t equation);
    // An invalid rectangle turns clipping off.
    void setClipRect(const Rect& clipRect);
    void setShaderProgram(PainterShaderProgram* program);
    void setShaderProgram(const PainterShaderProgramPtr& program) { setShaderProgram(program.get()); }
    // Texture id 0 only clears the stored id.
    void setTexture(uint32_t textureId, uint16_t matrixIndex);
    // Before an OpenGL texture is deleted: its id may come back for a new texture.
    void forgetTexture(uint32_t textureId)
    {
        if (m_texture == textureId)
            m_texture = 0;
    }
    void setTransformMatrix(const Matrix3& matrix);
    void setAlphaWriting(bool enable);
    // Blending on (the default) or off.
    void setBlend(bool enabled);

    // Multiplies the target under the layer's rectangle by its light map: a pass of its own,
    // which reads and writes every pixel there. Resets the state first.
    void drawLightLayer(const LightLayer& layer);
    // While a layer is set (null clears it), the painter's own programs multiply the colour
    // they draw by the layer's light where they draw, with texture unit 4 holding the map, so
    // that a picture drawn lit equals the picture drawn and then multiplied by drawLightLayer
    // (to rounding) while it is drawn with the normal blend. Programs set with
    // setShaderProgram draw unlit. The layer's texture must outlive the setting.
    void setLightLayer(const LightLayer* layer);
    bool isLightLayerSet() const { return m_lightLayerSet; }

    const Color& getColor() const { return m_color; }
    float getOpacity() const { return m_opacity; }
    CompositionMode getCompositionMode() const { return m_compositionMode; }
    uint32_t getBlendEquation() const { return m_blendEquation; }
    const Rect& getClipRect() const { return m_clipRect; }
    PainterShaderProgram* getShaderProgram() const { return m_shaderProgram; }
    uint32_t getTexture() const { return m_texture; }
    const Matrix3& getTransformMatrix() const { return m_transformMatrix; }
    const Matrix3& getProjectionMatrix() const { return m_projectionMatrix; }
    const Matrix3* getTextureMatrix() const { return m_textureMatrix; }
    bool getAlphaWriting() const { return m_alphaWriting; }
    bool getBlend() const { return m_blend; }
    const Size& getResolution() const { return m_resolution; }
    PainterShaderProgram* getCurrentProgram() const { return m_currentProgram; }

    const PainterShaderProgramPtr& getDrawTexturedProgram() const { return m_drawTexturedProgram; }
    // Takes the textured program's place for opaque white at full opacity.
    const PainterShaderProgramPtr& getDrawTextureCopyProgram() const { return m_drawTextureCopyProgram; }
    const PainterShaderProgramPtr& getDrawSolidColorProgram() const { return m_drawSolidColorProgram; }
    const PainterShaderProgramPtr& getDrawReplaceColorProgram() const { return m_drawReplaceColorProgram; }
    const PainterShaderProgramPtr& getDrawLineProgram() const { return m_drawLineProgram; }
    // The program of an outfit colour pass: the colour where the texel is the mask colour of
    // the channel (1 red, 2 green, 3 blue, 4 yellow); null for another channel. Made on first use.
    PainterShaderProgram* getOutfitMaskProgram(uint8_t channel);

private:
    // A painter program that multiplies by the light layer, with the locations of its light
    // uniforms and the layer they hold.
    struct LitProgram
    {
        PainterShaderProgramPtr program;
        int matrix = -1;
        int rect = -1;
        uint64_t serial = 0;
    };
    enum LitKind
    {
        LIT_TEXTURED,
        LIT_TEXTURE_COPY,
        LIT_SOLID_COLOR,
        LIT_KINDS
    };
    // The lit program of the kind; `clipped` tests every pixel against the layer's rectangle.
    PainterShaderProgram* litProgram(LitKind kind, bool clipped);
    // Whether every vertex, through the transform, lies inside the light layer's rectangle.
    bool insideLightRect(const CoordsBuffer& coords) const;

    void applyCompositionMode();
    void applyClipRect();

    Matrix3 m_transformMatrix = Matrix3::identity();
    Matrix3 m_projectionMatrix = Matrix3::identity();
    const Matrix3* m_textureMatrix = nullptr;
    uint32_t m_blendEquation = BLEND_EQUATION_ADD;
    bool m_alphaWriting = false;
    bool m_blend = true;
    uint32_t m_texture = 0;
    float m_opacity = 1.f;
    PainterShaderProgram* m_shaderProgram = nullptr;
    CompositionMode m_compositionMode = CompositionMode::Normal;
    Color m_color; // opaque white
    Size m_resolution{-1, -1};
    Rect m_clipRect;
    PainterShaderProgram* m_currentProgram = nullptr;
    PainterShaderProgramPtr m_drawTexturedProgram;
    PainterShaderProgramPtr m_drawTextureCopyProgram;
    PainterShaderProgramPtr m_drawSolidColorProgram;
    PainterShaderProgramPtr m_drawReplaceColorProgram;
    PainterShaderProgramPtr m_drawLineProgram;
    // 1x1 opaque white, sampled by the solid-colour program.
    uint32_t m_whiteTexture = 0;
    PainterShaderProgramPtr m_outfitMaskPrograms[4];

    PainterShaderProgramPtr m_lightProgram;
    std::unique_ptr<CoordsBuffer> m_lightQuad;
    LightLayer m_lightQuadLayer;
    // By kind, unclipped and clipped.
    LitProgram m_litPrograms[LIT_KINDS][2];
    bool m_lightLayerSet = false;
    // Bumped for every layer set; a lit program whose serial differs uploads the layer.
    uint64_t m_lightSerial = 0;
    Matrix3 m_lightMatrix;
    float m_lightRect[4] = {};
};

extern Painter* g_painter;
