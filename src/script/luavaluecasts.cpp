/*
 * Converts values on the script stack to native types and back. Each cast reads the value at a
 * stack index into a reference and reports whether it could. Each push builds one script value and
 * returns how many it pushed. Color, Rect, Point and Size travel as tables of named integer fields
 * in both directions. A process-wide count of weak-table keys records which script functions a
 * LuaFunctionRef holds. Calling a ref uses pushFunction first, then call, which runs a protected
 * call and logs script errors instead of throwing them.
 */
#include "script/luavaluecasts.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "core/logger.h"
#include "core/stdext/cast.h"
#include "core/stdext/demangle.h"
#include "script/luaobject.h"

namespace luabinder {

std::string demangle(const char* mangledName) { return stdext::demangle_name(mangledName); }

void warnNilObject() { g_logger.warning("Lua warning: member function call skipped because the passed object is nil"); }

// Wraps a double to its low 64 bits the way a two's-complement cast would. Non-finite input gives
// 0, and each finite case is chosen by sign and range so that no out-of-range conversion is
// performed. Example: -1.7 truncates to -1, converts to int64 -1 and then to 2^64-1.
uint64_t truncateToUInt64(double n)
{
    constexpr double TWO_64 = 18446744073709551616.0;
    constexpr double TWO_63 = 9223372036854775808.0;
    if (!std::isfinite(n))
        return 0;
    const double t = std::trunc(n);
    if (t >= 0)
        return t < TWO_64 ? static_cast<uint64_t>(t) : static_cast<uint64_t>(std::fmod(t, TWO_64));
    if (t >= -TWO_63)
        return static_cast<uint64_t>(static_cast<int64_t>(t));
    // Below -2^63 the magnitude is reduced and negated in unsigned arithmetic: -(2^64+4096) gives
    // 2^64-4096.
    return 0 - static_cast<uint64_t>(std::fmod(-t, TWO_64));
}

// Reads the wrapped bits as signed, so 2^63 becomes INT64_MIN.
int64_t truncateToInt64(double n) { return static_cast<int64_t>(truncateToUInt64(n)); }

} // namespace luabinder

namespace {

// Only the string_view cast trims at the first embedded zero byte; the std::string cast keeps
// every byte.
std::string_view upToZero(std::string_view text)
{
    const size_t zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

// Leaves the stack as it found it, so callers can read several fields with the same relative
// index. The value keeps only its low 32 bits: 2^32+5 reads as 5.
int intField(int index, const char* key)
{
    g_lua.getField(key, index);
    const auto v = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(g_lua.toInteger(-1))));
    g_lua.pop();
    return v;
}

} // namespace

// --- casts -----------------------------------------------------------------------------------

bool luavalue_accepts_zero(int index)
{
    // A missing value (above the top) reads as nil.
    return g_lua.isNumber(index) || g_lua.isNil(index) || g_lua.isNone(index);
}

// Accepts any value; the result is never a failure.
bool luavalue_cast(int index, bool& b)
{
    b = g_lua.toBoolean(index);
    return true;
}

bool luavalue_cast(int index, std::string& s)
{
    s = std::string(g_lua.toStringView(index));
    return true;
}

bool luavalue_cast(int index, std::string_view& s)
{
    s = upToZero(g_lua.toStringView(index));
    return true;
}

bool luavalue_cast(int index, Color& color)
{
    // Each channel keeps only its low 8 bits, so r=256 becomes 0. Nil reads as white, while a
    // string can still fail to parse.
    if (g_lua.isTable(index)) {
        const int r = intField(index, "r");
        const int g = intField(index, "g");
        const int b = intField(index, "b");
        const int a = intField(index, "a");
        color =
            Color(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), static_cast<uint8_t>(a));
        return true;
    }
    if (g_lua.isString(index)) {
        return stdext::try_cast(g_lua.toStringView(index), color);
    }
    if (g_lua.isNil(index)) {
        color = Color::white;
        return true;
    }
    return false;
}

bool luavalue_cast(int index, Rect& rect)
{
    if (g_lua.isTable(index)) {
        const int x = intField(index, "x");
        const int y = intField(index, "y");
        // width and height are read as arguments in an unspecified order; this is harmless because
        // each intField call restores the stack.
        rect = Rect(x, y, intField(index, "width"), intField(index, "height"));
        return true;
    }
    if (g_lua.isString(index)) {
        return stdext::try_cast(g_lua.toStringView(index), rect);
    }
    if (g_lua.isNil(index)) {
        rect = Rect();
        return true;
    }
    return false;
}

bool luavalue_cast(int index, Point& point)
{
    if (g_lua.isTable(index)) {
        const int x = intField(index, "x");
        point = Point(x, intField(index, "y"));
        return true;
    }
    if (g_lua.isString(index)) {
        return stdext::try_cast(g_lua.toStringView(index), point);
    }
    if (g_lua.isNil(index)) {
        point = Point();
        return true;
    }
    return false;
}

bool luavalue_cast(int index, Size& size)
{
    if (g_lua.isTable(index)) {
        const int width = intField(index, "width");
        size = Size(width, intField(index, "height"));
        return true;
    }
    if (g_lua.isString(index)) {
        return stdext::try_cast(g_lua.toStringView(index), size);
    }
    if (g_lua.isNil(index)) {
        size = Size(0, 0);
        return true;
    }
    return false;
}

// Nil clears the pointer and succeeds; a value that objectAt cannot resolve fails and leaves
// object untouched.
bool luavalue_cast(int index, LuaObjectPtr& object)
{
    if (g_lua.isNil(index)) {
        object.reset();
        return true;
    }
    const LuaObjectPtr* stored = g_lua.objectAt(index);
    if (!stored)
        return false;
    object = *stored;
    return true;
}

// --- pushes ----------------------------------------------------------------------------------

int pushLuaValue(bool b)
{
    g_lua.pushBoolean(b);
    return 1;
}

// A null pointer pushes an empty string, not nil.
int pushLuaValue(const char* s)
{
    g_lua.pushString(s ? std::string_view(s) : std::string_view());
    return 1;
}

int pushLuaValue(std::string_view s)
{
    g_lua.pushString(s);
    return 1;
}

int pushLuaValue(const std::string& s)
{
    g_lua.pushString(s);
    return 1;
}

namespace {

void setIntField(const char* key, long long v)
{
    g_lua.pushInteger(v);
    g_lua.setField(key);
}

// Scales to 0–255 and keeps the low 8 bits: 1.0 gives 255, and 1.01 gives 257, which becomes 1.
long long channel(float v) { return static_cast<long long>(v * 255.f) & 0xFF; }

} // namespace

int pushLuaValue(const Color& color)
{
    g_lua.createTable(0, 4);
    setIntField("r", channel(color.rF()));
    setIntField("g", channel(color.gF()));
    setIntField("b", channel(color.bF()));
    setIntField("a", channel(color.aF()));
    return 1;
}

int pushLuaValue(const Rect& rect)
{
    g_lua.createTable(0, 4);
    setIntField("x", rect.x());
    setIntField("y", rect.y());
    setIntField("width", rect.width());
    setIntField("height", rect.height());
    return 1;
}

int pushLuaValue(const Point& point)
{
    g_lua.createTable(0, 2);
    setIntField("x", point.x);
    setIntField("y", point.y);
    return 1;
}

int pushLuaValue(const Size& size)
{
    g_lua.createTable(0, 2);
    setIntField("width", size.width());
    setIntField("height", size.height());
    return 1;
}

// An empty pointer becomes nil.
int pushLuaValue(const LuaObjectPtr& object)
{
    if (object)
        g_lua.pushSharedObject(object);
    else
        g_lua.pushNil();
    return 1;
}

// --- held script functions ---------------------------------------------------------------

namespace {

// Counts each key, so a key held by several Holds stays held until the last one releases it. The
// mutex serializes the hold, release and query operations.
struct HeldKeys
{
    std::mutex mutex;
    absl::flat_hash_map<int, int> counts;
};

// Never destroyed: function references may die during static destruction.
HeldKeys& heldKeys()
{
    static auto* keys = new HeldKeys;
    return *keys;
}

} // namespace

void LuaInterface::holdWeakKey(int key)
{
    HeldKeys& keys = heldKeys();
    std::lock_guard lock(keys.mutex);
    ++keys.counts[key];
}

void LuaInterface::releaseWeakKey(int key)
{
    HeldKeys& keys = heldKeys();
    std::lock_guard lock(keys.mutex);
    const auto it = keys.counts.find(key);
    // Releasing an unknown key does nothing. A key whose count reaches zero is erased, so
    // isWeakKeyHeld then reports false.
    if (it != keys.counts.end() && --it->second <= 0)
        keys.counts.erase(it);
}

bool LuaInterface::isWeakKeyHeld(int key)
{
    HeldKeys& keys = heldKeys();
    std::lock_guard lock(keys.mutex);
    return keys.counts.contains(key);
}

// Each Hold adds exactly one count and removes exactly one, so it cannot be copied. Copies of a
// LuaFunctionRef share one Hold through the shared_ptr, and the key is released when the last copy
// dies.
struct LuaFunctionRef::Hold
{
    explicit Hold(int key) : key(key) { LuaInterface::holdWeakKey(key); }
    ~Hold() { LuaInterface::releaseWeakKey(key); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    int key;
};

LuaFunctionRef::LuaFunctionRef(int key) : m_hold(std::make_shared<const Hold>(key)) { }

int LuaFunctionRef::key() const { return m_hold->key; }

// On success the function is left on the stack for the arguments and call. On failure whatever the
// weak table gave is popped, so the stack is unchanged.
bool LuaFunctionRef::pushFunction() const
{
    g_lua.getWeakRef(m_hold->key);
    if (g_lua.isFunction())
        return true;
    g_lua.pop();
    const LuaException expired(
        "attempt to call an expired lua function from C++,did you forget to hold a reference for that function?", 0);
    g_logger.error("lua function callback failed: {}", expired.what());
    return false;
}

// Consumes the function and numArgs arguments and pops every result. Only LuaException is caught
// and logged; other exceptions reach the caller.
void LuaFunctionRef::call(int numArgs) const
{
    std::string error;
    try {
        const int rets = g_lua.protectedCall(numArgs, LuaInterface::MULTI_RESULTS);
        g_lua.pop(rets);
    } catch (const LuaException& e) {
        error = e.what();
    }
    if (!error.empty())
        g_logger.error("lua function callback failed: {}", error);
}

// The reads of the most common types, compiled once here for the files that only declare
// popLuaValue (the tests' script fixtures) instead of including this header.
template bool popLuaValue<bool>();
template int popLuaValue<int>();
template float popLuaValue<float>();
template double popLuaValue<double>();
template std::string popLuaValue<std::string>();
// Reading a vector goes through castSequence: elements that fail to cast are skipped, and a
// non-table value fails the whole read.
template std::vector<int> popLuaValue<std::vector<int>>();
template std::vector<std::string> popLuaValue<std::vector<std::string>>();
template Point popLuaValue<Point>();
template Color popLuaValue<Color>();
