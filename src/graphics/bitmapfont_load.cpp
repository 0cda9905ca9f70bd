/*
 * Builds a font from a "Font" node. The texture path is resolved against the node's source, and
 * the metrics are read with their bounds. The texture is loaded and must exist. setup then gets
 * the sheet's pixels to measure each glyph's width, unless a fixed glyph width makes measuring
 * unnecessary.
 */
#include "core/stdext/exception.h"
#include "core/stdext/string.h"
#include "core/wyml/wymlnode.h"
#include "graphics/bitmapfont.h"
#include "graphics/fonttexture.h"
#include "graphics/image.h"
#include "graphics/texture.h"

BitmapFontMetrics BitmapFont::readMetrics(const WYMLNodePtr& fontNode)
{
    // Every number is bounded where it is read, so that the glyph arithmetic cannot overflow.
    constexpr int MaxExtent = 4096;
    BitmapFontMetrics metrics;
    // Required: a missing key throws. Each side of the cell is 1 to 4096 pixels.
    metrics.glyphSize = fontNode->at("glyph-size")->pairInRange<Size>(1, MaxExtent);
    // When absent, the space is as wide as one cell.
    metrics.spaceWidth = fontNode->childValueInRange<int>("space-width", 0, MaxExtent, metrics.glyphSize.width());
    metrics.height = fontNode->childValueInRange<int>("height", 1, MaxExtent);
    metrics.yOffset = fontNode->childValueInRange<int>("y-offset", -MaxExtent, MaxExtent, 0);
    metrics.firstGlyph = fontNode->childValueInRange<int>("first-glyph", 0, 255, 32);
    // Absent spacing stays at (0, 0) from the metrics defaults.
    if (const WYMLNodePtr spacing = fontNode->get("spacing"))
        metrics.spacing = spacing->pairInRange<Size>(-MaxExtent, MaxExtent);
    if (const WYMLNodePtr fixed = fontNode->get("fixed-glyph-width"))
        metrics.fixedGlyphWidth = fixed->valueInRange<int>(1, MaxExtent);
    return metrics;
}

void BitmapFont::load(const WYMLNodePtr& fontNode)
{
    // The lookup throws when the node has no texture key.
    const WYMLNodePtr textureNode = fontNode->at("texture");
    const std::string textureFile = stdext::resolve_relative_path(textureNode->value(), textureNode->source());
    // The numbers are checked before the texture is loaded, so a bad node fails without loading
    // anything.
    const BitmapFontMetrics metrics = readMetrics(fontNode);

    // A font without its texture would draw nothing; failing keeps an earlier font of the same name.
    FontTexture texture = loadFontTexture(textureFile);
    if (!texture.texture)
        throw stdext::exception("unable to load the font texture '{}'", textureFile);

    const Size textureSize = texture.texture->getSize();
    // With a fixed width the pixels are not needed, so setup gets a null sheet and an empty size.
    const ImagePtr sheet = metrics.fixedGlyphWidth ? nullptr : texture.image;
    // The font takes over the texture; `texture.texture` is left empty.
    setup(metrics, sheet ? sheet->getPixelData() : nullptr, sheet ? sheet->getSize() : Size(), textureSize,
          std::move(texture.texture));
}
