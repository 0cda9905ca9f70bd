// Parses arbitrary text as a style sheet and runs each base selector through the selector
// engine, as the cascade does.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "html/css.h"
#include "html/htmlnode.h"
#include "html/htmlparser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Parsed once and kept for every input: ids, classes, a bare attribute, a link and nesting
    // give most selectors something to match.
    static const HtmlNodePtr root = parseHtml(
        "<html><body><div id=a class='x y'><p class=x>t</p><input disabled><a href=/h>l</a></div></body></html>");
    const css::StyleSheet sheet = css::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& rule : sheet.rules) {
        // Each rule needs at least one selector and exactly one state list per selector, paired by
        // index.
        if (rule.selectors.empty() || rule.selectors.size() != rule.states.size())
            std::abort();
        for (const auto& selector : rule.selectors) {
            if (selector.empty())
                std::abort();
            // The matches are discarded; only the query itself is exercised.
            root->querySelectorAll(selector);
        }
        for (const auto& states : rule.states) {
            for (const auto& state : states) {
                // A state split off a selector must be one the engine treats as a state
                // pseudo-class.
                if (!css::isStatePseudoClass(state.name))
                    std::abort();
            }
        }
    }
    return 0;
}
