#include "graphics/image.h"

#include "core/logger.h"
#include "core/stdext/exception.h"

#if __has_include("core/resourcemanager.h")
#include "core/resourcemanager.h"
#define QLN_HAVE_RESOURCES 1
#else
#include <fstream>
#include <iterator>
#endif

namespace {

#if QLN_HAVE_RESOURCES
bool hasPngType(const std::string& file) { return g_resources.isFileType(file, "png"); }
std::string readFile(const std::string& file) { return g_resources.readFileContents(file); }
void writeFile(const std::string& file, const std::vector<uint8_t>& bytes)
{
    auto stream = g_resources.createFile(file);
    if (!stream)
        throw stdext::exception("failed to open file '{}' for write", file);
    stream->write(bytes.data(), bytes.size());
    stream->flush();
    stream->close();
}
#else
// Plain files until the resource manager is available.
bool hasPngType(const std::string& file) { return file.size() >= 4 && file.ends_with(".png"); }
std::string readFile(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw stdext::exception("unable to open file '{}'", file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void writeFile(const std::string& file, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        throw stdext::exception("failed to open file '{}' for write", file);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.flush();
    if (!out)
        throw stdext::exception("failed to write file '{}'", file);
}
#endif

} // namespace

ImagePtr Image::load(std::string file)
{
    try {
        if (!hasPngType(file))
            file += ".png";
        return decodePNG(readFile(file));
    } catch (const std::exception& e) {
        g_logger.error("unable to load image '{}': {}", file, e.what());
        return nullptr;
    }
}

void Image::savePNG(const std::string& fileName)
{
    writeFile(fileName, encodePNG());
}
