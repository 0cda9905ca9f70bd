// WYML parse speed on a generated UI/style document, in turn with yaml-cpp parsing the same
// content written as YAML; and a document whose top-level tags all come twice (the second block
// overriding the first, as an overriding style file does) in turn with one of as many distinct
// tags.
#include <benchmark/benchmark.h>
#include <yaml-cpp/yaml.h>

#include <cstdio>
#include <random>
#include <string>

#include "core/wyml/wymldocument.h"
#include "ratio.h"

namespace {

constexpr size_t TargetSize = 5 * 1024 * 1024;

// Styles with widget children, state blocks, script blocks and inline lists, like the UI files.
// The YAML form differs only where YAML needs it: keys without a value get a colon and values
// or keys that YAML reads as comments or reserved indicators are quoted.
// Writes styles until the WYML text reaches TargetSize, or exactly `styles` styles when given.
std::string generate(bool yaml, int& styles)
{
    static const char* bases[] = {"UIWidget", "UIButton", "UILabel", "UIWindow", "UIScrollArea", "UITextEdit"};
    static const char* fonts[] = {"verdana-11px-antialised", "terminus-14px-bold", "sans-bold-16px"};
    std::mt19937 rng(42);
    std::string out;
    out.reserve(TargetSize + 4096);
    auto color = [&] {
        char text[16];
        std::snprintf(text, sizeof(text), "#%06x", static_cast<unsigned>(rng() & 0xFFFFFF));
        return yaml ? "'" + std::string(text) + "'" : std::string(text);
    };
    const std::string keyEnd = yaml ? ":" : "";
    const bool counted = styles > 0;
    int i = 0;
    for (; counted ? i < styles : out.size() < TargetSize; ++i) {
        const std::string n = std::to_string(i);
        if (i % 50 == 0)
            out += "# section " + n + "\n";
        out += "Style" + n + " < " + bases[rng() % 6] + keyEnd + "\n";
        out += "  id: widget" + n + "\n";
        out += "  size: " + std::to_string(20 + rng() % 300) + " " + std::to_string(10 + rng() % 60) + "\n";
        out += "  anchors.top: parent.top\n";
        out += "  anchors.left: prev.right\n";
        out += "  margin-top: " + std::to_string(rng() % 20) + "\n";
        out += "  text: Confirm order number " + n + " now\n";
        out += "  font: " + std::string(fonts[rng() % 3]) + "\n";
        out += "  color: " + color() + "\n";
        out += "  image-source: /images/ui/button_" + n + "\n";
        out += "  image-clip: 0 0 80 24\n";
        out += "  image-border: 5\n";
        out += "  opacity: 0.85\n";
        out += "  visible: true\n";
        out += "  tags: [first, second, third]\n";
        out += "  $hover !disabled:\n";
        out += "    color: " + color() + "\n";
        out += "    image-clip: 0 24 80 24\n";
        out += "  $pressed:\n";
        out += "    image-clip: 0 48 80 24\n";
        out += std::string(yaml ? "  '@onClick'" : "  @onClick") + ": |\n";
        out += "    local count = " + n + "\n";
        out += "    modules.game_interface.doSomething(self, count)\n";
        out += "  Label" + keyEnd + "\n";
        out += "    id: label" + n + "\n";
        out += "    text: Some label text\n";
        out += "    anchors.fill: parent\n";
        out += "  Panel" + keyEnd + "\n";
        out += "    id: panel" + n + "\n";
        out += "    layout: verticalBox\n";
        out += "    padding: 4\n";
    }
    styles = i;
    return out;
}

int g_styles = 0;

const std::string& wymlText()
{
    static const std::string text = generate(false, g_styles);
    return text;
}

// The same styles as the WYML text.
const std::string& yamlText()
{
    wymlText();
    static const std::string text = generate(true, g_styles);
    return text;
}

// Per byte of each side's own text.
void BM_WymlParse(benchmark::State& state)
{
    const std::string& wyml = wymlText();
    const std::string& yaml = yamlText();
    measureInTurn(
        state,
        [&] {
            auto doc = WYMLDocument::parse(std::string_view(wyml), "bench.otui");
            benchmark::DoNotOptimize(doc);
            return wyml.size();
        },
        [&] {
            YAML::Node doc = YAML::Load(yaml);
            benchmark::DoNotOptimize(doc);
            return yaml.size();
        });
}
BENCHMARK(BM_WymlParse)->Unit(benchmark::kMillisecond);

constexpr int TopLevelTags = 20000;

// `rounds` blocks of TopLevelTags unique top-level tags; with `repeated` every block names the
// same tags, else each its own.
std::string topLevelTags(int rounds, bool repeated)
{
    std::string out;
    for (int round = 0; round < rounds; ++round)
        for (int i = 0; i < TopLevelTags; ++i)
            out += "key" + std::to_string(repeated ? i : round * TopLevelTags + i) + ": value" + std::to_string(round) +
                   "\n";
    return out;
}

size_t parseTopLevel(const std::string& text)
{
    auto doc = WYMLDocument::parse(std::string_view(text), "tags.wyml");
    benchmark::DoNotOptimize(doc);
    return text.size();
}

void BM_WymlRepeatedTopLevelTags(benchmark::State& state)
{
    static const std::string repeated = topLevelTags(2, true);
    static const std::string distinct = topLevelTags(2, false);
    measureInTurn(
        state, [] { return parseTopLevel(repeated); }, [] { return parseTopLevel(distinct); });
}
BENCHMARK(BM_WymlRepeatedTopLevelTags)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Both texts must describe the same tree size before their speeds are compared.
    const auto doc = WYMLDocument::parse(std::string_view(wymlText()), "bench.otui");
    const YAML::Node yamlDoc = YAML::Load(yamlText());
    if (doc->childCount() != yamlDoc.size()) {
        std::fprintf(stderr, "generated documents differ: %zu WYML nodes, %zu YAML nodes\n", doc->childCount(),
                     yamlDoc.size());
        return 1;
    }
    InTurnReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    using Reads = InTurnReporter::Reads;
    reporter.print("BM_WymlParse", "WYML parse", "yaml-cpp's YAML::Load of the same content as YAML", Reads::Speed, 10,
                   "byte");
    reporter.print("BM_WymlRepeatedTopLevelTags", std::to_string(TopLevelTags) + " top-level tags twice",
                   std::to_string(2 * TopLevelTags) + " distinct ones (a repeat costs no more than a new tag)",
                   Reads::Speed, 0.8, "byte");
    return 0;
}
