#include "graphics/fonttexture.h"

#include "core/eventdispatcher.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/texture.h"
#include "graphics/texturemanager.h"

// The texture comes from the texture manager, so that fonts share the atlas with other small
// images, follow live reloads and are loaded once. The sheet is decoded once more for measuring:
// the cached texture may already have handed its pixels to OpenGL, or be doing so on the main
// thread.
FontTexture loadFontTexture(const std::string& file)
{
    TexturePtr texture = g_textures.getTexture(file, false);
    if (!texture)
        return {};
    ImagePtr image = Image::load(file);
    // OpenGL work belongs to the main thread; posted from it, this runs at once.
    g_windowDispatcher.addEvent([texture] {
        if (g_graphics.isInitialized())
            texture->create();
    });
    return {std::move(texture), std::move(image)};
}
