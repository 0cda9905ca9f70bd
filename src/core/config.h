#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/wyml/wymldocument.h"
#include "script/luaobject.h"

class Config;
using ConfigPtr = std::shared_ptr<Config>;

// One settings file held in memory as a WYML document whose top-level children are the
// settings: a key node with a value, a list of items or a subtree. Settings written here are
// unique nodes, so writing a key again replaces (or merges with) the earlier node in place.
class Config : public LuaObject
{
public:
    enum class LoadResult
    {
        Loaded,
        Missing,
        Unreadable
    };

    Config();
    ~Config() override;

    // Keeps the file name whatever happens; the document changes only when the file parsed.
    bool load(const std::string& file) { return loadFile(file) == LoadResult::Loaded; }
    LoadResult loadFile(const std::string& file);
    // Drops the document without saving; the config then has none.
    bool unload();
    // Writes the document into the write directory under the file name.
    bool save();

    void clear();
    // An empty value removes the key.
    void setValue(const std::string& key, const std::string& value);
    void setList(const std::string& key, const std::vector<std::string>& list);
    std::string getValue(const std::string& key);
    // Values of the non-null items, in order.
    std::vector<std::string> getList(const std::string& key);
    bool exists(const std::string& key);
    void remove(const std::string& key);
    void setNode(const std::string& key, const WYMLNodePtr& node);
    // Stores a unique clone of the node under the key, merging with an earlier one.
    void mergeNode(const std::string& key, const WYMLNodePtr& node);
    // The stored node itself: changes to it change the document.
    WYMLNodePtr getNode(const std::string& key);
    // Children of the key's node, null ones included.
    int getNodeSize(const std::string& key);
    // The stored node, or: stores a clone of defaultNode (saving at once when the config has a
    // file) and returns defaultNode itself; null without either.
    WYMLNodePtr getOrCreateNode(const std::string& key, const WYMLNodePtr& defaultNode = nullptr);

    const std::string& getFileName() const { return m_fileName; }
    const WYMLDocumentPtr& getDocument() const { return m_document; }

private:
    std::string m_fileName;
    // The file on disk did not parse: it is set aside before anything is saved over it.
    bool m_fileUnreadable = false;
    WYMLDocumentPtr m_document;
};
