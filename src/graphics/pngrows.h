#pragma once

// Row-level pieces shared by the PNG reader: filters, sample conversion, interlacing, blending.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace png_detail {

struct DecodeError
{
    std::string message;
    const char* what() const { return message.c_str(); }
};

[[noreturn]] inline void fail(std::string message) { throw DecodeError{std::move(message)}; }

struct Header
{
    uint32_t width, height;
    uint8_t depth, colorType, interlace;
    uint32_t channels, bitsPerPixel, filterUnit;
};

// Palette and transparency of one file; every decode call has its own.
struct Tables
{
    std::array<uint8_t, 256 * 4> palette{}; // RGBA; opaque black where PLTE/tRNS say nothing
    uint32_t paletteSize = 0;
    bool trnsSeen = false;
    uint16_t transparentGrey = 0;
    std::array<uint16_t, 3> transparentRgb{};
};

inline uint64_t rowBytes(const Header& h, uint32_t width) { return (uint64_t(width) * h.bitsPerPixel + 7) / 8; }

// Filtered, compressed size of a width x height image, Adam7 passes included.
uint64_t rawSize(const Header& h, uint32_t width, uint32_t height);

// Reads an image's filtered rows through `read` (which must deliver exactly the bytes asked
// for or throw) and appends width x height RGBA pixels to out, top row first. Every output
// byte is written once: out is never filled beforehand.
void decodeRows(const Header& h, const Tables& t, uint32_t width, uint32_t height, std::vector<uint8_t>& out,
                const std::function<void(uint8_t*, size_t)>& read);

// Undoes one row's filter in place; prev is the unfiltered row above (zeros on the first row).
void unfilter(uint8_t type, uint8_t* row, const uint8_t* prev, size_t length, uint32_t unit);

// Alpha-composites count RGBA pixels of src over dst.
void blendOver(uint8_t* dst, const uint8_t* src, uint32_t count);

} // namespace png_detail
