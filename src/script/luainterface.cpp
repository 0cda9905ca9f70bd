#include "script/luainterface.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include <lua.hpp>

#include "core/clock.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stats.h"
#include "core/stdext/neverdestroyed.h"
#include "core/stdext/string.h"
#include "script/luabinder.h"
#include "script/luainterface_p.h"
#include "script/luaobject.h"

namespace {

stdext::NeverDestroyed<LuaInterface> s_lua;

} // namespace

constinit LuaInterface& g_lua = s_lua.get();

struct LuaInterface::CallSite
{
    std::string global;
    std::string field;
    int globalRef = -1;
    int fieldRef = -1;
    const Stats::Site* stats = nullptr;
    const std::type_info* type = nullptr; // the objects' type, for object sites
};

LuaInterface::~LuaInterface() { terminate(); }

void LuaInterface::init()
{
    L = luaL_newstate();
    if (!L)
        g_logger.fatal("Unable to create lua state");

    luaL_openlibs(L);

    // Relative file names resolve against the running script; the logger's trace forms
    // show the script traceback while native code called from a script runs.
    g_resources.setSourcePathProvider([this] { return getCurrentSourcePath(); });
    g_logger.setTracebackHandler([this]() -> std::string {
        if (!L || m_nativeCallDepth <= 0)
            return {};
        return traceback({}, 1);
    });

    // Values of the weak table are held weakly: script functions kept by the program.
    newTable();
    newTable();
    pushCString("v");
    setField("__mode");
    setMetatable();
    m_weakTableRef = ref();

    // The fifth package loader reads modules through the virtual file system.
    getGlobal("package");
    getField("loaders");
    pushNativeFunctionClosure(&LuaInterface::luaScriptLoader);
    rawSeti(5);
    pop(2);

    pushNativeFunctionClosure(&LuaInterface::luaDoFile);
    setGlobal("dofile");
    pushNativeFunctionClosure(&LuaInterface::luaDoFiles);
    setGlobal("dofiles");
    pushNativeFunctionClosure(&LuaInterface::luaLoadFile);
    setGlobal("loadfile");

    pushThread();
    lua_getfenv(L, -1);
    m_globalEnv = ref();
    pop();

    lua_pushcfunction(L, &LuaInterface::luaErrorHandler);
    m_errorHandlerRef = ref();

    registerClass("LuaObject", "LuaObject");
    bindClassMemberFn<LuaObject>("getClassName", &LuaObject::getClassName);
    getGlobal("LuaObject");
    pushNativeFunctionClosure(&LuaInterface::luaGetFieldsTable);
    setField("getFieldsTable");
    pop();
}

void LuaInterface::terminate()
{
    if (!L)
        return;
    g_resources.setSourcePathProvider(nullptr);
    g_logger.setTracebackHandler(nullptr);
    lua_close(L);
    L = nullptr;
    m_weakTableRef = -1;
    m_globalEnv = -1;
    m_nativeCallDepth = 0;
    m_metatableRefs.clear();
    luainterface_p::forgetClasses();
    m_callSites.clear();
    m_recentCallSites.fill({});
    m_objectCallSites.clear();
    m_recentObjectCallSites.fill({});
    m_errorHandlerRef = -1;
    m_storedFieldKeys.clear();
    m_fullLookupEverywhere = false;
}

void LuaInterface::collectGarbage()
{
    if (L)
        lua_gc(L, LUA_GCCOLLECT, 0);
}

// --- scripts --------------------------------------------------------------------------------

std::string LuaInterface::resolveScriptPath(const std::string& fileName)
{
    std::string path = fileName;
    if (path.empty() || path[0] != '/')
        path = getCurrentSourcePath() + "/" + path;
    if (!path.ends_with(".lua"))
        path += ".lua";
    return path;
}

void LuaInterface::loadScript(const std::string& fileName)
{
    const std::string path = resolveScriptPath(fileName);
    // Files under /downloads come from the network: never run them as code.
    if (g_resources.isDownloadPath(g_resources.resolvePath(path)))
        throw stdext::exception("refusing to load script '{}': downloaded files cannot be run", path);
    const std::string buffer = g_resources.readFileContents(path);
    loadBuffer(buffer, "@" + path);
}

void LuaInterface::loadBuffer(std::string_view buffer, const std::string& chunkName)
{
    if (luaL_loadbuffer(L, buffer.data(), buffer.size(), chunkName.c_str()) != 0)
        throw LuaException(popString(), 0);
}

void LuaInterface::runScript(const std::string& fileName)
{
    const std::string path = g_resources.resolvePath(resolveScriptPath(fileName));
    if (std::find(m_scriptChain.begin(), m_scriptChain.end(), path) != m_scriptChain.end())
        throw stdext::exception("script '{}' is already running: it is not run again", stdext::escape_control(path));
    loadScript(path);
    m_scriptChain.push_back(path);
    try {
        protectedCall(0, 0);
    } catch (...) {
        m_scriptChain.pop_back();
        throw;
    }
    m_scriptChain.pop_back();
}

bool LuaInterface::runScriptFile(const std::string& fileName)
{
    std::string error;
    try {
        runScript(fileName);
        return true;
    } catch (const stdext::exception& e) {
        error = e.what();
    }
    g_logger.error("Failed to load script '{}': {}", fileName, error);
    return false;
}

void LuaInterface::runBuffer(std::string_view buffer, const std::string& chunkName)
{
    loadBuffer(buffer, chunkName);
    protectedCall(0, 0);
}

void LuaInterface::loadFunction(const std::string& buffer, const std::string& source)
{
    if (buffer.empty()) {
        pushNil();
        return;
    }
    std::string code;
    if (buffer.size() > 7 && buffer.starts_with("function"))
        code = "__func = " + buffer;
    else
        code = "__func = function(self)\n" + buffer + "\nend";
    loadBuffer(code, source);
    protectedCall(0, MULTI_RESULTS);
    getGlobal("__func");
    pushNil();
    setGlobal("__func");
}

void LuaInterface::evaluateExpression(const std::string& expression, const std::string& source)
{
    if (expression.empty()) {
        pushNil();
        return;
    }
    loadBuffer("__exp = (" + expression + ")", source);
    protectedCall(0, MULTI_RESULTS);
    getGlobal("__exp");
    pushNil();
    setGlobal("__exp");
}

// --- calls ------------------------------------------------------------------------------------

int LuaInterface::protectedCall(int numArgs, int numRets)
{
    const int base = stackSize() - numArgs - 1; // below the function
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_errorHandlerRef);
    insert(base + 1);
    const int status = lua_pcall(L, numArgs, LUA_MULTRET, base + 1);
    remove(base + 1);
    if (status != 0) {
        std::string error = popString();
        setTop(base);
        g_logger.error("Lua exception: {}", error);
        throw LuaException(error, -1);
    }
    int rets = stackSize() - base;
    if (numRets != MULTI_RESULTS) {
        if (rets < numRets) {
            for (; rets < numRets; ++rets)
                pushNil();
        } else if (rets > numRets) {
            pop(rets - numRets);
        }
        rets = numRets;
    }
    return rets;
}

int LuaInterface::callFunctions(int numArgs, int numRets)
{
    const int base = stackSize() - numArgs - 1;
    const int callee = base + 1;
    int rets = 0;
    std::string error;
    try {
        if (isFunction(callee)) {
            rets = protectedCall(numArgs, MULTI_RESULTS);
            if (numRets != MULTI_RESULTS && rets != numRets)
                throw LuaException("function call didn't return the expected number of results", 0);
        } else if (isTable(callee)) {
            bool done = false;
            pushNil();
            while (next(callee)) {
                if (!isFunction())
                    throw LuaException("attempt to call a non function", 0);
                for (int i = 1; i <= numArgs; ++i)
                    pushValue(callee + i);
                const int r = protectedCall(numArgs, MULTI_RESULTS);
                if (r == 1) {
                    if (popBoolean()) {
                        done = true;
                        pop(); // the key
                        break;
                    }
                } else if (r > 1) {
                    throw LuaException("function call didn't return the expected number of results", 0);
                }
            }
            setTop(base);
            if (numRets == MULTI_RESULTS || numRets == 1) {
                pushBoolean(done);
                rets = 1;
            }
        } else if (isNil(callee)) {
            setTop(base);
        } else {
            throw LuaException("attempt to call a non function value", 0);
        }
    } catch (const std::exception& e) {
        error = e.what();
        rets = -1;
    }
    // Logged outside the handler: the log may reach scripts again.
    if (rets < 0) {
        setTop(base);
        rets = 0;
        g_logger.error("protected lua call failed: {}", error);
    }
    if (numRets != MULTI_RESULTS) {
        for (; rets < numRets; ++rets)
            pushNil();
    }
    return rets;
}

std::string LuaInterface::traceback(std::string_view errorMessage, int level)
{
    if (!L)
        return std::string(errorMessage);
    getGlobal("debug");
    if (!isTable()) {
        pop();
        return std::string(errorMessage);
    }
    getField("traceback");
    remove(-2);
    pushString(errorMessage);
    pushInteger(level);
    if (lua_pcall(L, 2, 1, 0) != 0) {
        pop();
        return std::string(errorMessage);
    }
    return popString();
}

int LuaInterface::luaErrorHandler(lua_State* L)
{
    std::string error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    if (error.find("stack traceback:") == std::string::npos) {
        lua_getglobal(L, "debug");
        lua_getfield(L, -1, "traceback");
        if (lua_isfunction(L, -1)) {
            lua_pushlstring(L, error.data(), error.size());
            lua_pushinteger(L, 1);
            lua_call(L, 2, 1);
            return 1;
        }
    }
    lua_pushlstring(L, error.data(), error.size());
    return 1;
}

bool LuaInterface::isScriptThread() { return g_scriptThreadId < 0 || stdext::currentThreadId() == g_scriptThreadId; }

void LuaInterface::refuseGlobalField(std::string_view global, std::string_view field)
{
    g_logger.warning("callGlobalField({}, {}) is being called outside the context of the lua call.", global, field);
}

namespace {

// Pushes obj[key] of the value at the top inside a protected call; __index may fail.
int protectedIndex(lua_State* L)
{
    lua_gettable(L, 1);
    return 1;
}

} // namespace

void LuaInterface::getGlobalField(std::string_view global, std::string_view field)
{
    getGlobal(global);
    const int t = lua_type(L, -1);
    if (t == LUA_TNIL)
        return;
    bool plainTable = false;
    bool indexable = false;
    if (t == LUA_TTABLE) {
        indexable = true;
        plainTable = !lua_getmetatable(L, -1);
        if (!plainTable)
            pop();
    } else if (t == LUA_TUSERDATA && lua_getmetatable(L, -1)) {
        lua_getfield(L, -1, "__index");
        indexable = !lua_isnil(L, -1);
        pop(2);
    }
    if (!indexable) {
        g_logger.warning("callGlobalField({}, {}): global '{}' is a {}, not a table", global, field, global,
                         typeName(-1));
        pop();
        pushNil();
        return;
    }
    if (plainTable) {
        getField(field, -1);
        remove(-2);
        return;
    }
    // A metatable may run script code: look the field up under protection.
    lua_pushcfunction(L, &protectedIndex);
    insert(-2);
    pushString(field);
    if (lua_pcall(L, 2, 1, 0) != 0) {
        g_logger.error("callGlobalField({}, {}): field lookup failed: {}", global, field, popString());
        pushNil();
    }
}

const LuaInterface::CallSite& LuaInterface::callSite(std::string_view global, std::string_view field)
{
    // Call sites pass the same literals over and over: a slot chosen by their addresses
    // finds the site after two short comparisons, without hashing the names.
    const auto address = reinterpret_cast<uintptr_t>(global.data()) ^ (reinterpret_cast<uintptr_t>(field.data()) >> 3);
    RecentCallSite& recent = m_recentCallSites[(address >> 3) % m_recentCallSites.size()];
    if (recent.site && recent.site->global == global && recent.site->field == field)
        return *recent.site;
    const CallSite& site = findCallSite(global, field);
    recent.site = &site;
    return site;
}

const LuaInterface::CallSite& LuaInterface::findCallSite(std::string_view global, std::string_view field)
{
    char buffer[128];
    std::string long_;
    absl::string_view key;
    if (global.size() + field.size() + 1 <= sizeof(buffer)) {
        std::memcpy(buffer, global.data(), global.size());
        buffer[global.size()] = '\0';
        std::memcpy(buffer + global.size() + 1, field.data(), field.size());
        key = absl::string_view(buffer, global.size() + field.size() + 1);
    } else {
        long_.append(global).append(1, '\0').append(field);
        key = absl::string_view(long_);
    }
    if (const auto it = m_callSites.find(key); it != m_callSites.end())
        return *it->second;

    auto site = std::make_unique<CallSite>();
    site->global.assign(global);
    site->field.assign(field);
    pushString(global);
    site->globalRef = ref();
    pushString(field);
    site->fieldRef = ref();
    site->stats = g_stats.site(Stats::KIND_SCRIPT_CALLBACK, site->global + ":" + site->field);
    const CallSite& made = *site;
    m_callSites.emplace(std::string(key), std::move(site));
    return made;
}

const LuaInterface::CallSite& LuaInterface::objectCallSite(const std::type_info& type, std::string_view field)
{
    const auto address = reinterpret_cast<uintptr_t>(&type) ^ (reinterpret_cast<uintptr_t>(field.data()) >> 3);
    RecentCallSite& recent = m_recentObjectCallSites[(address >> 3) % m_recentObjectCallSites.size()];
    if (recent.site && *recent.site->type == type && recent.site->field == field)
        return *recent.site;

    std::string key(type.name());
    key.append(1, '\0').append(field);
    auto it = m_objectCallSites.find(key);
    if (it == m_objectCallSites.end()) {
        auto site = std::make_unique<CallSite>();
        site->global = luabinder::demangle(type.name());
        site->field.assign(field);
        site->type = &type;
        site->stats = g_stats.site(Stats::KIND_SCRIPT_CALLBACK, site->global + ":" + site->field);
        it = m_objectCallSites.emplace(std::move(key), std::move(site)).first;
    }
    recent.site = it->second.get();
    return *recent.site;
}

LuaInterface::CallSiteTimer::~CallSiteTimer()
{
    g_stats.addTiming(*m_site.stats, stdext::stopwatchTicksToNanos(stdext::stopwatchTicks() - m_startTicks) / 1000);
}

void LuaInterface::getGlobalField(const CallSite& site)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, site.globalRef);
    lua_gettable(L, LUA_GLOBALSINDEX);
    // A plain table, the usual holder of handlers: one lookup with the interned name.
    if (lua_type(L, -1) == LUA_TTABLE) {
        if (!lua_getmetatable(L, -1)) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, site.fieldRef);
            lua_rawget(L, -2);
            lua_remove(L, -2);
            return;
        }
        pop();
    }
    pop();
    getGlobalField(site.global, site.field);
}

LuaInterface::GlobalLookup LuaInterface::pushGlobalFunction(const CallSite& site)
{
    // Raw lookups: a value found without metamethods is the one they would find too; only
    // a missing one needs the general lookup, which consults them. The stack positions are
    // relative throughout, which spares asking for the stack height.
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_errorHandlerRef);
    lua_rawgeti(L, LUA_REGISTRYINDEX, site.globalRef);
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_type(L, -1) == LUA_TTABLE) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, site.fieldRef);
        lua_rawget(L, -2);
        const int type = lua_type(L, -1);
        if (type == LUA_TFUNCTION)
            return GlobalLookup::Function; // handler, table, function
        if (type == LUA_TNIL) {
            if (!lua_getmetatable(L, -2)) {
                lua_pop(L, 3);
                return GlobalLookup::Missing;
            }
            lua_pop(L, 1); // the metatable
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    return GlobalLookup::General;
}

int LuaInterface::callGlobalFunction(int top, int numArgs)
{
    // The handler and the table lie just above `top`, below the function and its arguments.
    if (lua_pcall(L, numArgs, LUA_MULTRET, top + 1) == 0) {
        lua_remove(L, top + 1);
        lua_remove(L, top + 1);
        return lua_gettop(L) - top;
    }
    reportGlobalCallFailure(top);
    return 0;
}

void LuaInterface::callGlobalFunctionNoResults(int numArgs)
{
    if (lua_pcall(L, numArgs, 0, -numArgs - 3) == 0)
        lua_pop(L, 2);
    else
        reportGlobalCallFailure(lua_gettop(L) - 3);
}

void LuaInterface::reportGlobalCallFailure(int top)
{
    // The messages of protectedCall and callFunctions for the same failure.
    std::string error = popString();
    setTop(top);
    g_logger.error("Lua exception: {}", error);
    const LuaException exception(error, -1);
    g_logger.error("protected lua call failed: {}", exception.what());
}

std::string LuaInterface::getCurrentSourcePath()
{
    if (!L)
        return {};
    if (!isScriptThread()) {
        g_logger.warning("getCurrentSourcePath is being called outside the context of the lua call.");
        return {};
    }
    return getCurrentSourcePathUnchecked();
}

std::string LuaInterface::getCurrentSourcePathUnchecked()
{
    lua_Debug ar;
    for (int level = 0; lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "S", &ar))
            break;
        if (std::string_view(ar.what) == "C")
            continue;
        const std::string_view source = ar.source ? ar.source : "";
        if (!source.starts_with("@"))
            return {};
        std::string_view path = source.substr(1);
        const size_t slash = path.rfind('/');
        if (slash != std::string_view::npos)
            path = path.substr(0, slash);
        const size_t colon = path.rfind(':');
        if (colon != std::string_view::npos)
            path = path.substr(0, colon);
        return std::string(path);
    }
    return {};
}

std::string LuaInterface::getSourceLocation(int level)
{
    lua_Debug ar{};
    if (lua_getstack(L, level, &ar))
        lua_getinfo(L, "Sl", &ar);
    else
        ar.currentline = 0;
    return fmt::format("{}:{}", ar.short_src, ar.currentline);
}

// --- native functions -------------------------------------------------------------------------

namespace {

constexpr uint64_t FUNCTION_BLOCK_MAGIC = 0x51'4C'4E'46'55'4E'43'32; // "QLNFUNC2"

// The userdata of a native closure: the header, then the callable at NATIVE_PAYLOAD_OFFSET.
// The magic is set once the callable is built, so that a block whose callable failed to
// build is never destroyed.
struct FunctionBlockHeader
{
    uint64_t magic;
    void (*destroy)(void*);
};
static_assert(sizeof(FunctionBlockHeader) == LuaInterface::NATIVE_PAYLOAD_OFFSET);

FunctionBlockHeader* functionBlockHeader(void* payload)
{
    return reinterpret_cast<FunctionBlockHeader*>(static_cast<char*>(payload) - LuaInterface::NATIVE_PAYLOAD_OFFSET);
}

} // namespace

void* LuaInterface::newNativeBlock(size_t size, size_t alignment)
{
    // Lua aligns userdata for any standard type; stricter callables are refused at compile
    // time by pushNativeCallable.
    (void)alignment;
    auto* header = static_cast<FunctionBlockHeader*>(newUserdata(static_cast<int>(NATIVE_PAYLOAD_OFFSET + size)));
    header->magic = 0;
    header->destroy = nullptr;
    getRegistryField("qln.nativefunction");
    if (isNil()) {
        pop();
        newTable();
        lua_pushcfunction(L, &LuaInterface::luaCollectCppFunction);
        setField("__gc");
        pushValue();
        lua_setfield(L, LUA_REGISTRYINDEX, "qln.nativefunction");
    }
    setMetatable();
    return reinterpret_cast<char*>(header) + NATIVE_PAYLOAD_OFFSET;
}

void LuaInterface::armNativeBlock(void* payload, void (*destroy)(void*))
{
    FunctionBlockHeader* header = functionBlockHeader(payload);
    header->destroy = destroy;
    header->magic = FUNCTION_BLOCK_MAGIC;
}

void LuaInterface::pushNativeBlockClosure(int (*entry)(lua_State*)) { lua_pushcclosure(L, entry, 1); }

void LuaInterface::pushNativeEntry(int (*entry)(lua_State*)) { lua_pushcfunction(L, entry); }

void LuaInterface::pushNativeFunction(LuaCppFunction function) { pushNativeCallable(std::move(function)); }

int LuaInterface::luaCollectCppFunction(lua_State* L)
{
    auto* header = static_cast<FunctionBlockHeader*>(lua_touserdata(L, 1));
    if (header && lua_objlen(L, 1) >= sizeof(FunctionBlockHeader) && header->magic == FUNCTION_BLOCK_MAGIC) {
        header->magic = 0;
        header->destroy(reinterpret_cast<char*>(header) + NATIVE_PAYLOAD_OFFSET);
    }
    return 0;
}

void LuaInterface::pushNativeFunctionClosure(int (*callback)(lua_State*)) { lua_pushcfunction(L, callback); }

int LuaInterface::raiseNativeFailure(lua_State* calling, const char* prefix, const std::string& message)
{
    std::string error;
    {
        luainterface_p::StateSwitch state(L, calling);
        lua_settop(calling, 0);
        error = prefix + traceback(message, 0);
    }
    lua_pushlstring(calling, error.data(), error.size());
    return lua_error(calling);
}

void LuaInterface::raiseScriptError(std::string_view message)
{
    setTop(0);
    pushString(message);
    lua_error(L);
}

// --- weak references --------------------------------------------------------------------------

int LuaInterface::weakRef()
{
    // Skip keys that a living function reference still holds after the counter wrapped.
    do {
        m_weakRefCounter = m_weakRefCounter >= 2147483646 ? 0 : m_weakRefCounter + 1;
    } while (isWeakKeyHeld(m_weakRefCounter));
    getRef(m_weakTableRef);
    insert(-2);
    rawSeti(m_weakRefCounter);
    pop();
    return m_weakRefCounter;
}

void LuaInterface::getWeakRef(int key)
{
    getRef(m_weakTableRef);
    rawGeti(key);
    remove(-2);
}

// --- script globals -------------------------------------------------------------------------

int LuaInterface::luaScriptLoader(lua_State* L)
{
    return callNative(L, [](LuaInterface* lua) {
        const std::string name = lua->toString(1);
        try {
            lua->loadScript(name);
            return 1;
        } catch (const stdext::exception& e) {
            lua->pushString(std::string("\n\t") + e.what());
            return 1;
        }
    });
}

void LuaInterface::loadScriptArgument()
{
    const std::string name = toString(1);
    setTop(0);
    std::string error;
    try {
        loadScript(name);
    } catch (const stdext::exception& e) {
        error = e.what();
    }
    // Raised outside the catch block.
    if (!error.empty())
        raiseScriptError(error);
}

int LuaInterface::luaDoFile(lua_State* L)
{
    return callNative(L, [](LuaInterface* lua) {
        const std::string path = g_resources.resolvePath(lua->resolveScriptPath(lua->toString(1)));
        auto& chain = lua->m_scriptChain;
        if (std::find(chain.begin(), chain.end(), path) != chain.end())
            lua->raiseScriptError(
                fmt::format("script '{}' is already running: it is not run again", stdext::escape_control(path)));
        lua->loadScriptArgument();
        // Errors raised by the chunk itself reach the caller unchanged.
        chain.push_back(path);
        try {
            lua_call(lua->L, 0, LUA_MULTRET);
        } catch (...) {
            chain.pop_back();
            throw;
        }
        chain.pop_back();
        return lua->stackSize();
    });
}

int LuaInterface::luaLoadFile(lua_State* L)
{
    return callNative(L, [](LuaInterface* lua) {
        lua->loadScriptArgument();
        return 1;
    });
}

int LuaInterface::luaDoFiles(lua_State* L)
{
    return callNative(L, [](LuaInterface* lua) {
        const std::string directory = lua->toString(1);
        const bool recursive = lua->toBoolean(2);
        const std::string contains = lua->toString(3);
        lua->setTop(0);
        std::string error;
        try {
            lua->loadFiles(directory, recursive, contains);
        } catch (const stdext::exception& e) {
            error = e.what();
        }
        if (!error.empty())
            lua->raiseScriptError(error);
        return 0;
    });
}

void LuaInterface::loadFiles(const std::string& directory, bool recursive, const std::string& contains)
{
    if (g_resources.isDownloadPath(g_resources.resolvePath(directory)))
        throw stdext::exception("refusing to load scripts from '{}': downloaded files cannot be run", directory);
    for (const std::string& name : g_resources.listDirectoryFiles(directory)) {
        const std::string path = directory + "/" + name;
        if (recursive) {
            const std::string resolved = g_resources.resolvePath(path);
            // Downloads are data, never scripts: a recursive load passes them by.
            if (g_resources.isDownloadPath(resolved))
                continue;
            if (g_resources.directoryExists(resolved)) {
                loadFiles(path, recursive, contains);
                continue;
            }
        }
        if (!name.ends_with(".lua"))
            continue;
        if (!contains.empty() && name.find(contains) == std::string::npos)
            continue;
        runScript(path);
    }
}
