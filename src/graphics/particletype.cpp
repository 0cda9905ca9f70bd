/*
 * Completes a particle type's colours after its node is read.
 */
#include "graphics/particletype.h"

#include "core/stdext/exception.h"

void ParticleType::finishColors()
{
    // The default colour is white at half opacity, and the default stop is 0.
    if (colors.empty())
        colors.push_back(Color::fromFloats(1.f, 1.f, 1.f, 128.f / 255.f));
    if (colorsStops.empty())
        colorsStops.push_back(0.f);
    // One colour per stop is required: three colours with an empty stop list become three colours
    // and one stop, and this throws.
    if (colors.size() != colorsStops.size())
        throw stdext::exception("particle has {} colors and {} color stops: expected one stop per color", colors.size(),
                                colorsStops.size());
}
