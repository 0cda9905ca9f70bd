#include "core/stdext/exception.h"
#include "core/stdext/string.h"
#include "core/wyml/wymlnode.h"
#include "graphics/bitmapfont.h"
#include "graphics/fonttexture.h"
#include "graphics/image.h"
#include "graphics/texture.h"

void BitmapFont::load(const WYMLNodePtr& fontNode)
{
    const WYMLNodePtr textureNode = fontNode->at("texture");
    const std::string textureFile = stdext::resolve_relative_path(textureNode->value(), textureNode->source());

    BitmapFontMetrics metrics;
    metrics.glyphSize = fontNode->childValue<Size>("glyph-size");
    metrics.spaceWidth = fontNode->childValue<int>("space-width", metrics.glyphSize.width());
    metrics.height = fontNode->childValue<int>("height");
    metrics.yOffset = fontNode->childValue<int>("y-offset", 0);
    metrics.firstGlyph = fontNode->childValue<int>("first-glyph", 32);
    metrics.spacing = fontNode->childValue<Size>("spacing", Size(0, 0));
    if (const WYMLNodePtr fixed = fontNode->get("fixed-glyph-width"))
        metrics.fixedGlyphWidth = fixed->value<int>();

    // A font without its texture would draw nothing; failing keeps an earlier font of the same name.
    FontTexture texture = loadFontTexture(textureFile);
    if (!texture.texture)
        throw stdext::exception("unable to load the font texture '{}'", textureFile);

    const Size textureSize = texture.texture->getSize();
    const ImagePtr sheet = metrics.fixedGlyphWidth ? nullptr : texture.image;
    setup(metrics, sheet ? sheet->getPixelData() : nullptr, sheet ? sheet->getSize() : Size(), textureSize,
          std::move(texture.texture));
}
