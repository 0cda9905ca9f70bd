#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/clock.h"
#include "script/luadeclarations.h"
#include "script/luaexception.h"

// The one Lua state of the program and every crossing between native code and scripts.
// Everything here is for the script thread only (see g_scriptThreadId); the operations that
// other threads may reach check it and refuse.
//
// lua.h stays out of this header, and so do the value conversions and the binder: the
// templates declared here are defined in script/luavaluecasts.h (the calls) and
// script/luabinder.h (the bindings), which their callers include; they reach the stack only
// through the non-template operations of this class.
class LuaInterface
{
public:
    static constexpr int REGISTRY_INDEX = -10000; // LUA_REGISTRYINDEX
    static constexpr int GLOBALS_INDEX = -10002;  // LUA_GLOBALSINDEX
    static constexpr int MULTI_RESULTS = -1;
    // Where a native closure's callable lies in its userdata: after the block's header.
    static constexpr size_t NATIVE_PAYLOAD_OFFSET = 16;

    // Value types, as Lua 5.1 numbers them.
    enum Type
    {
        TNone = -1,
        TNil = 0,
        TBoolean,
        TLightUserdata,
        TNumber,
        TString,
        TTable,
        TFunction,
        TUserdata,
        TThread
    };

    LuaInterface() = default;
    ~LuaInterface();
    LuaInterface(const LuaInterface&) = delete;
    LuaInterface& operator=(const LuaInterface&) = delete;

    void init();
    void terminate();
    bool isInitialized() const { return L != nullptr; }
    void collectGarbage();

    // --- scripts --------------------------------------------------------------------------
    bool runScriptFile(const std::string& fileName);
    // Pushes the compiled chunk of a script file (see the loaders in luainterface.cpp).
    void loadScript(const std::string& fileName);
    // Loads a script file and runs it (errors as script errors). A file that is already running
    // further up this chain of scripts is refused with an error: a script that runs itself,
    // directly or through the modules it loads, would recurse without end.
    void runScript(const std::string& fileName);
    // Compiles text under a chunk name and pushes the chunk.
    void loadBuffer(std::string_view buffer, const std::string& chunkName);
    void loadFunction(const std::string& buffer, const std::string& source = "lua function buffer");
    void evaluateExpression(const std::string& expression, const std::string& source = "lua expression");
    // Compiles and runs text; for tests and consoles. Throws LuaException.
    void runBuffer(std::string_view buffer, const std::string& chunkName = "lua buffer");

    // --- calls ----------------------------------------------------------------------------
    int protectedCall(int numArgs = 0, int numRets = MULTI_RESULTS);
    int callFunctions(int numArgs = 0, int numRets = MULTI_RESULTS);
    std::string traceback(std::string_view errorMessage = {}, int level = 0);
    // Folder of the innermost running script file ("" outside scripts). The resource manager
    // resolves relative names against it.
    std::string getCurrentSourcePath();
    std::string getSourceLocation(int level = 1);
    int nativeCallDepth() const { return m_nativeCallDepth; }

    void pushNativeFunction(LuaCppFunction function);
    // The same for any callable int(LuaInterface*) of type F: the callable lives in the
    // closure's userdata and a C function made for F calls it directly (defined in
    // script/luabinder.h).
    template<typename F> void pushNativeCallable(F function);
    int weakRef();
    // The function stored under a weak key, or nil, pushed.
    void getWeakRef(int key);
    // Keys held by living LuaFunctionRef objects are never handed out again by weakRef.
    // Thread-safe: function references are copied and dropped on any thread.
    static void holdWeakKey(int key);
    static void releaseWeakKey(int key);
    static bool isWeakKeyHeld(int key);
    // For tests: the next weakRef advances from this value.
    void setWeakRefCounter(int value) { m_weakRefCounter = value; }

    // --- raising script events ------------------------------------------------------------
    // Calls global[field](args...) on the script thread; defined in luavaluecasts.h.
    // R is void, bool (the first result's truth) or a shared object pointer (the last result,
    // read with popLuaValue: nil or no result gives an empty pointer, another value throws
    // LuaBadValueCastException).
    template<typename R = void, typename... T>
    R callGlobalField(std::string_view global, std::string_view field, const T&... args);
    struct CallSite;
    // The general raise of a field that pushGlobalFunction did not find: any global with an
    // __index, a table of functions; returns the number of results.
    template<typename... T> int doCallGlobalField(const CallSite& site, const T&... args);
    // Takes the results of a raise above `top` and restores the stack.
    template<typename R> R globalFieldResult(int top, int rets);
    // True when the calling thread may call into scripts now: no script thread is recorded,
    // or the caller is that thread.
    static bool isScriptThread();
    static void refuseGlobalField(std::string_view global, std::string_view field);
    // Pushes global[field] (nil when missing). A global that is neither a table nor a value
    // with an __index metamethod logs a warning and yields nil; lookup errors never escape.
    void getGlobalField(std::string_view global, std::string_view field);

    // What a raise of global[field] needs again on every call, made on its first call: both
    // names as script strings in the registry and the statistics site "global:field".
    const CallSite& callSite(std::string_view global, std::string_view field);
    const CallSite& findCallSite(std::string_view global, std::string_view field);
    // The site of raises of `field` on objects of one dynamic type, timed as "Class:field":
    // the class name is worked out once per type and field, not on every raise.
    const CallSite& objectCallSite(const std::type_info& type, std::string_view field);
    void getGlobalField(const CallSite& site);
    // The common raise: when global is a table whose own field is a function, pushes the
    // error handler, the table and the function (Function). Pushes nothing when the table has
    // no such field and no metatable (Missing), or when the general raise must look (General).
    enum class GlobalLookup
    {
        Function,
        Missing,
        General
    };
    GlobalLookup pushGlobalFunction(const CallSite& site);
    // Calls the function pushed by pushGlobalFunction with the arguments above it, as
    // callFunctions would; `top` is the stack height below the handler. Returns the number of
    // results left above `top`, or 0 after logging a failure.
    int callGlobalFunction(int top, int numArgs);
    // The same, dropping the results and what pushGlobalFunction pushed.
    void callGlobalFunctionNoResults(int numArgs);
    void reportGlobalCallFailure(int top);
    // Times one raise into the statistics (kind 4), also when an exception passes through.
    class CallSiteTimer
    {
    public:
        explicit CallSiteTimer(const CallSite& site) : m_site(site), m_startTicks(stdext::stopwatchTicks()) { }
        ~CallSiteTimer();
        CallSiteTimer(const CallSiteTimer&) = delete;
        CallSiteTimer& operator=(const CallSiteTimer&) = delete;

    private:
        const CallSite& m_site;
        uint64_t m_startTicks;
    };

    // --- classes and objects ----------------------------------------------------------------
    void registerClass(std::string_view className, std::string_view baseClass = "LuaObject");
    void registerSingletonClass(std::string_view className);
    void pushSharedObject(const LuaObjectPtr& object);
    // The same, taking over the reference the userdata keeps.
    void pushSharedObject(LuaObjectPtr&& object);
    void pushClassMetatable(const LuaObject& object);
    // Stores a function in the method table of a registered class.
    void setClassFunction(std::string_view className, std::string_view name, LuaCppFunction function);
    void setGlobalFunction(std::string_view name, LuaCppFunction function);
    void setSingletonFunction(std::string_view singleton, std::string_view name, LuaCppFunction function);
    // The same for the function at the top of the stack, which they pop.
    void storeClassFunction(std::string_view className, std::string_view name);
    void storeSingletonFunction(std::string_view singleton, std::string_view name);
    // Pushes obj[key] the way the class metatable resolves it (accessor, own field, method).
    // The object must be at the top of the stack; it stays there.
    void getObjectField(const LuaObjectPtr& object, std::string_view key);
    // The shared pointer held by the object userdata at index, or nullptr when the value is
    // not one of the program's object userdata.
    const LuaObjectPtr* objectAt(int index);
    // The same object as a plain pointer, with its most-derived class.
    LuaObject* objectAt(int index, const std::type_info*& dynamicType);

    template<typename T, typename B = LuaObject> void registerClass();
    template<typename F> void bindGlobalFn(std::string_view name, const F& function);
    template<typename F> void bindSingletonFn(std::string_view singleton, std::string_view name, const F& function);
    template<typename M, typename C>
    void bindSingletonFn(std::string_view singleton, std::string_view name, M member, C* instance);
    template<typename T, typename F> void bindClassStaticFn(std::string_view name, const F& function);
    template<typename T, typename M> void bindClassMemberFn(std::string_view name, M member);

    // --- stack ------------------------------------------------------------------------------
    int stackSize();
    int getTop() { return stackSize(); }
    void setTop(int index);
    void pop(int n = 1);
    void insert(int index);
    void remove(int index);
    void replace(int index);
    bool next(int index = -2);
    bool checkStack(int extra);

    void getField(const char* key, int index = -1);
    void getField(std::string_view key, int index = -1);
    void setField(const char* key, int index = -2);
    void setField(std::string_view key, int index = -2);
    void getGlobal(std::string_view key);
    void setGlobal(std::string_view key);
    void getTable(int index = -2);
    void setTable(int index = -3);
    void rawGet(int index = -2);
    void rawSet(int index = -3);
    void rawGeti(int n, int index = -1);
    void rawSeti(int n, int index = -2);
    void newTable();
    void createTable(int narr, int nrec);
    bool getMetatable(int index = -1);
    void setMetatable(int index = -2);
    void* newUserdata(int size);
    int ref();
    void unref(int ref);
    void getRef(int ref);
    void getRegistryField(std::string_view key);

    void pushNil();
    void pushInteger(long long v);
    void pushNumber(double v);
    void pushBoolean(bool v);
    void pushString(std::string_view v);
    void pushCString(const char* v);
    void pushLightUserdata(void* p);
    void pushValue(int index = -1);
    void pushThread();
    void error();

    Type type(int index = -1);
    const char* typeName(int index = -1);
    bool isNil(int index = -1);
    bool isNone(int index = -1);
    bool isBoolean(int index = -1);
    bool isNumber(int index = -1); // a number or a string convertible to one
    bool isString(int index = -1); // a string or a number
    bool isTable(int index = -1);
    bool isFunction(int index = -1);
    bool isCFunction(int index = -1);
    bool isLuaFunction(int index = -1);
    bool isUserdata(int index = -1);
    bool toBoolean(int index = -1);
    long long toInteger(int index = -1);
    double toNumber(int index = -1);
    // The text of a string or number value, with its length; {nullptr, 0} for any other value.
    std::string_view toStringView(int index = -1);
    void* toUserdata(int index = -1);
    const void* toPointer(int index = -1);
    size_t objectLength(int index = -1);
    std::string toString(int index = -1);
    std::string popString();
    bool popBoolean();

    lua_State* getLuaState() { return L; }
    int getGlobalEnvironment() const { return m_globalEnv; }

private:
    friend class LuaObject;

    template<typename F> static int callNative(lua_State* calling, const F& function);
    // The C function of a closure made by pushNativeCallable<F>.
    template<typename F> static int nativeCallableEntry(lua_State* calling);
    template<typename F> static int statelessCallableEntry(lua_State* calling);
    void pushNativeEntry(int (*entry)(lua_State*));
    // Pushes a userdata able to hold a callable of `size` bytes, destroyed by `destroy` when
    // collected, and returns where the callable goes; armNativeBlock marks it constructed.
    void* newNativeBlock(size_t size, size_t alignment);
    static void armNativeBlock(void* payload, void (*destroy)(void*));
    // Replaces the native block at the top with the closure of `entry` over it.
    void pushNativeBlockClosure(int (*entry)(lua_State*));
    int raiseNativeFailure(lua_State* calling, const char* prefix, const std::string& message);
    static int luaScriptLoader(lua_State* L);
    static int luaErrorHandler(lua_State* L);
    static int luaCollectCppFunction(lua_State* L);
    static int luaObjectGetEvent(lua_State* L);
    static int luaObjectSetEvent(lua_State* L);
    static int luaObjectEqualEvent(lua_State* L);
    static int luaObjectCollectEvent(lua_State* L);
    static int luaGetFieldsTable(lua_State* L);
    static int luaAccessorAdded(lua_State* L);
    static int luaMethodAdded(lua_State* L);
    static int luaDoFile(lua_State* L);
    static int luaDoFiles(lua_State* L);
    static int luaLoadFile(lua_State* L);

    std::string getCurrentSourcePathUnchecked();
    // Pushes the fast member lookup over the methods table at index; the full lookup of the
    // class must be at the top of the stack.
    void pushFastLookup(int methods);
    // Records a field stored on an object whose class metatable is at index; a field under a
    // method's name moves that class to the full lookup.
    void noteFieldStored(int metatable, std::string_view key);
    void useFullLookupEverywhere();
    void loadFiles(const std::string& directory, bool recursive, const std::string& contains);
    void pushNativeFunctionClosure(int (*callback)(lua_State*));
    std::string resolveScriptPath(const std::string& fileName);
    void raiseScriptError(std::string_view message);
    // Replaces the arguments with the compiled chunk of the script the first one names.
    void loadScriptArgument();

    lua_State* L = nullptr;
    int m_weakTableRef = -1;
    // The script files running now, outermost first.
    std::vector<std::string> m_scriptChain;
    int m_nativeCallDepth = 0;
    int m_globalEnv = -1;
    int m_weakRefCounter = 0;
    // Keyed by the address of the dynamic type: hashing a type_index would hash its name on
    // every push. A type with two addresses only takes two entries for the same metatable.
    absl::flat_hash_map<const std::type_info*, int> m_metatableRefs;
    // Keyed by global, a zero byte and field.
    absl::flat_hash_map<std::string, std::unique_ptr<CallSite>> m_callSites;
    struct RecentCallSite
    {
        const CallSite* site = nullptr;
    };
    std::array<RecentCallSite, 64> m_recentCallSites{};
    // Keyed by the mangled type name, a zero byte and field.
    absl::flat_hash_map<std::string, std::unique_ptr<CallSite>> m_objectCallSites;
    std::array<RecentCallSite, 64> m_recentObjectCallSites{};
    int m_errorHandlerRef = -1;
    // Every field name stored on an object (names of methods added later must not hide them)
    // and whether every class has left the fast member lookup.
    absl::flat_hash_set<std::string> m_storedFieldKeys;
    bool m_fullLookupEverywhere = false;
};

// Never destroyed: a state still open when the process ends is left alone, not closed by the static
// teardown into the destroyed globals of the layers above (widgets and creatures scripts hold
// reach them as they go). The program's stop closes it (Application::terminate).
extern LuaInterface& g_lua;
