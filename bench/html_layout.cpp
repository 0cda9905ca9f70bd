// Laying an HTML page out again after its width changed.
//  - A generated page of 2 000 elements (blocks, inline runs with text, a table and a flex row,
//    all in one root block of 100 % width) laid out by the HTML passes and the anchor layouts,
//    beside litehtml rendering the same document at the same widths with the same fixed-width
//    text metrics (every glyph 8 px wide, 12 px high).
//  - 2 000 inline-block siblings in one block beside 1 000: the passes' scans of earlier
//    siblings must stay linear.
// Each step lays its side out at 800 pixels and back at 600, everything anew each time: our
// page's panel is resized, and litehtml's client rectangle. Both sides of a pair thus do the
// same work; a pair whose sides went to different widths would have a ratio of its width's own,
// and the median would jump between the two. The two sides of a figure run in turn, pair by
// pair, after a few untimed pairs of warm-up, each timed step after an untimed one of its own
// side (the relayout on warm caches) or of the other (on the caches the other filled); each
// figure is the median of the pairs' ratios, and the median of that over repetitions, so that
// load that comes and goes on a shared machine meets both sides alike. Before and after the
// timed runs both engines must have put the blocks of automatic width at the new width, else
// the figure would measure a relayout that did nothing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <litehtml.h>
#include <unistd.h>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/wyml/wymldocument.h"
#include "graphics/bitmapfont.h"
#include "graphics/fontmanager.h"
#include "html/htmlmanager.h"
#include "html/htmlnode.h"
#include "script/luabinder.h"
#include "script/luavaluecasts.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

#include "ratio.h"

namespace {

constexpr int ELEMENTS = 2000;
constexpr int GLYPH_WIDTH = 8;
constexpr int GLYPH_HEIGHT = 12;

std::filesystem::path g_folder;

void write(const std::string& name, const std::string& text)
{
    std::ofstream(g_folder / name, std::ios::binary | std::ios::trunc) << text;
}

// The style sheet both engines read; litehtml takes the sizes as CSS does.
const char* const kSheet = "html { display: block; width: 100%; height: fit-content }\n"
                           ".root { display: block; width: 100%; height: fit-content }\n"
                           ".b { display: block; width: auto; height: fit-content }\n"
                           ".i { display: inline-block; width: fit-content; height: fit-content }\n"
                           "table { display: table; width: auto; height: auto }\n"
                           "tr { display: table-row; width: auto; height: auto }\n"
                           "td { display: table-cell; width: auto; height: fit-content }\n"
                           ".f { display: flex; width: auto; height: auto; flex-wrap: wrap; column-gap: 4 }\n"
                           ".fi { display: block; width: 60px; height: 12px; flex-grow: 1 }\n";

// Blocks holding runs of inline text, then a table and a flex row: ELEMENTS elements in all.
std::string generatedPage()
{
    std::string body;
    // The html element and the root block.
    int elements = 2;
    const int tableCells = 200;
    const int flexItems = 100;
    const int runs = (ELEMENTS - 1 - tableCells - tableCells / 4 - 2 - flexItems) / 5;
    for (int block = 0; block < runs; ++block) {
        body += "<div class=\"b\">";
        for (int run = 0; run < 4; ++run)
            body += fmt::format("<span class=\"i\">word{} </span>", block * 4 + run);
        body += "</div>";
        elements += 5;
    }
    body += "<table>";
    ++elements;
    for (int row = 0; row < tableCells / 4; ++row) {
        body += "<tr>";
        for (int cell = 0; cell < 4; ++cell)
            body += fmt::format("<td>c{}</td>", row * 4 + cell);
        body += "</tr>";
        elements += 5;
    }
    body += "</table><div class=\"f\">";
    ++elements;
    for (int item = 0; item < flexItems; ++item)
        body += "<div class=\"fi\"></div>";
    elements += flexItems;
    body += "</div>";
    while (elements < ELEMENTS) {
        body += "<div class=\"b\"></div>";
        ++elements;
    }
    return std::string("<style>") + kSheet + "</style><html><div class=\"root\">" + body + "</div></html>";
}

std::string siblingsPage(int count)
{
    std::string body = "<div class=\"b\" style=\"text-align: left\">";
    for (int i = 0; i < count; ++i)
        body += "<span class=\"i\" style=\"width: 40px; height: 12px\"></span>";
    body += "</div>";
    return std::string("<style>") + kSheet + "</style><html>" + body + "</html>";
}

void setUp()
{
    if (g_lua.isInitialized())
        return;
    g_logger.setLevel(Fw::LogError);
    g_folder = std::filesystem::temp_directory_path() / fmt::format("qln_bench_htmllayout_{}", ::getpid());
    std::filesystem::create_directories(g_folder / "modules" / "bench");
    g_resources.init(nullptr);
    g_resources.addSearchPath(g_folder.string(), true);
    g_lua.init();
    g_lua.registerClass<UIWidget>();
    g_lua.bindClassStaticFn<UIWidget>("create", [] { return std::make_shared<UIWidget>(); });
    g_ui.init();
    g_ui.getRootWidget()->setRect(Rect(0, 0, 800, 4000));
    for (const char* style :
         {"UIHTML < UIWidget", "div < UIHTML", "span < UIHTML", "table < UIHTML", "tr < UIHTML", "td < UIHTML"})
        g_ui.importStyleFromWYML(WYMLDocument::parse(style, "bench.wyui")->childAt(0));
    BitmapFontMetrics metrics;
    metrics.glyphSize = {GLYPH_WIDTH, GLYPH_HEIGHT};
    metrics.height = GLYPH_HEIGHT;
    metrics.spaceWidth = GLYPH_WIDTH;
    metrics.fixedGlyphWidth = GLYPH_WIDTH;
    auto font = std::make_shared<BitmapFont>("bench");
    const Size sheet(GLYPH_WIDTH * 16, GLYPH_HEIGHT * 16);
    font->setup(metrics, nullptr, sheet, sheet, nullptr);
    g_fonts.setDefaultWidgetFont(font);
    write("modules/bench/page.html", generatedPage());
    write("modules/bench/siblings1000.html", siblingsPage(1000));
    write("modules/bench/siblings2000.html", siblingsPage(2000));
}

// A page of g_html in a panel whose width the benchmark changes.
class HtmlPage
{
public:
    explicit HtmlPage(const std::string& file)
    {
        m_panel = std::make_shared<UIWidget>();
        g_ui.getRootWidget()->addChild(m_panel);
        m_panel->setRect(Rect(0, 0, 800, 4000));
        m_id = g_html.load("bench", file, m_panel);
        g_dispatcher.poll();
        if (!g_html.getRootWidget(m_id))
            std::abort();
    }
    ~HtmlPage()
    {
        g_html.destroy(m_id);
        m_panel->destroy();
        g_dispatcher.poll();
    }
    HtmlPage(const HtmlPage&) = delete;
    HtmlPage& operator=(const HtmlPage&) = delete;

    void relayout(int width)
    {
        m_panel->setRect(Rect(0, 0, width, 4000));
        g_dispatcher.poll();
    }

    // The width of the first element the selector finds, -1 when there is none.
    int widthOf(const std::string& selector) const
    {
        const HtmlDocument* document = g_html.getDocument(m_id);
        const HtmlNodePtr node = document ? document->root->querySelector(selector) : nullptr;
        return node && node->widget ? node->widget->getWidth() : -1;
    }

private:
    UIWidgetPtr m_panel;
    uint32_t m_id = 0;
};

// Stops the run when a block of automatic width did not follow its container to `width`.
void expectWidth(const char* engine, const char* what, int found, int width)
{
    if (found == width)
        return;
    std::fprintf(stderr, "%s: %s is %d px wide after a relayout to %d px\n", engine, what, found, width);
    std::exit(1);
}

void checkRelayout(HtmlPage& page, int width)
{
    page.relayout(width);
    for (const char* selector : {".root", ".b", ".f"})
        expectWidth("quillon", selector, page.widthOf(selector), width);
}

// What litehtml needs of a browser's own sheet for this page.
const char* const kMasterSheet = "html, div { display: block } span { display: inline } table { display: table } "
                                 "tr { display: table-row } td { display: table-cell } style { display: none }";

// litehtml with fixed-width text: every byte one glyph.
class FixedMetricsContainer final : public litehtml::document_container
{
public:
    litehtml::uint_ptr create_font(const litehtml::tchar_t*, int, int, litehtml::font_style, unsigned int,
                                   litehtml::font_metrics* fm) override
    {
        if (fm) {
            fm->ascent = GLYPH_HEIGHT - 2;
            fm->descent = 2;
            fm->height = GLYPH_HEIGHT;
            fm->x_height = GLYPH_HEIGHT / 2;
            fm->draw_spaces = true;
        }
        return 1;
    }
    void delete_font(litehtml::uint_ptr) override { }
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr) override
    {
        return static_cast<int>(std::strlen(text)) * GLYPH_WIDTH;
    }
    void draw_text(litehtml::uint_ptr, const litehtml::tchar_t*, litehtml::uint_ptr, litehtml::web_color,
                   const litehtml::position&) override
    { }
    int pt_to_px(int pt) const override { return pt; }
    int get_default_font_size() const override { return GLYPH_HEIGHT; }
    const litehtml::tchar_t* get_default_font_name() const override { return "fixed"; }
    void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker&) override { }
    void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override { }
    void get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*, litehtml::size& sz) override
    {
        sz.width = sz.height = 0;
    }
    void draw_background(litehtml::uint_ptr, const litehtml::background_paint&) override { }
    void draw_borders(litehtml::uint_ptr, const litehtml::borders&, const litehtml::position&, bool) override { }
    void set_caption(const litehtml::tchar_t*) override { }
    void set_base_url(const litehtml::tchar_t*) override { }
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override { }
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override { }
    void set_cursor(const litehtml::tchar_t*) override { }
    void transform_text(litehtml::tstring&, litehtml::text_transform) override { }
    void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override { }
    void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override { }
    void del_clip() override { }
    // The width the root's 100 % resolves against: the width the document is rendered at.
    int width = 800;

    void get_client_rect(litehtml::position& client) const override
    {
        client.x = client.y = 0;
        client.width = width;
        client.height = 4000;
    }
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>&) override
    {
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override
    {
        media.type = litehtml::media_type_screen;
        media.width = media.device_width = width;
        media.height = media.device_height = 4000;
        media.color = 8;
        media.monochrome = 0;
        media.color_index = 256;
        media.resolution = 96;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override
    {
        language = "en";
        culture.clear();
    }
};

// litehtml's document of the generated page, rendered at alternating widths.
class LitehtmlPage
{
public:
    LitehtmlPage()
    {
        m_context.load_master_stylesheet(kMasterSheet);
        m_document = litehtml::document::createFromUTF8(generatedPage().c_str(), &m_container, &m_context);
    }
    int render(int width)
    {
        m_container.width = width;
        return m_document->render(width);
    }
    void checkRender(int width)
    {
        render(width);
        // This litehtml knows no flex containers: the root and the blocks.
        for (const char* selector : {".root", ".b"}) {
            const litehtml::element::ptr element = m_document->root()->select_one(selector);
            expectWidth("litehtml", selector, element ? element->get_placement().width : -1, width);
        }
    }

private:
    FixedMetricsContainer m_container;
    litehtml::context m_context;
    litehtml::document::ptr m_document;
};

// A side's step: a layout at the other one of the two widths and one back at the first, so that
// both sides of a pair do the same work whatever each width costs. Returns the layouts made.
template<typename Layout> int roundTrip(Layout&& layout)
{
    layout(800);
    layout(600);
    return 2;
}

// Untimed pairs before each measurement, and the pairs it takes at least.
constexpr int WARM_UP_PAIRS = 3;
#ifdef NDEBUG
constexpr int64_t PAIRS = 21;
#else
constexpr int64_t PAIRS = 1;
#endif

// What a timed step follows: an untimed step of its own side, so that the caches hold its own
// data as in a program that lays out only its page; or one of the other side, so that each side
// starts on caches the other filled. Run simply in turn, a pair's first step followed its own
// side and its second the other, and the pairs' ratios fell in two groups far apart (the page's
// relayout takes half as long again on the other side's caches, litehtml a tenth): their
// median jumped between them from run to run.
enum class Caches
{
    Own,
    Other
};

template<typename Ours, typename Reference>
void measure(benchmark::State& state, Caches caches, Ours&& ours, Reference&& reference)
{
    for (int i = 0; i < WARM_UP_PAIRS; ++i) {
        ours();
        reference();
    }
    runInTurnAtLeast(
        state, PAIRS,
        [&](bool oursNext) {
            if (oursNext == (caches == Caches::Own))
                ours();
            else
                reference();
        },
        ours, reference);
}

// The page's relayout in turn with litehtml rendering the same document.
void relayoutAgainstLitehtml(benchmark::State& state, Caches caches)
{
    setUp();
    HtmlPage page("page.html");
    LitehtmlPage reference;
    checkRelayout(page, 600);
    reference.checkRender(600);
    measure(
        state, caches, [&] { return roundTrip([&](int width) { page.relayout(width); }); },
        [&] { return roundTrip([&](int width) { benchmark::DoNotOptimize(reference.render(width)); }); });
    checkRelayout(page, 800);
    reference.checkRender(800);
}

void BM_HtmlRelayout(benchmark::State& state) { relayoutAgainstLitehtml(state, Caches::Own); }

void BM_HtmlRelayoutAfterOther(benchmark::State& state) { relayoutAgainstLitehtml(state, Caches::Other); }

// The relayout of 2 000 siblings in turn with that of 1 000, each after the other: on its own
// caches the page of 1 000 fits them better, and the figure would measure that, not the scans.
void BM_HtmlRelayoutSiblings(benchmark::State& state)
{
    setUp();
    HtmlPage twoThousand("siblings2000.html");
    HtmlPage thousand("siblings1000.html");
    twoThousand.relayout(600);
    thousand.relayout(600);
    measure(
        state, Caches::Other, [&] { return roundTrip([&](int width) { twoThousand.relayout(width); }); },
        [&] { return roundTrip([&](int width) { thousand.relayout(width); }); });
}

} // namespace

BENCHMARK(BM_HtmlRelayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlRelayoutAfterOther)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlRelayoutSiblings)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    initializeInterleaved(argc, argv, 5);
    InTurnReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.print("BM_HtmlRelayout", fmt::format("relaying out a page of {} elements", ELEMENTS),
                   "litehtml rendering it", InTurnReporter::Reads::Time, 1.5, "relayout");
    reporter.print("BM_HtmlRelayoutAfterOther", "the same, each side after a step of the other (cold caches)",
                   "litehtml after ours", InTurnReporter::Reads::Time, 1.5, "relayout");
    reporter.print("BM_HtmlRelayoutSiblings", "relaying out 2000 inline siblings", "1000 siblings",
                   InTurnReporter::Reads::Time, 2.5, "relayout");
    benchmark::Shutdown();
    g_fonts.setDefaultWidgetFont(nullptr);
    g_html.terminate();
    g_ui.terminate();
    g_lua.terminate();
    std::filesystem::remove_all(g_folder);
    return 0;
}
