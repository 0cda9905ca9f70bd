#include "game/frameloop.h"

#include <cmath>

namespace {

StoredFrameLoopSettings g_defaults;
FrameLoopSettings* g_installed = nullptr;

} // namespace

FrameLoopSettings& frameloop::settings() { return g_installed ? *g_installed : g_defaults; }

void frameloop::install(FrameLoopSettings* settings) { g_installed = settings; }

bool frameloop::mustOptimize()
{
    const FrameLoopSettings& s = settings();
    return s.isOptimized() && s.getFps() < 58 && s.getFps() <= s.getMaxFps();
}

float frameloop::textScale(float scale) { return scale == 0.f || !std::isfinite(scale) ? 1.f : scale; }
