#include "core/stdext/demangle.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace stdext {

std::string demangle_name(const char* mangled)
{
    int status = 0;
    // The demangler allocates its own buffer, so concurrent calls need no lock.
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    if (status != 0 || !name)
        return mangled;
    return name.get();
}

} // namespace stdext
