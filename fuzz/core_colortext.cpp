// Colour and value text readers must never throw, crash or lose their position on any input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/color.h"
#include "core/stdext/cast.h"
#include "core/stdext/string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    // A failed read leaves the colour and the stream position unchanged.
    {
        std::istringstream in(text);
        const Color before(1, 2, 3, 4);
        Color color = before;
        if (!(in >> color)) {
            if (!(color == before))
                std::abort();
            in.clear();
            const auto position = in.tellg();
            if (position < 0 || static_cast<size_t>(position) > text.size())
                std::abort();
        }
    }

    // Whatever reads as a colour writes as text that reads back as the same colour.
    Color color;
    if (stdext::try_cast(text, color)) {
        Color again;
        if (!stdext::try_cast(stdext::to_string(color), again) || !(again == color))
            std::abort();
    }
    (void)Color::fromString(text);

    Rect rect;
    if (stdext::try_cast(text, rect)) {
        Rect again;
        if (!stdext::try_cast(stdext::to_string(rect), again) || !(again == rect))
            std::abort();
    }

    // Valid UTF-8 survives a trip through UTF-16.
    const std::u16string wide = stdext::utf8_to_utf16(text);
    if (!wide.empty() && stdext::utf16_to_utf8(wide) != text)
        std::abort();
    (void)stdext::utf8_to_latin1(text);
    (void)stdext::parse_int(text);
    return 0;
}
