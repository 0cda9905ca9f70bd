#include "script/wymlcasts.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/stdext/cast.h"
#include "script/luavaluecasts.h"

namespace {

bool isInteger(std::string_view text)
{
    if (text.starts_with('-'))
        text.remove_prefix(1);
    if (text.empty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A leaf value: "true"/"false" as booleans, 32-bit integers as integers, other decimals as
// numbers, anything else as the text.
void pushLeafValue(const std::string& text)
{
    if (text == "true" || text == "false") {
        g_lua.pushBoolean(text == "true");
        return;
    }
    if (isInteger(text)) {
        long long value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc() && end == text.data() + text.size() && value >= INT32_MIN && value <= INT32_MAX) {
            g_lua.pushInteger(value);
            return;
        }
    }
    double number = 0;
    if ((text.find('.') != std::string::npos || isInteger(text)) && stdext::is_numeric(text) &&
        stdext::try_cast(text, number)) {
        g_lua.pushNumber(number);
        return;
    }
    g_lua.pushString(text);
}

bool pushNodeValue(const WYMLNodePtr& node);

// Fills the table at the top of the stack; returns whether any child gave a value.
bool fillTable(const WYMLNodePtr& node)
{
    bool any = false;
    int nextIndex = 1;
    for (const WYMLNodePtr& child : node->allChildren()) {
        if (child->isNull() || !pushNodeValue(child))
            continue;
        any = true;
        if (child->isUnique() && child->hasTag())
            g_lua.setField(child->tag());
        else
            g_lua.rawSeti(nextIndex++);
    }
    return any;
}

// Pushes the child's value and returns true, or pushes nothing and returns false.
bool pushNodeValue(const WYMLNodePtr& node)
{
    if (node->hasValue()) {
        pushLeafValue(node->rawValue());
        return true;
    }
    if (!node->hasChildren())
        return false;
    g_lua.newTable();
    if (fillTable(node))
        return true;
    g_lua.pop();
    return false;
}

std::string keyText(int keyIndex)
{
    if (g_lua.type(keyIndex) != LuaInterface::TString && g_lua.type(keyIndex) != LuaInterface::TNumber)
        return {};
    // A copy, so converting a number key does not disturb the traversal.
    g_lua.pushValue(keyIndex);
    std::string text = g_lua.toString(-1);
    g_lua.pop();
    return text;
}

std::string valueText(int index)
{
    if (g_lua.isBoolean(index))
        return g_lua.toBoolean(index) ? "true" : "false";
    return std::string(g_lua.toStringView(index));
}

} // namespace

int pushLuaValue(const WYMLNodePtr& node)
{
    if (!node) {
        g_lua.pushNil();
        return 1;
    }
    g_lua.newTable();
    fillTable(node);
    return 1;
}

namespace {

// Builds the tree of the table at index; false for a table met again inside itself (a cycle)
// or nested deeper than a document may be. path holds the tables being converted.
bool castTable(int index, WYMLNodePtr& node, std::vector<const void*>& path)
{
    if (!g_lua.isTable(index))
        return false;
    const int table = index < 0 ? g_lua.stackSize() + index + 1 : index;
    const void* identity = g_lua.toPointer(table);
    if (path.size() >= MAX_TABLE_DEPTH || std::find(path.begin(), path.end(), identity) != path.end())
        return false;
    path.push_back(identity);
    WYMLNodePtr result = WYMLNode::create({}, true);
    g_lua.pushNil();
    while (g_lua.next(table)) {
        const std::string tag = keyText(-2);
        if (g_lua.isTable(-1)) {
            WYMLNodePtr child;
            if (!castTable(-1, child, path)) {
                g_lua.pop(2);
                path.pop_back();
                return false;
            }
            if (tag.empty())
                child->setUnique(false);
            else
                child->setTag(tag);
            result->addChild(child);
        } else {
            const WYMLNodePtr child = WYMLNode::create(tag, !tag.empty());
            child->setValue(valueText(-1));
            result->addChild(child);
        }
        g_lua.pop();
    }
    path.pop_back();
    node = result;
    return true;
}

} // namespace

bool luavalue_cast(int index, WYMLNodePtr& node)
{
    std::vector<const void*> path;
    return castTable(index, node, path);
}
