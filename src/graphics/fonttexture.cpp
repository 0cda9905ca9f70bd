#include "graphics/fonttexture.h"

#include "core/eventdispatcher.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/texture.h"

// Decodes the sheet once: the texture uploads it and the font measures its glyphs from it.
FontTexture loadFontTexture(const std::string& file)
{
    ImagePtr image = Image::load(file);
    if (!image)
        return {};
    auto texture = std::make_shared<Texture>(image);
    // OpenGL work belongs to the main thread; posted from it, this runs at once.
    g_windowDispatcher.addEvent([texture] {
        if (g_graphics.isInitialized())
            texture->create();
    });
    return {std::move(texture), std::move(image)};
}
