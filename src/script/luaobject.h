#pragma once

#include <memory>

// Base of every object that scripts can hold.
class LuaObject : public std::enable_shared_from_this<LuaObject>
{
public:
    virtual ~LuaObject() = default;
};
