/*
 * Imports font descriptions written as small text files into a temporary data folder through the
 * global font manager, and checks what each import leaves behind: glyph sizes measured from the
 * bundled sheet, a texture shared through the texture manager, the default and widget-default
 * fonts, and the exact error logged for each bad file. SetUp copies the bundled sheet in as
 * fonts/sheet.png and clears the global font cache, texture cache and log history, so each test
 * starts with no fonts and an empty log. fontFile builds most descriptions, and lastLog lets
 * failed asserts print the last error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/logger.h"
#include "graphics/fontmanager.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "graphics/texturemanager.h"
#include "support/datadir.h"
#include "support/logexpect.h"
#include "support/printers.h"

namespace {

// Builds a description whose texture "sheet" resolves to the fonts/sheet.png written in SetUp,
// with 8 x 12 cells and spacing 1 0; extra is appended as is and must bring its own two-space
// indent and newline, and withHeight false drops the height line so that parsing fails.
std::string fontFile(const std::string& name, const std::string& extra = {}, bool withHeight = true)
{
    return "Font\n  name: " + name + "\n  texture: sheet\n  glyph-size: 8 12\n" + (withHeight ? "  height: 12\n" : "") +
           "  spacing: 1 0\n" + extra;
}

class FontImport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Textures take their size without a graphics context only below a known maximum.
        g_graphics.setMaxTextureSize(4096);
        // Copies the bundled sheet byte for byte; every font written by these tests names it as
        // its texture.
        std::ifstream sheet(QLN_SOURCE_DIR "/data/fonts/quillon-8x12.png", std::ios::binary);
        m_dir.write("fonts/sheet.png", std::string(std::istreambuf_iterator<char>(sheet), {}));
        // Fonts persist in the global manager along with their default and widget default, and the
        // default-rule test needs the first import it makes to be the first font of all.
        g_fonts.clearFonts();
        g_textures.clearCache(); // every test has a data folder of its own under the same names
        // Makes lastLog and the log checks see only what this test logs.
        g_logger.clearHistory();
    }
    void TearDown() override
    {
        g_fonts.clearFonts();
        g_textures.clearCache();
    }

    // Returns an empty string when nothing was logged, so streaming it after a passing assert
    // costs nothing.
    static std::string lastLog()
    {
        const auto history = g_logger.history();
        return history.empty() ? std::string() : history.back().message;
    }

    TempDataDir m_dir;
};

// The import path works with or without the .wyfont extension, as the two imports show.
TEST_F(FontImport, MeasuresTheSheetFoundBesideTheDescription)
{
    m_dir.write("fonts/small.wyfont", fontFile("small", "  space-width: 3\n"));
    ASSERT_TRUE(g_fonts.importFont("/fonts/small")) << lastLog();
    const BitmapFontPtr font = g_fonts.getFont("small");
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->getTexture());
    EXPECT_EQ(font->getGlyphHeight(), 12);
    EXPECT_EQ(font->getGlyphSpacing(), Size(1, 0));
    // Widths are measured from the sheet's pixels: 'i' comes out 1 wide and 'A' 5, while the
    // height is always the description's 12.
    EXPECT_EQ(font->getGlyphsSize()['i'], Size(1, 12));
    EXPECT_EQ(font->getGlyphsSize()['A'], Size(5, 12));
    EXPECT_EQ(font->getGlyphsSize()[' '].width(), 3);

    // With fixed-glyph-width 7 every glyph is 7 wide, and with no space-width the space takes the
    // cell width of 8.
    m_dir.write("fonts/fixed.wyfont", fontFile("fixed", "  fixed-glyph-width: 7\n  first-glyph: 33\n"));
    ASSERT_TRUE(g_fonts.importFont("/fonts/fixed.wyfont")) << lastLog();
    const BitmapFontPtr fixed = g_fonts.getFont("fixed");
    EXPECT_EQ(fixed->getGlyphsSize()['i'], Size(7, 12));
    EXPECT_EQ(fixed->getGlyphsSize()[' '].width(), 8) << "space takes the cell width by default";
}

// One texture per sheet, shared with everything else that draws it, placed in the atlas like
// any small image.
TEST_F(FontImport, TheGlyphTextureComesFromTheTextureManager)
{
    // Both descriptions name the same texture, so the manager hands both fonts one TexturePtr,
    // cached under the path without its extension.
    m_dir.write("fonts/a.wyfont", fontFile("a"));
    m_dir.write("fonts/b.wyfont", fontFile("b", "  space-width: 3\n"));
    ASSERT_TRUE(g_fonts.importFont("/fonts/a")) << lastLog();
    ASSERT_TRUE(g_fonts.importFont("/fonts/b")) << lastLog();
    const TexturePtr texture = g_fonts.getFont("a")->getTexture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(g_fonts.getFont("b")->getTexture(), texture);
    EXPECT_EQ(g_textures.findCached("/fonts/sheet"), texture);
    EXPECT_TRUE(texture->isAtlasCacheAllowed());
    EXPECT_EQ(g_fonts.getFont("b")->getGlyphsSize()['A'], Size(5, 12)) << "still measured from the sheet";
}

TEST_F(FontImport, TheBundledDescriptionLoads)
{
    // Both the bundled sheet and its description are copied, because the description names its own
    // texture.
    for (const char* file : {"quillon-8x12.png", "quillon-8x12.wyfont"}) {
        std::ifstream in(std::string(QLN_SOURCE_DIR "/data/fonts/") + file, std::ios::binary);
        m_dir.write(std::string("fonts/") + file, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    ASSERT_TRUE(g_fonts.importFont("/fonts/quillon-8x12")) << lastLog();
    const BitmapFontPtr font = g_fonts.getDefaultFont();
    ASSERT_TRUE(font);
    EXPECT_EQ(font->getName(), "quillon-8x12");
    std::vector<Point> positions;
    Size size;
    font->calculateGlyphsPositions("Hi!", Fw::AlignTopLeft, positions, &size);
    // The expected width is written as a sum of parts, 9 in all, and the height is the glyph
    // height of 12.
    EXPECT_EQ(size, Size(5 + 1 + 1 + 1 + 1, 12));
}

TEST_F(FontImport, DefaultAndWidgetDefaultRules)
{
    m_dir.write("fonts/a.wyfont", fontFile("a"));
    m_dir.write("fonts/b.wyfont", fontFile("b"));
    m_dir.write("fonts/c.wyfont", fontFile("c", "  default: true\n  widget-default: true\n"));
    m_dir.write("fonts/d.wyfont", fontFile("d", "  widget-default: true\n"));
    m_dir.write("fonts/e.wyfont", fontFile("e", "  default: ~\n"));

    // A null widgetFont means that no widget default may exist yet after that step.
    struct Step
    {
        const char* file;
        const char* defaultFont;
        const char* widgetFont;
    };
    const Step steps[] = {
        {"a", "a", nullptr},                  // the first font is the default only
        {"b", "a", "b"},                      // the first without a widget default takes it
        {"c", "c", "b"},                      // one import sets at most one default
        {"d", "c", "d"},     {"e", "c", "d"}, // a null "default" counts as false
    };
    // Steps run in order and the defaults carry over from one import to the next, so each row only
    // holds with the rows above it already done.
    for (const Step& step : steps) {
        ASSERT_TRUE(g_fonts.importFont(std::string("/fonts/") + step.file)) << lastLog();
        ASSERT_TRUE(g_fonts.getDefaultFont());
        EXPECT_EQ(g_fonts.getDefaultFont()->getName(), step.defaultFont) << step.file;
        if (step.widgetFont) {
            ASSERT_TRUE(g_fonts.getDefaultWidgetFont()) << step.file;
            EXPECT_EQ(g_fonts.getDefaultWidgetFont()->getName(), step.widgetFont) << step.file;
        } else {
            EXPECT_FALSE(g_fonts.getDefaultWidgetFont()) << step.file;
        }
    }

    // An unknown name logs an error and returns the default font instead of null.
    g_logger.clearHistory();
    expectLog(Fw::LogError, "font 'missing' not found");
    EXPECT_EQ(g_fonts.getFont("missing"), g_fonts.getDefaultFont());
    EXPECT_EQ(lastLog(), "ERROR: font 'missing' not found");
}

TEST_F(FontImport, AFailedReimportKeepsTheFontThatWasThere)
{
    m_dir.write("fonts/a.wyfont", fontFile("a"));
    m_dir.write("fonts/b.wyfont", fontFile("b"));
    ASSERT_TRUE(g_fonts.importFont("/fonts/a"));
    ASSERT_TRUE(g_fonts.importFont("/fonts/b"));
    const BitmapFontPtr oldA = g_fonts.getFont("a");

    // The rewritten description lacks height, so this reimport of "a" fails during parsing.
    m_dir.write("fonts/a.wyfont", fontFile("a", {}, false));
    expectLog(Fw::LogError, "Unable to load font from file '/fonts/a.wyfont'");
    EXPECT_FALSE(g_fonts.importFont("/fonts/a"));
    EXPECT_EQ(lastLog(), "ERROR: Unable to load font from file '/fonts/a.wyfont': WYML error in '/fonts/a.wyfont:1': "
                         "child node with tag 'height' not found");
    // The failed import neither removes nor replaces the font that was registered, and the default
    // still points at it.
    EXPECT_EQ(g_fonts.getFont("a"), oldA);
    EXPECT_EQ(g_fonts.getDefaultFont(), oldA);

    m_dir.write("fonts/a.wyfont", fontFile("a"));
    ASSERT_TRUE(g_fonts.importFont("/fonts/a"));
    const BitmapFontPtr newA = g_fonts.getFont("a");
    // A successful reimport makes a new font object, and the list then holds "b" first and the new
    // "a" last.
    EXPECT_NE(newA, oldA);
    EXPECT_EQ(g_fonts.getDefaultFont(), newA) << "the default follows its font to the new copy";
    ASSERT_EQ(g_fonts.getFonts().size(), 2u);
    EXPECT_EQ(g_fonts.getFonts()[0]->getName(), "b");
    EXPECT_EQ(g_fonts.getFonts()[1], newA);
}

TEST_F(FontImport, MissingFilesAndTexturesFail)
{
    // All three errors are marked as expected up front; the first import fails because no
    // description exists, and the second because its texture has no png file.
    expectLog(Fw::LogError, "Unable to load font from file '/fonts/none.wyfont': unable to open file");
    expectLog(Fw::LogError, "Unable to load texture '/fonts/nothing': unable to open file '/fonts/nothing.png'");
    expectLog(Fw::LogError,
              "Unable to load font from file '/fonts/blind.wyfont': unable to load the font texture '/fonts/nothing'");
    EXPECT_FALSE(g_fonts.importFont("/fonts/none"));
    EXPECT_NE(lastLog().find("Unable to load font from file '/fonts/none.wyfont': "), std::string::npos) << lastLog();

    m_dir.write("fonts/blind.wyfont", "Font\n  name: blind\n  texture: nothing\n  glyph-size: 8 12\n  height: 12\n");
    EXPECT_FALSE(g_fonts.importFont("/fonts/blind"));
    // A font whose texture fails to load is never registered.
    EXPECT_FALSE(g_fonts.fontExists("blind"));
}

TEST_F(FontImport, NumbersOutOfRangeAreRefusedNamingFileAndKey)
{
    struct Case
    {
        const char* line;    // replaces one line of a valid description
        const char* message; // what the error says after the file name
    };
    const Case cases[] = {
        {"height: 2147483647", "'height' is 2147483647 but must lie within 1 and 4096"},
        {"height: -2147483648", "'height' is -2147483648 but must lie within 1 and 4096"},
        {"height: 99999999999", "'height' is 99999999999 but must lie within 1 and 4096"},
        {"fixed-glyph-width: 2147483647", "'fixed-glyph-width' is 2147483647 but must lie within 1 and 4096"},
        {"glyph-size: 8 2147483647", "'glyph-size' is 8 2147483647 but each part must lie within 1 and 4096"},
        {"spacing: -2147483648 0", "'spacing' is -2147483648 0 but each part must lie within -4096 and 4096"},
        {"y-offset: 2147483647", "'y-offset' is 2147483647 but must lie within -4096 and 4096"},
        {"space-width: -1", "'space-width' is -1 but must lie within 0 and 4096"},
        {"first-glyph: 256", "'first-glyph' is 256 but must lie within 0 and 255"},
    };
    // Each case builds a valid description and swaps in one out-of-range value, so only that key
    // can be refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The key is the text before the colon; for "glyph-size: 8 2147483647" it is "glyph-size",
        // which drops the default "glyph-size: 8 12" line, while keys such as y-offset are simply
        // added.
        const std::string key = std::string(c.line).substr(0, std::string(c.line).find(':'));
        std::string text = "Font\n  name: wild\n  texture: sheet\n";
        for (const char* line : {"glyph-size: 8 12", "height: 12", "spacing: 1 0"})
            if (!std::string(line).starts_with(key + ":"))
                text += std::string("  ") + line + "\n";
        text += std::string("  ") + c.line + "\n";
        m_dir.write("fonts/wild.wyfont", text);
        expectLog(Fw::LogError, c.message);
        EXPECT_FALSE(g_fonts.importFont("/fonts/wild"));
        EXPECT_FALSE(g_fonts.fontExists("wild"));
        // The error must name both the file and the refused key with its value.
        EXPECT_NE(lastLog().find("'/fonts/wild.wyfont'"), std::string::npos) << lastLog();
        EXPECT_NE(lastLog().find(c.message), std::string::npos) << lastLog();
    }
}

} // namespace
