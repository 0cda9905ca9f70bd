#include "graphics/screenshot.h"

#include "core/stdext/exception.h"

void saveScreenshot(const std::string& fileName, const Size& size, const std::vector<uint8_t>& rgba)
{
    if (size.isEmpty() || rgba.size() != static_cast<size_t>(size.width()) * size.height() * 4)
        throw stdext::exception("nothing was captured for '{}'", fileName);
    // Encoded through the image codec once it is available to this layer.
    throw stdext::exception("no PNG writer available to save '{}'", fileName);
}
