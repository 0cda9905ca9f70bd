/*
 * Keeps one settings file in memory as a WYML document and maps key-based reads and writes onto
 * the document's top-level children. loadFile records the file name before reading, so a later
 * save writes to the same name even when the file was missing or did not parse. A parse failure
 * leaves the previous document in place and sets m_fileUnreadable; the next save then copies the
 * old file aside before writing over it. setList and setNode remove the key before adding, and
 * every accessor does nothing or returns an empty result once unload has dropped the document.
 */
#include "core/config.h"

#include "core/logger.h"
#include "core/resourcemanager.h"

namespace {

// The starting document, so setters work on a config that never loaded a file.
WYMLDocumentPtr newDocument()
{
    WYMLDocumentPtr doc = WYMLDocument::create();
    doc->setTag("doc");
    return doc;
}

} // namespace

Config::Config() : m_document(newDocument()) { }

Config::~Config() = default;

Config::LoadResult Config::loadFile(const std::string& file)
{
    // The name is stored and the flag cleared before any check, so a Missing result still leaves a
    // name that save can create, and an earlier unreadable file's flag is forgotten.
    m_fileName = file;
    m_fileUnreadable = false;
    if (!g_resources.fileExists(file))
        return LoadResult::Missing;
    try {
        // m_document is replaced only when parsing succeeds; on an exception the previous document
        // stays as it was.
        m_document = WYMLDocument::parseFile(file);
        return LoadResult::Loaded;
    } catch (const std::exception& e) {
        g_logger.error("Unable to parse configuration file '{}': {}", file, e.what());
        m_fileUnreadable = true;
        return LoadResult::Unreadable;
    }
}

bool Config::unload()
{
    // After a successful unload every getter returns an empty result and every setter does
    // nothing, until a new document is loaded.
    if (m_fileName.empty() || !m_document)
        return false;
    m_document.reset();
    m_fileName.clear();
    return true;
}

bool Config::save()
{
    if (m_fileName.empty() || !m_document)
        return false;
    // Any failure to copy returns false with the flag still set and the original untouched, so the
    // next save tries the copy again; the flag is cleared only after the copy was written.
    if (m_fileUnreadable) {
        // Keep the user's unreadable file under another name rather than losing it.
        const std::string keptName = m_fileName + ".unreadable";
        try {
            if (!g_resources.writeFileContents(keptName, g_resources.readFileContents(m_fileName)))
                return false;
        } catch (const std::exception& e) {
            g_logger.error("Unable to keep unreadable configuration file '{}': {}", m_fileName, e.what());
            return false;
        }
        g_logger.warning("Unreadable configuration file '{}' kept as '{}'", m_fileName, keptName);
        m_fileUnreadable = false;
    }
    return m_document->save(m_fileName);
}

void Config::clear()
{
    if (!m_document)
        return;
    // Removes the last child each round until none remain; the file name is kept, so a following
    // save writes an empty document.
    while (m_document->childCount() > 0)
        m_document->removeChild(m_document->allChildren().back());
}

void Config::setValue(const std::string& key, const std::string& value)
{
    if (value.empty()) {
        remove(key);
        return;
    }
    if (m_document)
        m_document->storeChild(key, value);
}

void Config::setList(const std::string& key, const std::vector<std::string>& list)
{
    // Removing first makes the new list replace the old node instead of merging with it; an empty
    // list leaves the key absent.
    remove(key);
    if (list.empty() || !m_document)
        return;
    const WYMLNodePtr node = WYMLNode::create(key, true);
    for (const std::string& item : list)
        node->appendItem(item);
    m_document->addChild(node);
}

std::string Config::getValue(const std::string& key)
{
    const WYMLNodePtr node = getNode(key);
    return node ? node->value<std::string>() : std::string();
}

std::vector<std::string> Config::getList(const std::string& key)
{
    std::vector<std::string> list;
    if (const WYMLNodePtr node = getNode(key))
        for (const WYMLNodePtr& child : node->children())
            list.push_back(child->value<std::string>());
    return list;
}

bool Config::exists(const std::string& key) { return getNode(key) != nullptr; }

void Config::remove(const std::string& key)
{
    // getNode returns a node only when m_document is set, so the removal here always has a
    // document.
    if (const WYMLNodePtr node = getNode(key))
        m_document->removeChild(node);
}

void Config::setNode(const std::string& key, const WYMLNodePtr& node)
{
    // Removing before merging turns the merge into a replacement.
    remove(key);
    mergeNode(key, node);
}

void Config::mergeNode(const std::string& key, const WYMLNodePtr& node)
{
    if (!node || !m_document)
        return;
    // The clone keeps the caller's node unchanged and out of the document; its tag is renamed to
    // the key.
    const WYMLNodePtr clone = node->clone();
    clone->setTag(key);
    clone->setUnique(true);
    m_document->addChild(clone);
}

WYMLNodePtr Config::getNode(const std::string& key) { return m_document ? m_document->get(key) : nullptr; }

int Config::getNodeSize(const std::string& key)
{
    const WYMLNodePtr node = getNode(key);
    return node ? static_cast<int>(node->childCount()) : 0;
}

WYMLNodePtr Config::getOrCreateNode(const std::string& key, const WYMLNodePtr& defaultNode)
{
    // Example: with no "window" key, getOrCreateNode("window", def) adds a clone of def tagged
    // "window", saves when there is a file name, and returns def. Changes to def then do not reach
    // the document, while a second call returns the stored clone.
    if (WYMLNodePtr node = getNode(key))
        return node;
    if (!defaultNode)
        return nullptr;
    remove(key);
    mergeNode(key, defaultNode);
    if (!m_fileName.empty())
        save();
    return defaultNode;
}
