#include "graphics/particletexture.h"

#include "core/eventdispatcher.h"
#include "graphics/animatedtexture.h"
#include "graphics/graphics.h"
#include "graphics/particletype.h"
#include "graphics/texture.h"
#include "graphics/texturemanager.h"

void loadParticleTexture(ParticleType& type, const std::string& file)
{
    type.texture.reset();
    type.animatedTexture.reset();
    // Through the texture manager: one texture per file, animated PNGs animate, live reload.
    TexturePtr texture = g_textures.getTexture(file, false);
    if (!texture)
        return;
    type.texture = texture;
    if (texture->isAnimatedTexture())
        type.animatedTexture = std::static_pointer_cast<AnimatedTexture>(type.texture);

    // OpenGL work belongs to the main thread; posted from it, this runs at once.
    g_windowDispatcher.addEvent([texture] {
        if (!g_graphics.isInitialized())
            return;
        texture->create();
        texture->setSmooth(true);
        texture->buildHardwareMipmaps();
    });
}
