#include "game/frameloop.h"

#include <cmath>

#include "assets/assetcontext.h"

namespace {

StoredFrameLoopSettings g_defaults;
FrameLoopSettings* g_installed = nullptr;

// The thing types and the sprite slots ask the texture mode through the asset context.
[[maybe_unused]] const bool g_textureModeInstalled =
    (g_assetContext.installTextureMode([] { return frameloop::settings().isLoadingAsyncTexture(); }), true);

} // namespace

FrameLoopSettings& frameloop::settings() { return g_installed ? *g_installed : g_defaults; }

void frameloop::install(FrameLoopSettings* settings) { g_installed = settings; }

bool frameloop::mustOptimize()
{
    const FrameLoopSettings& s = settings();
    return s.isOptimized() && s.getFps() < 58 && s.getFps() <= s.getMaxFps();
}

float frameloop::textScale(float scale) { return scale == 0.f || !std::isfinite(scale) ? 1.f : scale; }
