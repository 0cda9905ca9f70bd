// The project's own look on screen: the login window of data/, built through g_ui from the
// styles under data/styles, rendered into the foreground pool and read back at 800 x 600.
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/clock.h"
#include "glsupport/gl_fixture.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/fontmanager.h"
#include "graphics/gl/gl.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/painter.h"
#include "graphics/particlemanager.h"
#include "graphics/texturemanager.h"
#include "html/htmlmanager.h"
#include "html/htmlnode.h"
#include "support/imagecompare.h"
#include "ui/uiparticles.h"
#include "ui/uitextedit.h"
#include "uimanagertest.h"

namespace {

constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;

std::string readSourceFile(const std::string& path)
{
    std::ifstream in(std::string(QLN_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class LoginWindow : public UIManagerTest
{
protected:
    void SetUp() override
    {
        UIManagerTest::SetUp();
        std::string reason;
        if (!ensureGraphics(&reason))
            GTEST_SKIP() << reason;
        // The files of the default data directory this window needs, under the same names.
        for (const char* path :
             {"fonts/quillon-8x12.wyfont", "fonts/quillon-8x12.png", "styles/10-basics.wyui", "styles/20-windows.wyui",
              "modules/login/login.wyui", "images/ui/window.png", "images/ui/panel.png", "images/ui/separator.png",
              "images/ui/button.png", "images/ui/button_hover.png", "images/ui/button_pressed.png",
              "images/ui/button_disabled.png", "particles/title.wyps"}) {
            const std::string bytes = readSourceFile(std::string("data/") + path);
            ASSERT_FALSE(bytes.empty()) << path;
            writeFile(std::string("/") + path, bytes);
        }
        g_painter->resetState();
        g_graphics.setViewportSize(Size(WIDTH, HEIGHT));
        g_drawPool.init();
        g_drawPool.get(DrawPoolType::FOREGROUND_UI)->setFramebuffer(Size(WIDTH, HEIGHT));
        target = std::make_shared<FrameBuffer>();
        target->resize(Size(WIDTH, HEIGHT));

        ASSERT_TRUE(g_fonts.importFont("/fonts/quillon-8x12"));
        ASSERT_TRUE(g_particles.importParticle("/particles/title"));
        // The widget classes of the window, as the framework's script API makes them.
        g_lua.registerClass<UITextEdit, UIWidget>();
        g_lua.bindClassStaticFn<UITextEdit>("create", [] { return std::make_shared<UITextEdit>(); });
        g_lua.registerClass<UIParticles, UIWidget>();
        g_lua.bindClassStaticFn<UIParticles>("create", [] { return std::make_shared<UIParticles>(); });
        ASSERT_TRUE(g_ui.importStyle("/styles/10-basics.wyui"));
        ASSERT_TRUE(g_ui.importStyle("/styles/20-windows.wyui"));
        root->setRect(Rect(0, 0, WIDTH, HEIGHT));
        window = g_ui.displayUI("/modules/login/login.wyui");
        ASSERT_TRUE(window);
        poll();

        // Every event the widgets raise from now on is noted in `events`.
        run(R"(
            function watchAll(w)
              for _, name in ipairs({ 'onGeometryChange', 'onTextChange', 'onFontChange', 'onLayoutUpdate',
                                      'onStyleApply', 'onVisibilityChange', 'onHoverChange', 'onFocusChange' }) do
                w[name] = function(self) table.insert(events, self:getId() .. '.' .. name) end
              end
            end
        )");
        UIWidgetList all = window->recursiveGetChildren();
        all.push_back(window);
        for (const UIWidgetPtr& w : all) {
            expose("__w", w);
            run("watchAll(__w) __w = nil");
        }
    }

    void TearDown() override
    {
        if (g_painter) {
            window = nullptr;
            target.reset();
            g_drawPool.terminate();
            g_fonts.clearFonts();
            g_particles.terminate();
            g_textures.clearCache();
            g_graphics.setViewportSize(Size(64, 64));
            g_painter->resetState();
            gl::bindFramebuffer(0);
        }
        UIManagerTest::TearDown();
    }

    // One frame as the application makes it: the UI pool built from the tree, then drawn.
    void frame()
    {
        g_ui.render();
        draw();
    }
    // The pools are drawn into the target as onto the screen; binding it with FrameBuffer::bind
    // would clear it.
    void draw()
    {
        gl::bindFramebuffer(target->getFboId());
        glClearColor(0.1f, 0.1f, 0.12f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
    }

    // The target, top row first.
    std::vector<uint8_t> readBack()
    {
        gl::bindFramebuffer(target->getFboId());
        std::vector<uint8_t> bottomUp(static_cast<size_t>(WIDTH) * HEIGHT * 4);
        glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
        std::vector<uint8_t> rows(bottomUp.size());
        const size_t row = static_cast<size_t>(WIDTH) * 4;
        for (int y = 0; y < HEIGHT; ++y)
            std::copy_n(bottomUp.data() + (HEIGHT - 1 - y) * row, row, rows.data() + y * row);
        // The screen keeps no alpha of its own: the pools are drawn with alpha writes off.
        for (size_t at = 3; at < rows.size(); at += 4)
            rows[at] = 255;
        return rows;
    }

    Color pixel(const std::vector<uint8_t>& picture, const Point& p)
    {
        const size_t at = (static_cast<size_t>(p.y) * WIDTH + p.x) * 4;
        return Color(picture[at], picture[at + 1], picture[at + 2], picture[at + 3]);
    }

    UIWidgetPtr child(const std::string& id) { return window->getChildById(id); }

    // Saves the picture as NAME.png in the build tree and compares it with the golden one of
    // that name (written instead while QLN_UPDATE_GOLDEN is set).
    void expectGolden(const std::vector<uint8_t>& picture, const std::string& name)
    {
        Image shot(Size(WIDTH, HEIGHT), 4, picture.data());
        const std::vector<uint8_t> png = shot.encodePNG();
        const std::string written = std::string(QLN_BINARY_DIR) + "/" + name + ".png";
        std::ofstream(written, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        const std::string golden = std::string(QLN_SOURCE_DIR) + "/tests/ui/golden/" + name + ".png";
        if (std::getenv("QLN_UPDATE_GOLDEN")) {
            std::ofstream(golden, std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
            GTEST_SKIP() << "golden image written to " << golden;
        }
        std::ifstream in(golden, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const ImagePtr expected = Image::loadPNG(bytes.str());
        ASSERT_TRUE(expected) << golden;
        ASSERT_EQ(expected->getSize(), Size(WIDTH, HEIGHT));
        EXPECT_TRUE(rgbaImagesMatch(picture, expected->getPixels(), WIDTH, HEIGHT, 2, 0.005)) << "see " << written;
    }

    // Every rectangle of the window's tree, as text.
    std::string rectangles()
    {
        std::string text;
        for (const UIWidgetPtr& w : window->recursiveGetChildren())
            text += w->getId() + " " + std::to_string(w->getRect().left()) + "," + std::to_string(w->getRect().top()) +
                    " " + std::to_string(w->getWidth()) + "x" + std::to_string(w->getHeight()) + "; ";
        return text + "window " + std::to_string(window->getRect().left()) + "," +
               std::to_string(window->getRect().top());
    }

    std::shared_ptr<FrameBuffer> target;
    UIWidgetPtr window;
};

TEST_F(LoginWindow, IsBuiltFromTheProjectStyles)
{
    EXPECT_EQ(window->getRect(), Rect(250, 182, 300, 236)) << "centred in 800 x 600";
    EXPECT_EQ(window->getText(), "Quillon");
    for (const char* id : {"titleSparks", "accountLabel", "accountEdit", "passwordLabel", "passwordEdit", "separator",
                           "loginButton", "quitButton", "statusLabel"})
        EXPECT_TRUE(child(id)) << id;
    EXPECT_EQ(child("accountLabel")->getText(), "Account");
    EXPECT_EQ(child("passwordLabel")->getText(), "Password");
    EXPECT_EQ(child("loginButton")->getText(), "Log in");
    EXPECT_EQ(child("quitButton")->getText(), "Quit");
    EXPECT_EQ(child("accountLabel")->getFont(), "quillon-8x12");
    EXPECT_TRUE(window->getImageTexture());
    EXPECT_TRUE(window->isImageBordered());
    // Inside the padding: 250 + 14, 182 + 30.
    EXPECT_EQ(child("accountLabel")->getPosition(), Point(264, 212));
    EXPECT_EQ(child("titleSparks")->getRect(), Rect(251, 183, 298, 17)) << "the title band inside the frame's outline";
    EXPECT_FALSE(window->isClipping()) << "the band lies outside the padding";
    EXPECT_EQ(child("loginButton")->getRect().right(), 250 + 300 - 1 - 14);
    EXPECT_EQ(child("quitButton")->getRect().right(), child("loginButton")->getRect().left() - 8);
}

TEST_F(LoginWindow, RendersTheGoldenPicture)
{
    frame();
    const std::string before = rectangles();
    EXPECT_EQ(child("accountLabel")->getTextAtlasRegion(), nullptr) << "the font texture is drawn by itself";
    // The second frame draws the textures from the atlas they were copied into after the
    // first: the glyph coordinates are rebuilt, nothing else changes and no event is raised.
    frame();
    EXPECT_NE(child("accountLabel")->getTextAtlasRegion(), nullptr) << "the font texture moved into the atlas";
    frame();
    EXPECT_EQ(rectangles(), before);
    poll();
    EXPECT_EQ(takeEvents(), "");

    const std::vector<uint8_t> picture = readBack();

    // The nine-slice frame: its dark outline at the corners, the title band, the body.
    const Rect r = window->getRect();
    EXPECT_TRUE(colorNear(pixel(picture, r.topLeft()), Color(0x0d, 0x11, 0x17)));
    EXPECT_TRUE(colorNear(pixel(picture, r.bottomRight()), Color(0x0d, 0x11, 0x17)));
    EXPECT_TRUE(colorNear(pixel(picture, Point(r.left() + 40, r.top() + 5)), Color(0x33, 0x41, 0x55)));
    EXPECT_TRUE(colorNear(pixel(picture, Point(r.left() + 40, r.top() + 150)), Color(0x27, 0x31, 0x42)));
    EXPECT_TRUE(colorNear(pixel(picture, Point(r.left() - 1, r.top())), Color(25, 25, 30))) << "nothing outside";

    // Glyphs where the layout puts them: text colour inside the label's text box, none beside it.
    const UIWidgetPtr label = child("accountLabel");
    int textPixels = 0;
    const Rect box = label->getRect();
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            textPixels += pixel(picture, Point(x, y)).r() > 0xb0;
    EXPECT_GT(textPixels, 20);
    for (int x = box.right() + 2; x < box.right() + 12; ++x)
        EXPECT_LT(pixel(picture, Point(x, box.top() + 6)).r(), 0x60) << x;

    expectGolden(picture, "ui-login");
}

// The login module's news page in its panel left of the window, as the module builds it: laid
// out by the HTML passes and drawn, against its own golden picture.
TEST_F(LoginWindow, DrawsTheNewsPageBesideTheWindow)
{
    for (const char* path : {"styles/html.wyui", "modules/login/news.html", "modules/login/news.css"})
        writeFile(std::string("/") + path, readSourceFile(std::string("data/") + path));
    ASSERT_TRUE(g_ui.importStyle("/styles/html.wyui"));
    const UIWidgetPtr panel = std::make_shared<UIWidget>();
    panel->setId("newsPanel");
    root->addChild(panel);
    panel->setRect(Rect(8, 8, 234, 200));
    const uint32_t id = g_html.load("login", "news.html", panel);
    ASSERT_NE(id, 0u);
    poll();
    frame();
    frame();
    const std::vector<uint8_t> picture = readBack();

    // The heading's glyphs in its colour inside its box, and nothing drawn right of the panel's
    // text column but the window.
    const HtmlNodePtr titleNode = g_html.getDocument(id)->root->querySelector("#newsTitle");
    ASSERT_TRUE(titleNode && titleNode->widget);
    const Rect title = titleNode->widget->getRect();
    EXPECT_EQ(title.left(), 8 + 6);
    int titlePixels = 0;
    for (int y = title.top(); y <= title.bottom(); ++y)
        for (int x = title.left(); x <= title.right(); ++x)
            titlePixels +=
                static_cast<bool>(colorNear(pixel(picture, Point(x, y)), Color(0xf1, 0xf5, 0xf9), 40)) ? 1 : 0;
    EXPECT_GT(titlePixels, 10);
    for (int y = 8; y < 208; y += 4)
        EXPECT_TRUE(colorNear(pixel(picture, Point(246, y)), Color(25, 25, 30))) << y;

    g_html.destroy(id);
    panel->destroy();
    expectGolden(picture, "ui-login-news");
}

// Each link of the news page, clicked as a user clicks it (pressed and released at its place,
// twice), shows its line in place of its text: the pixels there are those of the line drawn by a
// plain widget in the same font and colour.
TEST_F(LoginWindow, EachNewsLinkShowsItsLineWhenClicked)
{
    for (const char* path : {"styles/html.wyui", "modules/login/news.html", "modules/login/news.css"})
        writeFile(std::string("/") + path, readSourceFile(std::string("data/") + path));
    ASSERT_TRUE(g_ui.importStyle("/styles/html.wyui"));
    // The data directory's hooks, which make the page's "on..." attributes its handlers.
    g_lua.bindClassStaticFn<UIWidget>(
        "setText", [](const UIWidgetPtr& widget, const std::string& text) { widget->setText(text); });
    run("htmlErrors = {} g_logger = { error = function(text) table.insert(htmlErrors, text) end }");
    g_lua.runBuffer(readSourceFile("data/modules/corelib/html.lua"), "html.lua");
    const UIWidgetPtr panel = std::make_shared<UIWidget>();
    root->addChild(panel);
    panel->setRect(Rect(8, 8, 234, 200));
    const uint32_t id = g_html.load("login", "news.html", panel);
    ASSERT_NE(id, 0u);
    poll();
    const UIWidgetPtr reference = std::make_shared<UIWidget>();
    root->addChild(reference);
    reference->setFont("quillon-8x12");
    reference->setTextAlign(Fw::AlignTopLeft);

    struct Case
    {
        const char* link;
        const char* line;
    };
    for (const Case& c : {Case{"#newsMore", "No further news yet."}, Case{"#newsNotes", "No release notes yet."},
                          Case{"#newsForum", "No forum yet."}}) {
        const HtmlNodePtr node = g_html.getDocument(id)->root->querySelector(c.link);
        ASSERT_TRUE(node && node->widget) << c.link;
        const UIWidgetPtr link = node->widget;
        for (int click = 1; click <= 2; ++click) {
            const Point at = link->getRect().center();
            press(at);
            release(at);
            moveTo(Point(WIDTH - 10, HEIGHT - 10));
            poll(); // the page makes room for the line
            ASSERT_EQ(link->getChildCount(), 1u) << c.link;
            const UIWidgetPtr text = link->getChildren().front();
            EXPECT_EQ(text->getDrawText(), c.line) << c.link << " click " << click;

            reference->setColor(text->getColor());
            reference->setText(c.line);
            reference->setRect(Rect(Point(8, 560), reference->getTextSize()));
            frame();
            frame();
            const std::vector<uint8_t> picture = readBack();
            const Size box = reference->getTextSize();
            const Point shown = text->getRect().topLeft();
            int glyphPixels = 0;
            int differing = 0;
            for (int y = 0; y < box.height(); ++y)
                for (int x = 0; x < box.width(); ++x) {
                    const Color expected = pixel(picture, Point(8 + x, 560 + y));
                    glyphPixels += expected != Color(25, 25, 30) ? 1 : 0;
                    differing += pixel(picture, shown + Point(x, y)) != expected ? 1 : 0;
                }
            EXPECT_GT(glyphPixels, 50) << c.line;
            EXPECT_EQ(differing, 0) << c.link << " click " << click << ": the line at " << shown.x << "," << shown.y;
        }
    }
    EXPECT_EQ(eval<int>("#htmlErrors"), 0);
    g_html.destroy(id);
    panel->destroy();
}

// As a new user would: click the account field, type, Tab to the password, type again.
TEST_F(LoginWindow, FieldsTakeTypedTextAndTabMovesToTheHiddenPassword)
{
    const auto account = std::dynamic_pointer_cast<UITextEdit>(child("accountEdit"));
    const auto password = std::dynamic_pointer_cast<UITextEdit>(child("passwordEdit"));
    ASSERT_TRUE(account && password);
    EXPECT_TRUE(password->isTextHidden());
    const Point inAccount = account->getRect().center();
    press(inAccount);
    release(inAccount);
    ASSERT_TRUE(account->isFocused());
    const auto typeText = [](const std::string& text) {
        for (const char c : text) {
            InputEvent event;
            event.type = Fw::KeyTextInputEvent;
            event.keyText = std::string(1, c);
            g_ui.inputEvent(event);
        }
    };
    const auto pressKey = [](Fw::Key key, int32_t modifiers) {
        InputEvent event;
        event.type = Fw::KeyPressInputEvent;
        event.keyCode = key;
        event.keyboardModifiers = modifiers;
        g_ui.inputEvent(event);
    };
    typeText("alice");
    pressKey(Fw::KeyTab, Fw::KeyboardNoModifier);
    EXPECT_TRUE(password->isFocused());
    typeText("s3cret");
    EXPECT_EQ(account->getText(), "alice");
    EXPECT_EQ(password->getText(), "s3cret");
    EXPECT_EQ(password->getDisplayedText(), "******");
    pressKey(Fw::KeyA, Fw::KeyboardCtrlModifier);
    EXPECT_EQ(password->copy(), "") << "a hidden field gives nothing away";
    password->clearSelection();
    frame();
    frame(); // the second frame draws from the atlas
    EXPECT_EQ(password->getDrawText(), "******");
    const std::vector<uint8_t> picture = readBack();
    Image shot(Size(WIDTH, HEIGHT), 4, picture.data());
    const std::vector<uint8_t> png = shot.encodePNG();
    std::ofstream(std::string(QLN_BINARY_DIR) + "/ui-login-typed.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Light glyph pixels inside both fields: the account's letters and the password's asterisks.
    for (const auto& field : {account, password}) {
        int light = 0;
        const Rect area = field->getPaddingRect();
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.left() + 60; ++x)
                light += pixel(picture, Point(x, y)).r() > 0xb0;
        EXPECT_GT(light, 15) << field->getId();
    }
}

// The UI pool is built on another thread from widgets with images, icons and text while this
// (the main) thread uploads the textures and draws, as in the application's frame loop.
using LoginWindowThreaded = LoginWindow;

TEST_F(LoginWindowThreaded, BuildsOnAWorkerWhileTheMainThreadDraws)
{
    child("loginButton")->setIcon("/images/ui/panel.png");
    child("accountEdit")->setIcon("/images/ui/button.png");
    poll();
    ASSERT_TRUE(child("loginButton")->getIconTexture());

    std::atomic<int> built{0};
    std::atomic<bool> stop{false};
    std::thread builder([&] {
        while (!stop.load()) {
            // Each build reads every widget and texture; the caches it writes are its own.
            g_drawPool.repaint(DrawPoolType::FOREGROUND_UI);
            g_ui.render();
            built.fetch_add(1);
        }
    });
    for (int i = 0; i < 40 || built.load() < 10; ++i)
        draw();
    stop.store(true);
    builder.join();
    EXPECT_GE(built.load(), 10);

    frame();
    const std::vector<uint8_t> picture = readBack();
    const Rect r = window->getRect();
    EXPECT_TRUE(colorNear(pixel(picture, r.topLeft()), Color(0x0d, 0x11, 0x17)));
}

} // namespace
