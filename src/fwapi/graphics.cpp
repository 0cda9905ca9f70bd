#include "graphics/graphics.h"
#include "fwapi/apibinder.h"

// The driver texts are read once when graphics start; before that they are empty.
void fwapi::registerGraphics()
{
    Singleton("g_graphics")
        .fn("getViewportSize", &Graphics::getViewportSize, &g_graphics)
        .fn("getVendor", &Graphics::getVendor, &g_graphics)
        .fn("getRenderer", &Graphics::getRenderer, &g_graphics)
        .fn("getVersion", &Graphics::getVersion, &g_graphics);
}
