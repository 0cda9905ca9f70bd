// Reads arbitrary particle descriptions: numbers are taken within their ranges or refused,
// and every effect that loads runs a few steps of its systems without overflowing.
#include <cstdint>
#include <string_view>

#include "core/clock.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/wyml/wymldocument.h"
#include "graphics/particlemanager.h"
#include "graphics/particlesystem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        g_logger.setLevel(Fw::LogFatal);
        return g_resources.init(nullptr); // textures named by the description are not found
    }();
    (void)started;

    try {
        g_particles.importParticleDocument(
            WYMLDocument::parse(std::string_view(reinterpret_cast<const char*>(data), size), "/fuzz.wyps"));
    } catch (const std::exception&) {
        // Types read before the error stay, as in an import.
    }
    for (const auto& [name, type] : g_particles.getEffectsTypes()) {
        const ParticleEffectPtr effect = g_particles.createEffect(name);
        if (!effect)
            continue;
        // A few fixed steps, by the clock the systems read.
        for (int i = 0; i < 4; ++i) {
            g_clock.setMicros(g_clock.micros() + 20000);
            for (const ParticleSystemPtr& system : effect->systems)
                system->update();
        }
    }
    g_particles.terminate();
    g_logger.clearHistory();
    return 0;
}
