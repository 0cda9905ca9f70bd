// Reads arbitrary cursor descriptions: each entry either becomes a cursor with a hot spot
// inside its 32x32 image or is refused on its own, and the cursor stack stays consistent.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/wyml/wymldocument.h"
#include "platform/mouse.h"
#include "platform/platformwindow.h"

namespace {

// A window that keeps the cursors it is given; every image is a blank 32x32 one.
class CursorWindow : public PlatformWindow
{
public:
    // Every image request succeeds with a CursorSide by CursorSide buffer of zeros at four bytes
    // per pixel, so no entry is refused for lack of an image file.
    CursorWindow()
    {
        setImageLoader([](const std::string&) -> std::optional<WindowImage> {
            return WindowImage{{CursorSide, CursorSide}, 4, std::vector<uint8_t>(CursorSide * CursorSide * 4, 0)};
        });
    }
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
    void setMouseCursor(int cursorId) override
    {
        // Traps on any id outside 0 to cursors - 1, that is, on any id this window never handed
        // out.
        if (cursorId < 0 || cursorId >= cursors)
            __builtin_trap();
    }
    void restoreMouseCursor() override { }
    void setTitle(std::string_view) override { }
    void setMinimumSize(const Size&) override { }
    void setFullscreen(bool) override { }
    void setVerticalSync(bool) override { }
    void setIcon(const std::string&) override { }
    void setClipboardText(std::string_view) override { }
    Size getDisplaySize() override { return {800, 600}; }
    std::string getClipboardText() override { return {}; }
    std::string getPlatformType() override { return "fuzz"; }
    int internalLoadMouseCursor(const WindowImage& image, const Point& hotSpot) override
    {
        // A hot spot outside the image traps here, so an entry with a bad hot spot must be refused
        // before it reaches this call; for example, with a 32-wide image, x = 32 traps.
        if (hotSpot.x < 0 || hotSpot.y < 0 || hotSpot.x >= image.size.width() || hotSpot.y >= image.size.height())
            __builtin_trap();
        // Ids are handed out in order from 0, so this count is also one past the highest valid id.
        return cursors++;
    }
    int cursors = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static initializer runs only on the first input: it cuts logging to fatal and sets up
    // the resource manager once per process.
    static const bool started = [] {
        g_logger.setLevel(Fw::LogFatal);
        return g_resources.init(nullptr);
    }();
    (void)started;

    WYMLDocumentPtr doc;
    // Input that does not parse as WYML is not a fault; the exception ends the input.
    try {
        doc = WYMLDocument::parse(std::string_view(reinterpret_cast<const char*>(data), size), "/cursors/fuzz.wyml");
    } catch (const WYMLException&) {
        return 0;
    }
    CursorWindow window;
    Mouse mouse(window);
    mouse.loadCursorDocument(doc, "/cursors/fuzz.wyml");
    // Every entry's tag is pushed, then each is popped in the same order, so the stack also sees
    // tags that were refused or repeated.
    if (const WYMLNodePtr cursors = doc->get("Cursors")) {
        for (const WYMLNodePtr& cursor : cursors->children())
            mouse.pushCursor(cursor->tag());
        for (const WYMLNodePtr& cursor : cursors->children())
            mouse.popCursor(cursor->tag());
    }
    // Clears the log history so that it does not grow from one input to the next.
    g_logger.clearHistory();
    return 0;
}
