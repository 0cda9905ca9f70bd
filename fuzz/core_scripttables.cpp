// Script tables of any shape converted to WYML, as a script's setNode or mergeNode does:
// the bytes drive a builder of nested tables that may share and contain each other. The
// conversion either refuses (cycles, runaway depth) or gives a tree that saves and reads back.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/wyml/wymldocument.h"
#include "script/luainterface.h"
#include "script/wymlcasts.h"

namespace {

// Three bytes an operation: what to do, on which table, with which key or value.
constexpr const char* BUILDER = R"(
function build(bytes)
  local t = { {} }
  for i = 1, #bytes - 2, 3 do
    local op, a, b = bytes:byte(i) % 6, bytes:byte(i + 1), bytes:byte(i + 2)
    local target = t[a % #t + 1]
    local key = (b % 2 == 0) and ('k' .. (b % 7)) or (b % 5)
    if op == 0 then t[#t + 1] = {} target[key] = t[#t]
    elseif op == 1 then target[key] = t[b % #t + 1]
    elseif op == 2 then target[key] = string.char(a, b) .. 'v'
    elseif op == 3 then target[key] = a / (b + 1)
    elseif op == 4 then target[key] = (a % 2 == 0)
    else target[#target + 1] = t[b % #t + 1] end
  end
  return t[1]
end
)";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        g_lua.init();
        g_lua.runBuffer(BUILDER, "builder");
        return true;
    }();
    (void)started;

    g_lua.getGlobal("build");
    g_lua.pushString(std::string(reinterpret_cast<const char*>(data), size));
    g_lua.protectedCall(1, 1);
    WYMLNodePtr node;
    const bool converted = luavalue_cast(-1, node);
    g_lua.pop();
    if (converted) {
        // What converts must save as text that reads back, and cross back to a script.
        const WYMLDocumentPtr doc = WYMLDocument::create();
        node->setTag("fuzz");
        doc->addChild(node);
        const std::string text = doc->emit();
        try {
            WYMLDocument::parse(std::string_view(text), "fuzz");
        } catch (const WYMLException&) {
            __builtin_trap();
        }
        pushLuaValue(node);
        g_lua.pop();
    }
    if (g_lua.stackSize() != 0)
        __builtin_trap();
    g_lua.collectGarbage();
    return 0;
}
