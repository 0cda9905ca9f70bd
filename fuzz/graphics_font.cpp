// Reads arbitrary font descriptions: every number is taken within its range or refused, and a
// font that sets up lays text out and wraps it without overflowing its arithmetic.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/wyml/wymldocument.h"
#include "graphics/bitmapfont.h"
#include "graphics/textwrap.h"

namespace {

// A 256x256 glyph sheet whose alpha varies, so that measured widths differ.
std::vector<uint8_t> makeSheet()
{
    std::vector<uint8_t> sheet(256 * 256 * 4, 0);
    for (size_t i = 0; i < 256 * 256; ++i)
        sheet[i * 4 + 3] = ((i * 7) % 13 < 5) ? 255 : 0;
    return sheet;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<uint8_t> sheet = makeSheet();
    WYMLDocumentPtr doc;
    BitmapFontMetrics metrics;
    try {
        doc = WYMLDocument::parse(std::string_view(reinterpret_cast<const char*>(data), size), "/fonts/fuzz.wyfont");
        metrics = BitmapFont::readMetrics(doc->at("Font"));
    } catch (const WYMLException&) {
        return 0;
    }

    BitmapFont font("fuzz");
    try {
        font.setup(metrics, sheet.data(), Size(256, 256), Size(256, 256), nullptr);
    } catch (const stdext::exception&) {
        return 0;
    }
    const std::string_view text = "Hello, world!\nA second line\twith a tab \x01\x7f\xff and more words to wrap";
    std::vector<Point> positions;
    Size box;
    font.calculateGlyphsPositions(text, Fw::AlignCenter, positions, &box);
    font.getDrawTextCoords(text, box, Fw::AlignBottomRight, Rect(0, 0, 400, 300), positions);
    font.wrapText(text, 40, TextWrapOptions{});
    return 0;
}
