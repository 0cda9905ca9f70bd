#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "script/luainterface.h"
#include "script/luavaluecasts.h"

// A script API's name snapshot: one name per line in registration order ("g_table",
// "g_table.fn", "class Name : Base", "Class:member", "Class.static"); lines starting with '#'
// are comments or names bound later.
// `path` is relative to the source tree.
inline std::vector<std::string> readApiNames(const std::string& path)
{
    std::ifstream in(std::string(QLN_SOURCE_DIR) + "/" + path);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            names.push_back(line);
    return names;
}

// The recorded names must be what scripts see in the running Lua state: every name resolves to
// a table or a function, every class names its base, and no recorded table holds a function that
// was bound around the record. A name bound twice on one table holds one function.
inline void expectNamesAreWhatScriptsSee(const std::vector<std::string>& recorded)
{
    const auto typeOf = [](const std::string& path) {
        g_lua.evaluateExpression("type(" + path + ")");
        return popLuaValue<std::string>();
    };
    std::string tables;
    std::set<std::string> members;
    for (const std::string& name : recorded) {
        if (name.starts_with("class ")) {
            const size_t colon = name.find(" : ");
            const std::string cls = name.substr(6, colon - 6);
            g_lua.evaluateExpression(cls + ".__baseName");
            EXPECT_EQ(popLuaValue<std::string>(), name.substr(colon + 3)) << name;
            tables += "'" + cls + "',";
        } else if (name.find_first_of(".:") == std::string::npos && name.starts_with("g_")) {
            EXPECT_EQ(typeOf(name), "table") << name;
            tables += "'" + name + "',";
        } else {
            std::string path = name;
            std::replace(path.begin(), path.end(), ':', '.');
            EXPECT_EQ(typeOf(path), "function") << name;
            if (name.find_first_of(".:") != std::string::npos)
                members.insert(path);
        }
    }
    g_lua.evaluateExpression("(function() local n = 0 for _, t in ipairs({" + tables +
                             "}) do for _, v in pairs(_G[t]) do if type(v) == 'function' then n = n + 1 end end end "
                             "return n end)()");
    EXPECT_EQ(popLuaValue<size_t>(), members.size());
}
