#pragma once

#include <cstdint>

// Enumerations shared across the framework.
namespace Fw {

enum LogLevel : uint8_t
{
    LogFine = 0,
    LogDebug,
    LogInfo,
    LogWarning,
    LogError,
    LogFatal
};

} // namespace Fw
