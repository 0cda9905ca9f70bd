#pragma once

// The userdata block of every object scripts hold, and the tags of the script classes that
// member calls check `self` against. Shared by the script engine, which makes the blocks, and
// the binder, whose member calls read them inline.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "script/luadeclarations.h"

// A registered script class: its number and its lineage, the set of the numbers of itself and
// of every base it was registered under, so that "is this object of class N or of a class
// below N" is one bit test. Bases are registered before the classes built on them, so a
// class's number is above those of its bases and its lineage ends in its own word.
struct LuaClassTag
{
    uint32_t id = 0;
    std::vector<uint64_t> lineage;

    bool descendsFrom(uint32_t classId) const
    {
        const size_t word = classId / 64;
        return word < lineage.size() && ((lineage[word] >> (classId % 64)) & 1) != 0;
    }
};

struct LuaObjectBlock
{
    // Tells the block apart from userdata made by the standard libraries (file handles) and
    // from the carriers of native functions.
    static constexpr uint64_t MAGIC = 0x51'4C'4E'4F'42'4A'45'32; // "QLNOBJE2"

    uint64_t magic;
    // The object's most-derived class, so that a member call on an object of exactly the bound
    // class converts `self` without a dynamic_cast.
    const std::type_info* type;
    // Its script class; nullptr when the class has a metatable but was never registered.
    const LuaClassTag* tag;
    LuaObjectPtr object;
};

namespace luabinder {

// The number of the registered script class that a function bound as `name` goes into;
// throws the binding error when no class of that name is registered.
uint32_t classIdForBinding(std::string_view className, std::string_view name);

} // namespace luabinder
