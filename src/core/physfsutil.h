#pragma once

// Private to the virtual file system's .cpp files: keeps physfs.h out of public headers.

#include <string>

#include <physfs.h>

// The description of PhysFS's last error on this thread (clears it).
inline std::string physfsError()
{
    const char* text = PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    return text ? text : "";
}
