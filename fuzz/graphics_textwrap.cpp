// Wrapping any bytes under any options must copy the text in order, only dropping bytes and
// inserting newlines and hyphens, and must keep colour runs ordered inside the result.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "graphics/bitmapfont.h"

namespace {

const BitmapFont& font()
{
    static const BitmapFont* font = [] {
        auto* f = new BitmapFont("fuzz");
        BitmapFontMetrics metrics;
        metrics.glyphSize = {4, 4};
        metrics.height = 4;
        metrics.spacing = {1, 0};
        metrics.spaceWidth = 2;
        metrics.fixedGlyphWidth = 3;
        f->setup(metrics, nullptr, Size(64, 64), Size(64, 64), nullptr);
        return f;
    }();
    return *font;
}

std::string withoutInserted(const std::string& text)
{
    std::string out;
    for (const char c : text)
        if (c != '\n' && c != '-')
            out += c == '\t' ? ' ' : c;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    TextWrapOptions options;
    options.wordBreak = input.ConsumeIntegralInRange(0, 2);
    options.overflowWrap = input.ConsumeIntegralInRange(0, 2);
    options.hyphens = input.ConsumeIntegralInRange(0, 2);
    options.handleNoBreakSpace = input.ConsumeBool();
    options.handleSoftHyphen = input.ConsumeBool();
    options.handleZeroWidthSpace = input.ConsumeBool();
    options.handleWordJoiner = input.ConsumeBool();
    options.keepCjkTogether = input.ConsumeBool();
    const int width = input.ConsumeIntegralInRange(-5, 200);
    const int firstRun = input.ConsumeIntegralInRange(0, 64);
    const std::string text = input.ConsumeRemainingBytesAsString();

    TextColors colors{{0, Color(255, 0, 0)}, {firstRun, Color(0, 0, 255)}, {firstRun + 3, Color(0, 255, 0)}};
    const std::string wrapped = font().wrapText(text, width, options, &colors);

    // The result is the input with bytes dropped: a subsequence once insertions are set aside.
    const std::string source = withoutInserted(text);
    const std::string result = withoutInserted(wrapped);
    size_t at = 0;
    for (const char c : result) {
        at = source.find(c, at);
        if (at == std::string::npos)
            std::abort();
        ++at;
    }
    for (size_t k = 1; k < colors.size(); ++k)
        if (colors[k].first < colors[k - 1].first || colors[k].first < 0)
            std::abort();
    return 0;
}
