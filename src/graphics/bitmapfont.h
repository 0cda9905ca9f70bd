#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/color.h"
#include "core/const.h"
#include "core/geometry.h"
#include "graphics/textwrap.h"

struct AtlasRegion;
class Texture;
class CoordsBuffer;
class WYMLNode;
using TexturePtr = std::shared_ptr<Texture>;
using CoordsBufferPtr = std::shared_ptr<CoordsBuffer>;
using WYMLNodePtr = std::shared_ptr<WYMLNode>;

// The metrics a font description gives; see BitmapFont::load for the keys.
struct BitmapFontMetrics
{
    Size glyphSize{0, 0};          // one cell of the glyph sheet
    int height = 0;                // glyph and line height
    std::optional<int> spaceWidth; // the cell width when absent
    int yOffset = 0;
    int firstGlyph = 32;
    Size spacing{0, 0}; // extra pixels after each glyph / between lines
    std::optional<int> fixedGlyphWidth;
};

// A font drawn from one texture holding a grid of glyph cells, one per byte value from the
// first glyph to 255. Read only once loaded, so one font serves several threads; layout keeps
// its scratch lists per thread.
class BitmapFont
{
public:
    using GlyphCoords = std::vector<std::pair<Rect, Rect>>; // (screen rectangle, texture rectangle)

    explicit BitmapFont(std::string name) : m_name(std::move(name)) { }

    // Reads a "Font" node; lookup and cast errors propagate.
    void load(const WYMLNodePtr& fontNode);
    // The numbers of a "Font" node, each checked against its range (throws a WYMLException).
    static BitmapFontMetrics readMetrics(const WYMLNodePtr& fontNode);

    // Sets the font up from decoded metrics. `sheet` is the glyph sheet as RGBA bytes (alpha in the
    // fourth) of `sheetSize`, used to measure glyph widths; without it the sizes stay unmeasured
    // unless a fixed glyph width is given. `textureSize` is the size of the texture the glyphs are
    // drawn from. Throws when the cell size cannot address any glyph.
    void setup(const BitmapFontMetrics& metrics, const uint8_t* sheet, const Size& sheetSize, const Size& textureSize,
               TexturePtr texture);

    // Lays the text out: one position per byte (entries of control bytes are left as they were);
    // the list only grows. With `textBoxSize`, also the size of the text block.
    void calculateGlyphsPositions(std::string_view text, Fw::AlignmentFlag align, std::vector<Point>& glyphsPositions,
                                  Size* textBoxSize = nullptr) const;

    // Screen and texture rectangles of the glyphs visible inside `screenCoords`, clipped to it.
    GlyphCoords getDrawTextCoords(std::string_view text, const Size& textBoxSize, Fw::AlignmentFlag align,
                                  const Rect& screenCoords, const std::vector<Point>& glyphsPositions) const;

    void drawText(std::string_view text, const Rect& screenCoords, const Color& color,
                  Fw::AlignmentFlag align = Fw::AlignTopLeft) const;

    // Prepared coordinates address the font texture, or its place in an atlas layer when given
    // the region (drawtarget::atlasRegion of the texture, read once): the draw must name the
    // same region (drawtarget::addCoords).
    void fillTextCoords(const CoordsBufferPtr& coords, std::string_view text, const Size& textBoxSize,
                        Fw::AlignmentFlag align, const Rect& screenCoords, const std::vector<Point>& glyphsPositions,
                        const AtlasRegion* atlasRegion = nullptr) const;
    void fillTextColorCoords(std::vector<std::pair<Color, CoordsBufferPtr>>& colorCoords, std::string_view text,
                             const TextColors& textColors, const Size& textBoxSize, Fw::AlignmentFlag align,
                             const Rect& screenCoords, const std::vector<Point>& glyphsPositions,
                             const AtlasRegion* atlasRegion = nullptr) const;

    // Breaks the text into lines of at most `maxWidth` pixels; keeps `colors` in step with the
    // characters it inserts or drops.
    std::string wrapText(std::string_view text, int maxWidth, const TextWrapOptions& options,
                         TextColors* colors = nullptr) const;

    // The width of a glyph as drawn, plus the spacing after it.
    int glyphAdvance(uint8_t c) const { return m_glyphsSize[c].width() + m_glyphSpacing.width(); }

    const std::string& getName() const { return m_name; }
    int getGlyphHeight() const { return m_glyphHeight; }
    int getYOffset() const { return m_yOffset; }
    int getFirstGlyph() const { return m_firstGlyph; }
    const Size& getGlyphSpacing() const { return m_glyphSpacing; }
    const TexturePtr& getTexture() const { return m_texture; }
    const std::array<Size, 256>& getGlyphsSize() const { return m_glyphsSize; }
    const std::array<Rect, 256>& getGlyphsTextureCoords() const { return m_glyphsTextureCoords; }

private:
    template<typename Visit>
    void visitGlyphs(std::string_view text, const Size& textBoxSize, Fw::AlignmentFlag align, const Rect& screenCoords,
                     const std::vector<Point>& glyphsPositions, Visit&& visit) const;
    // The width of `bytes` laid out on one line: glyph widths with the spacing between them.
    int lineWidth(std::string_view bytes) const;

    std::string m_name;
    int m_glyphHeight = 0;
    int m_firstGlyph = 0;
    int m_yOffset = 0;
    Size m_glyphSpacing; // invalid until loaded
    TexturePtr m_texture;
    std::array<Rect, 256> m_glyphsTextureCoords{};
    std::array<Size, 256> m_glyphsSize{};
};

using BitmapFontPtr = std::shared_ptr<BitmapFont>;
