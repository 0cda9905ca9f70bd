#include "game/frameloop.h"

namespace {

StoredFrameLoopSettings g_defaults;
FrameLoopSettings* g_installed = nullptr;

} // namespace

FrameLoopSettings& frameloop::settings() { return g_installed ? *g_installed : g_defaults; }

void frameloop::install(FrameLoopSettings* settings) { g_installed = settings; }
