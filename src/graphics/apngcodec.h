#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

// A PNG or APNG file decoded to 8-bit RGBA canvases.
struct ApngData
{
    int width = 0; // canvas size from IHDR
    int height = 0;
    int bpp = 4;                              // bytes per pixel of every canvas below
    int colorType = 6;                        // colour type of the result (RGBA)
    uint32_t numFrames = 1;                   // acTL frame count; 1 for a still image
    uint32_t numPlays = 0;                    // acTL play count; 0 plays forever
    std::vector<uint8_t> defaultImage;        // the image IDAT holds
    std::vector<std::vector<uint8_t>> frames; // one composed canvas per fcTL, in file order
    std::vector<uint16_t> delays;             // milliseconds per frame
};

// Limits on what the reader accepts, so a small hostile file cannot claim huge buffers.
namespace png_limits {
constexpr uint32_t MAX_SIDE = 32768;
constexpr uint64_t MAX_CANVAS_PIXELS = uint64_t(1) << 28;
// All composed canvases of one file together: a setting, because a small file of many frames
// decodes to a canvas per frame. Any thread may read or change it.
constexpr uint64_t DEFAULT_MAX_DECODED_BYTES = uint64_t(256) << 20;
void setMaxDecodedBytes(uint64_t bytes);
uint64_t maxDecodedBytes();
} // namespace png_limits

// Decodes a PNG/APNG held in memory; 0 on success, -1 on failure with the reason in error.
// Every table lives in the call, so calls may run on several threads at once.
int loadApng(std::span<const uint8_t> file, ApngData& out, std::string* error = nullptr);
int loadApng(std::istream& in, ApngData& out, std::string* error = nullptr);

// Encodes width x height 8-bit RGBA pixels as a PNG. Throws stdext::exception on an empty size.
std::vector<uint8_t> savePng(int width, int height, const uint8_t* pixels);
void savePng(std::ostream& out, int width, int height, const uint8_t* pixels);
