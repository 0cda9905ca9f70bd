/*
 * Builds documents from text, streams or resource files by handing the whole text to WYMLReader,
 * and writes them back through WYMLWriter; every path gives the document its source name first, so
 * errors can quote it.
 */
#include "core/wyml/wymldocument.h"

#include <istream>
#include <sstream>

#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/wyml/wymlreader.h"
#include "core/wyml/wymlwriter.h"

WYMLDocumentPtr WYMLDocument::create()
{
    struct Document : WYMLDocument
    { };
    return std::make_shared<Document>();
}

WYMLDocumentPtr WYMLDocument::parse(std::string_view text, const std::string& sourceName)
{
    WYMLDocumentPtr document = create();
    document->setSource(sourceName);
    WYMLReader(document, text).read();
    return document;
}

WYMLDocumentPtr WYMLDocument::parse(std::istream& in, const std::string& sourceName)
{
    if (!in.good()) {
        WYMLDocumentPtr document = create();
        document->setSource(sourceName);
        throw WYMLException(document, "cannot read from input stream");
    }
    // The reader works on the whole text; a stream that fails before its end is an error,
    // never a partial document.
    std::string text;
    char chunk[65536];
    // The last short read fails but still leaves gcount() bytes: a 100000-byte stream gives 65536,
    // then 34464, then a read of 0 that ends the loop.
    while (in.read(chunk, sizeof(chunk)) || in.gcount() > 0)
        text.append(chunk, static_cast<size_t>(in.gcount()));
    if (in.bad() || !in.eof()) {
        WYMLDocumentPtr document = create();
        document->setSource(sourceName);
        throw WYMLException(document, "input stream failed while reading");
    }
    return parse(std::string_view(text), sourceName);
}

WYMLDocumentPtr WYMLDocument::parseFile(const std::string& fileName)
{
    const std::string path = g_resources.resolvePath(fileName);
    std::stringstream in;
    g_resources.readFileStream(path, in);
    // A stream already at its end would fail the good() check in parse(istream); it is read as an
    // empty document instead.
    if (in.eof())
        return parse(std::string_view(), path);
    return parse(in, path);
}

std::string WYMLDocument::emit()
{
    std::string out;
    WYMLWriter::emitNode(*this, -1, out);
    out += '\n';
    return out;
}

bool WYMLDocument::save(const std::string& fileName)
{
    const std::string text = emit();
    // The source name changes before the write, whether or not the write succeeds.
    setSource(fileName);
    return g_resources.writeFileContents(fileName, text);
}
