/*
 * Adapts Image::load to the window's image loader, copying size, getBpp value and pixels into a
 * WindowImage, or returning nothing on failure.
 */
#include "graphics/windowimageloader.h"

#include "graphics/image.h"
#include "platform/platformwindow.h"

std::optional<WindowImage> loadWindowImage(const std::string& file)
{
    const ImagePtr image = Image::load(file);
    if (!image)
        return std::nullopt;
    return WindowImage{image->getSize(), image->getBpp(), image->getPixels()};
}

void installWindowImageLoader() { g_window.setImageLoader(loadWindowImage); }
