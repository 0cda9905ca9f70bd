#include "core/stdext/demangle.h"

#include <cstdlib>
#include <memory>
#include <string_view>
#include <cxxabi.h>

namespace stdext {

std::string demangle_name(const char* mangled)
{
    int status = 0;
    // The demangler allocates its own buffer, so concurrent calls need no lock.
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     &std::free);
    if (status != 0 || !name)
        return mangled;
    // The library's spelling of std::string is an implementation detail nobody wants in a message.
    std::string readable = name.get();
    static constexpr std::string_view longString =
        "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >";
    for (size_t at = readable.find(longString); at != std::string::npos; at = readable.find(longString, at))
        readable.replace(at, longString.size(), "std::string");
    return readable;
}

} // namespace stdext
