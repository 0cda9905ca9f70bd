#pragma once

#include <exception>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace stdext {

// Base of every exception the framework throws; carries a formatted message.
class exception : public std::exception
{
public:
    exception() = default;
    explicit exception(std::string what) : m_what(std::move(what)) { }

    template<typename... Args>
    requires(sizeof...(Args) > 0) explicit exception(fmt::format_string<Args...> format, Args&&... args)
        : m_what(fmt::format(format, std::forward<Args>(args)...))
    { }

    const char* what() const noexcept override { return m_what.c_str(); }

protected:
    std::string m_what;
};

// Path and hexadecimal helpers.
class string_error : public exception
{
public:
    using exception::exception;
};

// A conversion between text and a value, or between script and native values, failed.
class cast_exception : public exception
{
public:
    cast_exception() = default;
    cast_exception(std::string_view sourceType, std::string_view targetType)
        : exception(fmt::format("failed to cast value of type '{}' to type '{}'", sourceType, targetType))
    { }
};

} // namespace stdext
