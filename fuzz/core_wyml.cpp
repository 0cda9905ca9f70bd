// Parses arbitrary text as WYML; whatever parses must emit text that parses again, and every
// typed read either converts or throws the WYML error.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/wyml/wymldocument.h"

namespace {

void readValues(const WYMLNodePtr& node, int depth)
{
    if (depth > 64)
        return;
    try {
        node->value<int>();
    } catch (const WYMLException&) { }
    try {
        node->value<double>();
    } catch (const WYMLException&) { }
    try {
        node->value<bool>();
    } catch (const WYMLException&) { }
    try {
        node->value<Rect>();
    } catch (const WYMLException&) { }
    try {
        node->value<Color>();
    } catch (const WYMLException&) { }
    try {
        node->value<unsigned short>();
    } catch (const WYMLException&) { }
    node->value<std::string>();
    for (const auto& child : node->allChildren())
        readValues(child, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    WYMLDocumentPtr doc;
    try {
        doc = WYMLDocument::parse(text, "fuzz");
    } catch (const WYMLException&) {
        return 0;
    }
    readValues(doc, 0);
    const std::string emitted = doc->emit();
    WYMLDocumentPtr again;
    try {
        again = WYMLDocument::parse(std::string_view(emitted), "fuzz");
    } catch (const WYMLException&) {
        std::abort(); // the writer produced text the reader refuses
    }

    // Merging the tree into a copy of itself exercises the merge rules on arbitrary shapes.
    const auto copy = doc->clone();
    copy->merge(again);
    copy->emit();
    return 0;
}
