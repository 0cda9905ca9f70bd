#include "graphics/image.h"

#include "core/logger.h"
#include "core/stdext/exception.h"

#include "core/filestream.h"
#include "core/resourcemanager.h"

namespace {

void writeFile(const std::string& file, const std::vector<uint8_t>& bytes)
{
    auto stream = g_resources.createFile(file);
    stream->write(bytes.data(), bytes.size());
    stream->flush();
    stream->close();
}

} // namespace

ImagePtr Image::load(std::string file)
{
    try {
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
    writeFile(fileName, encodePNG());
}
