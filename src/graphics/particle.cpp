#include "graphics/particle.h"

#include <algorithm>

#include "graphics/animatedtexture.h"
#include "graphics/drawtarget.h"

void Particle::update(float elapsed)
{
    if (duration >= 0 && elapsedTime >= duration) {
        finished = true;
        return;
    }

    // An animated texture is advanced by the main thread's pass over all animated textures;
    // advancing it here too would race with that pass and double its speed.

    const float t = elapsedTime / duration;
    if (colors.size() >= 2 && colorsStops.size() >= 2) {
        if (t < colorsStops[1]) {
            const float span = colorsStops[1] - colorsStops[0];
            // Held between the two colours: an endless life (negative duration) or a time before
            // the first stop would otherwise blend past them.
            const float along = span > 0 ? (t - colorsStops[0]) / span : 1.f;
            const float f = along > 0 ? std::min(along, 1.f) : 0.f;
            const Color& from = colors[0];
            const Color& to = colors[1];
            color = Color::fromFloats(from.rF() * (1 - f) + to.rF() * f, from.gF() * (1 - f) + to.gF() * f,
                                      from.bF() * (1 - f) + to.bF() * f, from.aF() * (1 - f) + to.aF() * f);
        } else {
            // This stop is over; the next step blends towards the following colour.
            colors.erase(colors.begin());
            colorsStops.erase(colorsStops.begin());
        }
    } else if (colors.size() == 1) {
        color = colors[0];
    }

    // Each quotient and product is truncated, so sizes change in whole pixels.
    const auto grow = [&](int from, int to) {
        return from + static_cast<int>(static_cast<int>((to - from) / duration) * elapsedTime);
    };
    size = {grow(startSize.width(), finalSize.width()), grow(startSize.height(), finalSize.height())};

    if (ignorePhysicsAfter < 0 || elapsedTime < ignorePhysicsAfter) {
        position.x += elapsed * velocity.x;
        position.y -= elapsed * velocity.y;
        velocity.y += elapsed * acceleration.y;
        velocity.x += elapsed * acceleration.x;
    }

    rect = Rect(static_cast<int>(position.x) - size.width() / 2, static_cast<int>(position.y) - size.height() / 2,
                size.width(), size.height());
    elapsedTime += elapsed;
}

void Particle::render() const
{
    if (!texture) {
        drawtarget::addFilledRect(rect, color);
        return;
    }
    TexturePtr shown = texture;
    if (animatedTexture) {
        if (animatedTexture->getFrameCount() == 0)
            return;
        shown = animatedTexture->getFrame(animatedTexture->getCurrentFrame());
    }
    drawtarget::setCompositionModeOnce(compositionMode);
    drawtarget::addTexturedRect(rect, shown, Rect(Point(0, 0), shown->getSize()), color);
}
