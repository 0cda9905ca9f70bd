#pragma once

#include <iosfwd>

#include "core/wyml/wymlnode.h"

// The root of a WYML tree: its children are the top-level nodes of the text.
class WYMLDocument : public WYMLNode
{
public:
    static WYMLDocumentPtr create();
    // Reads the whole stream; sourceName is quoted with line numbers in errors.
    static WYMLDocumentPtr parse(std::istream& in, const std::string& sourceName);
    static WYMLDocumentPtr parse(std::string_view text, const std::string& sourceName);
    // Resolves and reads the file through the resource manager (decrypting data files).
    static WYMLDocumentPtr parseFile(const std::string& fileName);

    std::string emit() override;
    // Writes the text into the write directory; false (and an error logged) when it cannot.
    bool save(const std::string& fileName);

protected:
    WYMLDocument() = default;
};
