/*
 * Imports one font description into the process-wide registry. It parses the file, loads a new
 * font from its Font node, and only then swaps it in for any font of the same name. The defaults
 * are repointed from the old font to the new one, or taken over by it as the file's flags say.
 */
#include <algorithm>

#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/wyml/wymldocument.h"
#include "graphics/fontmanager.h"

bool FontManager::importFont(std::string file)
{
    // A name without the font extension gets ".wyfont" appended.
    if (!g_resources.isFileType(file, "wyfont"))
        file += ".wyfont";

    try {
        const WYMLDocumentPtr doc = WYMLDocument::parseFile(file);
        const WYMLNodePtr fontNode = doc->at("Font");
        const std::string name = fontNode->childValue<std::string>("name");
        const bool markedDefault = fontNode->childValue<bool>("default", false);
        const bool markedWidgetDefault = fontNode->childValue<bool>("widget-default", false);

        // The new font is loaded before the old one of the same name goes, so that a failed
        // re-import leaves the old one in place.
        auto font = std::make_shared<BitmapFont>(name);
        font->load(fontNode);

        const auto it =
            std::find_if(m_fonts.begin(), m_fonts.end(), [&](const BitmapFontPtr& f) { return f->getName() == name; });
        // A replaced font's place in the list is dropped, and the new font goes to the end.
        if (it != m_fonts.end()) {
            const BitmapFontPtr old = *it;
            m_fonts.erase(it);
            if (m_defaultFont == old)
                m_defaultFont = font;
            if (m_defaultWidgetFont == old)
                m_defaultWidgetFont = font;
        }
        m_fonts.push_back(font);

        // The first font imported becomes the default. A font marked both default and
        // widget-default sets only the default, because of the else.
        if (!m_defaultFont || markedDefault)
            m_defaultFont = font;
        else if (!m_defaultWidgetFont || markedWidgetDefault)
            m_defaultWidgetFont = font;
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Unable to load font from file '{}': {}", file, e.what());
        return false;
    }
}
