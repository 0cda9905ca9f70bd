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

// Bits of an alignment; the named combinations are the ones style words produce.
enum AlignmentFlag : uint32_t
{
    AlignNone = 0,
    AlignLeft = 1,
    AlignRight = 2,
    AlignTop = 4,
    AlignBottom = 8,
    AlignHorizontalCenter = 16,
    AlignVerticalCenter = 32,
    AlignTopLeft = AlignTop | AlignLeft,
    AlignTopRight = AlignTop | AlignRight,
    AlignBottomLeft = AlignBottom | AlignLeft,
    AlignBottomRight = AlignBottom | AlignRight,
    AlignLeftCenter = AlignLeft | AlignVerticalCenter,
    AlignRightCenter = AlignRight | AlignVerticalCenter,
    AlignTopCenter = AlignTop | AlignHorizontalCenter,
    AlignBottomCenter = AlignBottom | AlignHorizontalCenter,
    AlignCenter = AlignVerticalCenter | AlignHorizontalCenter
};

} // namespace Fw
