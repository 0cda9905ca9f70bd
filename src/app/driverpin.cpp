#include "app/driverpin.h"

// QLN_SANITIZE comes from the build (clang before 17 defines no __SANITIZE_ADDRESS__); the others
// cover sanitizer flags given by hand.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define QLN_PIN_DRIVERS 1
#endif
#endif
#if defined(QLN_SANITIZE) || defined(__SANITIZE_ADDRESS__)
#define QLN_PIN_DRIVERS 1
#endif

#if defined(QLN_PIN_DRIVERS)
#include <dlfcn.h>
#include <link.h>

#include <cstring>

void pinLoadedGraphicsDrivers()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/")) {
                // RTLD_NOLOAD only adds RTLD_NODELETE to the object already there.
                if (void* handle = dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
                    dlclose(handle);
            }
            return 0;
        },
        nullptr);
}
#else
void pinLoadedGraphicsDrivers() { }
#endif
