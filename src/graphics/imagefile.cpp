/*
 * Loads an Image through the resource manager by decoding a file's bytes, returning null and
 * logging on any exception, and saves one by encoding a PNG and writing it.
 */
#include "graphics/image.h"

#include "core/logger.h"
#include "core/stdext/exception.h"

#include "core/resourcemanager.h"

ImagePtr Image::load(std::string file)
{
    try {
        // A name that is not of type png gets ".png" added.
        if (!ResourceManager::isFileType(file, "png"))
            file += ".png";
        return decodePNG(g_resources.readFileContents(file));
    } catch (const std::exception& e) {
        g_logger.error("unable to load image '{}': {}", file, e.what());
        return nullptr;
    }
}

void Image::savePNG(const std::string& fileName)
{
    const std::vector<uint8_t> bytes = encodePNG();
    g_resources.writeFile(fileName, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
