// HTML parse speed on a generated 5 MB page of UI markup beside Gumbo, and selector matching
// on a generated 10 000-element page beside Modest's finder on its own parse of the same text.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "html/htmlnode.h"
#include "html/htmlparser.h"
#include "modestdocument.h"
#include "ratio.h"

namespace {

constexpr size_t ParseSize = 5 * 1024 * 1024;
constexpr int SelectorElements = 10000;

// Windows of panels with labelled inputs, buttons and item lists, each element with an id or
// classes and attributes, texts with character references. The markup is well formed and
// complete (html, head and body written out), so an HTML5 parser builds the same elements.
// Writes windows until the page holds `elements` elements, or reaches `bytes` bytes.
std::string generatePage(size_t bytes, int elements)
{
    static const char* words[] = {"Confirm", "order", "gold",  "backpack", "sword", "shield",
                                  "market",  "trade", "offer", "amount",   "price", "total"};
    std::mt19937 rng(7);
    int count = 2; // html and body
    std::string out = "<html><head><title>Trade</title></head><body>";
    ++count; // head
    ++count; // title
    const auto text = [&](int n) {
        std::string t;
        for (int i = 0; i < n; ++i)
            t += std::string(i ? " " : "") + words[rng() % 12];
        if (rng() % 4 == 0)
            t += " &amp; more &lt;3 &#x263A;";
        return t;
    };
    for (int w = 0; elements > 0 ? count < elements : out.size() < bytes; ++w) {
        const std::string n = std::to_string(w);
        out += "<div id=\"window" + n + "\" class=\"window" + (w % 3 == 0 ? " modal" : "") + "\" data-kind=\"trade\">";
        out += "<div class=\"title\"><span class=\"text\">" + text(3) + "</span>";
        out += "<button class=\"button close\" title=\"Close\">x</button></div>";
        out += "<div class=\"panel content\">";
        out += "<label for=\"amount" + n + "\">" + text(1) + "</label>";
        out += "<input id=\"amount" + n + "\" type=\"text\" name=\"amount\" value=\"" + std::to_string(rng() % 100) +
               "\">";
        out += "<ul class=\"list items\">";
        const int items = 4 + static_cast<int>(rng() % 5);
        for (int i = 0; i < items; ++i) {
            out += "<li class=\"item" + std::string(i % 2 ? " odd" : "") + "\" data-id=\"" +
                   std::to_string(rng() % 5000) + "\">";
            out += "<img src=\"/images/item" + std::to_string(i) + ".png\" alt=\"\">";
            out += "<span class=\"name\">" + text(2) + "</span> <span class=\"price\">" + std::to_string(rng() % 999) +
                   "</span></li>";
            count += 4;
        }
        out += "</ul>";
        out += "<a href=\"/help/" + n + ".html\" class=\"link\">" + text(2) + "</a></div>";
        out += "<div class=\"footer\"><button class=\"button primary\" disabled>OK</button>";
        out += "<button class=\"button\">" + text(1) + "</button></div></div>\n";
        count += 15;
    }
    out += "</body></html>";
    return out;
}

const std::string& parsePage()
{
    static const std::string page = generatePage(ParseSize, 0);
    return page;
}

const std::string& selectorPage()
{
    static const std::string page = generatePage(0, SelectorElements);
    return page;
}

// Selectors of the kind style sheets use.
const std::vector<std::string> Selectors = {
    "button",
    ".button",
    "#window42",
    "#amount100",
    "div.window",
    ".window.modal",
    "div.title > span.text",
    ".panel ul li",
    "ul.items > li.odd",
    "li:nth-child(odd)",
    "li:nth-child(2n+3)",
    "li:first-child",
    "li:last-child",
    "input[type=text]",
    "input[type=\"text\"][name=amount]",
    "a[href^=\"/help\"]",
    "a[href$=\".html\"]",
    "img[src*=item3]",
    "[data-kind]",
    "label + input",
    ".title ~ .panel",
    "button.primary",
    "button:disabled",
    ".footer button:not(.primary)",
    ".window .panel .list .item .name",
    "div > div > ul > li > span.price",
    "span.name",
    ".modal .footer .button",
    "li.item span",
    "body > div.window > .title .close",
};

void BM_HtmlParse(benchmark::State& state)
{
    const std::string& page = parsePage();
    // Freeing the tree is left out of the timing on both sides: this measures parsing.
    for (auto _ : state) {
        HtmlNodePtr root = parseHtml(page);
        benchmark::DoNotOptimize(root);
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_HtmlParse)->Unit(benchmark::kMillisecond);

void BM_GumboParse(benchmark::State& state)
{
    const std::string& page = parsePage();
    for (auto _ : state) {
        GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
        benchmark::DoNotOptimize(output);
        state.PauseTiming();
        gumbo_destroy_output(&kGumboDefaultOptions, output);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_GumboParse)->Unit(benchmark::kMillisecond);

void BM_QuerySelectorAll(benchmark::State& state)
{
    const HtmlNodePtr root = parseHtml(selectorPage());
    for (const auto& selector : Selectors)
        root->querySelectorAll(selector); // parsed and cached outside the timed loop
    for (auto _ : state) {
        for (const auto& selector : Selectors) {
            HtmlNodeList found = root->querySelectorAll(selector);
            benchmark::DoNotOptimize(found);
        }
    }
}
BENCHMARK(BM_QuerySelectorAll)->Unit(benchmark::kMillisecond);

// Modest: its own parse of the page, the selectors parsed once by its CSS parser.
struct ModestPage
{
    ModestPage() : document(selectorPage())
    {
        for (const auto& selector : Selectors)
            lists.push_back(document.parseSelector(selector));
    }

    ModestDocument document;
    std::vector<mycss_selectors_list_t*> lists;
};

void BM_ModestFind(benchmark::State& state)
{
    ModestPage modest;
    for (auto _ : state) {
        for (auto* list : modest.lists)
            benchmark::DoNotOptimize(modest.document.count(list));
    }
}
BENCHMARK(BM_ModestFind)->Unit(benchmark::kMillisecond);

// Keeps the real time per iteration beside the throughput the ratio reporter keeps.
class TimeReporter : public RatioReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        RatioReporter::ReportRuns(runs);
        for (const auto& run : runs)
            m_seconds[run.benchmark_name()] = run.GetAdjustedRealTime() / 1e3; // the unit is milliseconds
    }
    double seconds(const std::string& name) const
    {
        const auto it = m_seconds.find(name);
        return it == m_seconds.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> m_seconds;
};

size_t countElements(const GumboNode* node)
{
    size_t count = 0;
    std::vector<const GumboNode*> stack{node};
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        if (n->type != GUMBO_NODE_ELEMENT)
            continue;
        ++count;
        for (unsigned i = 0; i < n->v.element.children.length; ++i)
            stack.push_back(static_cast<const GumboNode*>(n->v.element.children.data[i]));
    }
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    // Several interleaved repetitions, compared by their medians: the two sides of each ratio
    // then see the same machine load.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=7";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions.data(), interleave.data(), aggregates.data()});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    // Both parsers must see the same elements, and both engines must find the same ones, before
    // their speeds are compared.
    const HtmlNodePtr parsed = parseHtml(parsePage());
    const size_t ours = parsed->querySelectorAll("*").size();
    GumboOutput* gumbo = gumbo_parse_with_options(&kGumboDefaultOptions, parsePage().data(), parsePage().size());
    const size_t theirs = countElements(gumbo->root);
    gumbo_destroy_output(&kGumboDefaultOptions, gumbo);
    if (ours != theirs) {
        std::fprintf(stderr, "parsers disagree: %zu elements here, %zu in Gumbo\n", ours, theirs);
        return 1;
    }
    {
        const HtmlNodePtr root = parseHtml(selectorPage());
        ModestPage modest;
        for (size_t i = 0; i < Selectors.size(); ++i) {
            const size_t found = root->querySelectorAll(Selectors[i]).size();
            const auto nodes =
                modest.lists[i] ? modest.document.find(modest.lists[i]) : std::vector<myhtml_tree_node_t*>();
            const size_t theirs = std::set<myhtml_tree_node_t*>(nodes.begin(), nodes.end()).size();
            if (found != theirs || found == 0) {
                std::fprintf(stderr, "'%s': %zu elements here, %zu in Modest\n", Selectors[i].c_str(), found, theirs);
                return 1;
            }
        }
    }
    TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double parse = reporter.bytesPerSecond("BM_HtmlParse_median");
    const double gumboRate = reporter.bytesPerSecond("BM_GumboParse_median");
    if (parse > 0 && gumboRate > 0)
        std::printf("HTML parse %.1f MB/s, Gumbo %.1f MB/s: %.2fx Gumbo (goal >= 2x)\n", parse / 1e6, gumboRate / 1e6,
                    parse / gumboRate);
    const double query = reporter.seconds("BM_QuerySelectorAll_median");
    const double modestTime = reporter.seconds("BM_ModestFind_median");
    if (query > 0 && modestTime > 0)
        std::printf("%zu selectors on %d elements: %.3f ms, Modest %.3f ms: %.2fx Modest's time (goal <= 1.0x)\n",
                    Selectors.size(), SelectorElements, query * 1e3, modestTime * 1e3, query / modestTime);
    return 0;
}
