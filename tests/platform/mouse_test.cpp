/*
 * Tests the Mouse class against a fake window that keeps each cursor image handed to it and each
 * cursor id it was told to show. The fixture starts the resource manager with a temporary
 * directory as its search path, so files written into that directory can be loaded by path from
 * the tests. The tests cover the push and pop rules of the cursor stack, the size, channel and
 * hot-spot checks on single cursors and on cursor files, and the rule that an image of the wrong
 * size is refused before it is decoded. Results are checked through getCursorId, getStack, the
 * fake window's records and the logger history.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/resourcemanager.h"
#include "graphics/pngbuilder.h"
#include "graphics/windowimageloader.h"
#include "platform/mouse.h"
#include "platform/platformwindow.h"
#include "support/logcheck.h"
#include "support/tempdir.h"

namespace {

// A window that records what the mouse asks of it; cursor ids index `cursors`.
class CursorWindow : public PlatformWindow
{
public:
    // Recorded in shown whenever the window is told to restore its default cursor.
    static constexpr int DEFAULT = -1;

    void init() override { }
    void terminate() override { }
    void move(const Point&) override { }
    void resize(const Size&) override { }
    void show() override { }
    void hide() override { }
    void maximize() override { }
    void poll() override { }
    void swapBuffers() override { }
    void showMouse() override { }
    void hideMouse() override { }
    void setMouseCursor(int cursorId) override { shown.push_back(cursorId); }
    void restoreMouseCursor() override { shown.push_back(DEFAULT); }
    void setTitle(std::string_view) override { }
    void setMinimumSize(const Size&) override { }
    void setFullscreen(bool) override { }
    void setVerticalSync(bool) override { }
    void setIcon(const std::string&) override { }
    void setClipboardText(std::string_view) override { }
    Size getDisplaySize() override { return {800, 600}; }
    std::string getClipboardText() override { return {}; }
    std::string getPlatformType() override { return "test"; }
    int internalLoadMouseCursor(const WindowImage& image, const Point& hotSpot) override
    {
        cursors.push_back({image, hotSpot});
        // Ids are indices into cursors, so the first cursor loaded gets 0, the second 1, and so
        // on.
        return int(cursors.size()) - 1;
    }

    struct Cursor
    {
        WindowImage image;
        Point hotSpot;
    };
    std::vector<Cursor> cursors;
    std::vector<int> shown; // every cursor the window was told to show
};

// Builds side*side pixels of one colour, for example 1024 values for side 32.
std::vector<uint32_t> square(int side, uint32_t colour) { return std::vector<uint32_t>(size_t(side * side), colour); }

} // namespace

class MouseTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(g_resources.init(nullptr));
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.str()));
        m_window.setImageLoader(loadWindowImage);
        // Clears messages logged during startup, so later logged() checks see only what the test
        // caused.
        g_logger.clearHistory();
    }
    void TearDown() override { g_resources.terminate(); }

    // Named cursors with ids 0, 1, 2 for A, B, C, without images.
    void addPlainCursors()
    {
        // All three names share one image, so they get ids 0, 1 and 2 in loading order.
        m_dir.write("c.png", stillPng(32, 32, square(32, 0)));
        for (const char* name : {"A", "B", "C"})
            m_mouse.addCursor(name, "/c.png", {0, 0});
    }

    TempDir m_dir;
    CursorWindow m_window;
    // Declared after m_window, so the window already exists when the Mouse is built around it.
    Mouse m_mouse{m_window};
};

TEST_F(MouseTest, PushAndPopFollowTheStackRules)
{
    addPlainCursors();
    ASSERT_EQ(m_mouse.getCursorId("A"), 0);
    ASSERT_EQ(m_mouse.getCursorId("C"), 2);

    struct Case
    {
        const char* name;
        std::vector<std::string> pushes;
        std::vector<std::string> pops;
        std::deque<int32_t> stack;
        std::vector<int> shownAfterPushes; // what the pops made the window show
    };
    // Trace of the first case: pushes A, B, A leave the stack at 0, 1, 0, and popping A removes
    // the newest 0, leaving 0, 1 with id 1 shown. In the sixth case, pushes B, A give 1, 0, and
    // popping B removes the older entry but still reshows 0.
    const Case cases[] = {
        {"popping a name removes its newest entry", {"A", "B", "A"}, {"A"}, {0, 1}, {1}},
        {"a known name not on the stack changes nothing", {"A", "B"}, {"C"}, {0, 1}, {}},
        {"an empty name pops the newest", {"A"}, {""}, {}, {CursorWindow::DEFAULT}},
        {"an unknown name pops the newest", {"A", "B"}, {"nope"}, {0}, {0}},
        {"an empty stack stays empty", {}, {"", "A"}, {}, {}},
        {"an older entry goes, the newest stays shown", {"B", "A"}, {"B"}, {0}, {0}},
        {"the last pop restores the default", {"A", "B"}, {"", ""}, {}, {0, CursorWindow::DEFAULT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the stack left by the previous case, relying on an empty name to pop the newest
        // entry.
        while (m_mouse.isCursorChanged())
            m_mouse.popCursor("");
        m_window.shown.clear();
        for (const auto& name : c.pushes)
            ASSERT_TRUE(m_mouse.pushCursor(name));
        // Each successful push shows exactly one cursor.
        ASSERT_EQ(m_window.shown.size(), c.pushes.size());
        if (!c.pushes.empty()) {
            EXPECT_EQ(m_window.shown.back(), m_mouse.getCursorId(c.pushes.back()));
        }
        m_window.shown.clear();
        for (const auto& name : c.pops)
            m_mouse.popCursor(name);
        EXPECT_EQ(m_mouse.getStack(), c.stack);
        EXPECT_EQ(m_window.shown, c.shownAfterPushes);
        EXPECT_EQ(m_mouse.isCursorChanged(), !c.stack.empty());
    }

    // The stack is empty after the last case, so this checks that an unknown name is refused
    // without showing anything or changing the stack.
    m_window.shown.clear();
    EXPECT_FALSE(m_mouse.pushCursor("nope"));
    EXPECT_TRUE(m_window.shown.empty());
    EXPECT_FALSE(m_mouse.isCursorChanged());
}

TEST_F(MouseTest, CursorImagesMustBe32By32WithFourChannels)
{
    m_dir.write("small.png", stillPng(16, 16, square(16, 0)));
    m_dir.write("wide.png", stillPng(64, 32, std::vector<uint32_t>(64 * 32, 0)));
    m_dir.write("good.png", stillPng(32, 32, square(32, 0xFFFFFFFF)));

    struct Case
    {
        const char* name;
        const char* file;
        const char* message;
    };
    // The wide case passes a path with no extension and still expects the size error, so the path
    // resolves to wide.png. Every failure also logs the general message naming the cursor.
    const Case cases[] = {
        {"small", "/small.png", "ERROR: the cursor image must have 32x32 dimension"},
        {"wide", "/wide", "ERROR: the cursor image must have 32x32 dimension"},
        {"missing", "/missing.png", "unable to load cursor image file /missing.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_logger.clearHistory();
        m_mouse.addCursor(c.name, c.file, {1, 1});
        EXPECT_TRUE(logged(c.message));
        EXPECT_TRUE(logged(std::string("ERROR: unable to load cursor ") + c.name));
        EXPECT_EQ(m_mouse.getCursorId(c.name), -1);
    }
    // No refused image ever reached the window.
    EXPECT_TRUE(m_window.cursors.empty());

    // Three bytes a pixel never reach the window.
    m_window.setImageLoader([](const std::string&) -> std::optional<WindowImage> {
        // A 32x32 image whose three channels give 3072 bytes instead of the 4096 a four-channel
        // image needs.
        return WindowImage{{32, 32}, 3, std::vector<uint8_t>(32 * 32 * 3, 0)};
    });
    g_logger.clearHistory();
    m_mouse.addCursor("rgb", "/any.png", {0, 0});
    EXPECT_TRUE(logged("ERROR: the cursor image must have 4 channels"));
    EXPECT_TRUE(logged("ERROR: unable to load cursor rgb"));
    EXPECT_TRUE(m_window.cursors.empty());

    m_window.setImageLoader(loadWindowImage);
    m_mouse.addCursor("good", "/good", {3, 4});
    ASSERT_EQ(m_window.cursors.size(), 1u);
    // The first cursor accepted by the window gets id 0.
    EXPECT_EQ(m_mouse.getCursorId("good"), 0);
    EXPECT_EQ(m_window.cursors[0].hotSpot, Point(3, 4));
    EXPECT_EQ(m_window.cursors[0].image.pixels, rgba(square(32, 0xFFFFFFFF)));

    // A name loaded again points at the newer cursor; the older one stays in the window.
    m_mouse.addCursor("good", "/good", {0, 0});
    // The window now holds two cursors, so the reloaded name maps to index 1.
    EXPECT_EQ(m_mouse.getCursorId("good"), 1);
}

TEST_F(MouseTest, CursorFilesAddTheirCursorsUntilTheFirstError)
{
    m_dir.write("cursors/arrow.png", stillPng(32, 32, square(32, 0)));
    m_dir.write("cursors/text.png", stillPng(32, 32, square(32, 0xFFFFFFFF)));
    // The broken entry has no hot-spot, while the entries before and after it are complete.
    m_dir.write("cursors/all.wyml", "Cursors\n"
                                    "  arrow\n"
                                    "    image: arrow.png\n"
                                    "    hot-spot: 1 2\n"
                                    "  text\n"
                                    "    image: /cursors/text\n"
                                    "    hot-spot: 15 15\n"
                                    "  broken\n"
                                    "    image: arrow.png\n"
                                    "  after\n"
                                    "    image: arrow.png\n"
                                    "    hot-spot: 0 0\n");

    m_mouse.loadCursors("/cursors/all");
    EXPECT_EQ(m_mouse.getCursorId("arrow"), 0);
    EXPECT_EQ(m_mouse.getCursorId("text"), 1);
    EXPECT_EQ(m_mouse.getCursorId("broken"), -1);
    EXPECT_EQ(m_mouse.getCursorId("after"), 2) << "a failing cursor costs only its own entry";
    ASSERT_EQ(m_window.cursors.size(), 3u);
    EXPECT_EQ(m_window.cursors[0].hotSpot, Point(1, 2));
    EXPECT_EQ(m_window.cursors[1].image.pixels, rgba(square(32, 0xFFFFFFFF)));
    // The reason follows the colon and separator, and the next check confirms that it mentions the
    // missing hot-spot.
    EXPECT_TRUE(logged("ERROR: unable to load cursor 'broken' of cursors file '/cursors/all.wyml': "));
    EXPECT_TRUE(logged("hot-spot"));

    g_logger.clearHistory();
    m_mouse.loadCursors("/cursors/none.wyml");
    // A file that does not exist.
    EXPECT_TRUE(logged("ERROR: unable to load cursors file: "));
    m_dir.write("cursors/empty.wyml", "Other\n  x: 1\n");
    g_logger.clearHistory();
    m_mouse.loadCursors("/cursors/empty.wyml");
    // A readable file whose top node is not Cursors.
    EXPECT_TRUE(logged("child node with tag 'Cursors' not found"));
}

TEST_F(MouseTest, HotSpotsOutsideTheImageAreRefusedNamingTheCursor)
{
    m_dir.write("cursors/arrow.png", stillPng(32, 32, square(32, 0)));
    struct Case
    {
        const char* hotSpot;
        const char* message;
    };
    // For a 32-pixel image each coordinate must be between 0 and 31, so 32 and -1 sit just outside
    // that range. The largest int must be refused as well.
    const Case cases[] = {
        {"32 0", "'hot-spot' is 32 0 but each part must lie within 0 and 31"},
        {"0 -1", "'hot-spot' is 0 -1 but each part must lie within 0 and 31"},
        {"2147483647 2147483647", "'hot-spot' is 2147483647 2147483647 but each part"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hotSpot);
        g_logger.clearHistory();
        m_dir.write("cursors/bad.wyml",
                    std::string("Cursors\n  pointer\n    image: arrow.png\n    hot-spot: ") + c.hotSpot + "\n");
        // Loaded without an extension; the expected message shows it resolving to bad.wyml.
        m_mouse.loadCursors("/cursors/bad");
        EXPECT_EQ(m_mouse.getCursorId("pointer"), -1);
        EXPECT_TRUE(logged("ERROR: unable to load cursor 'pointer' of cursors file '/cursors/bad.wyml'"));
        EXPECT_TRUE(logged(c.message));
    }
    // Scripts adding a cursor meet the same rule.
    g_logger.clearHistory();
    expectLog(Fw::LogError, "unable to load cursor scripted");
    // An x of 40 is beyond the 31 limit; the check is made on the addCursor path as well as in
    // cursor files.
    m_mouse.addCursor("scripted", "/cursors/arrow.png", {40, 3});
    EXPECT_TRUE(logged("ERROR: the cursor hot spot 40 3 lies outside the 32x32 image /cursors/arrow.png"));
    EXPECT_EQ(m_mouse.getCursorId("scripted"), -1);
    EXPECT_TRUE(m_window.cursors.empty());
}

TEST_F(MouseTest, AnImageOfAnotherSizeIsRefusedBeforeItIsDecoded)
{
    // Only the header of a huge image: decoding it would take gigabytes.
    std::string header = stillPng(32, 32, square(32, 0)).substr(0, 33);
    // Bytes 16 to 19 hold the big-endian width, which becomes 0x0000FFFF, that is 65535 pixels.
    header[16] = header[17] = 0;
    header[18] = char(0xff);
    header[19] = char(0xff);
    m_dir.write("huge.png", header);
    // Counts calls to the image loader.
    int decoded = 0;
    m_window.setImageLoader([&decoded](const std::string& file) {
        ++decoded;
        return loadWindowImage(file);
    });
    expectLog(Fw::LogError, "unable to load cursor huge");
    m_mouse.addCursor("huge", "/huge", {0, 0});
    // A count of zero shows the size was checked before the loader was asked to decode the image.
    EXPECT_EQ(decoded, 0);
    EXPECT_TRUE(logged("ERROR: the cursor image must have 32x32 dimension"));
    EXPECT_EQ(m_mouse.getCursorId("huge"), -1);
}
