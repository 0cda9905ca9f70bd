#pragma once

#include <functional>
#include <string_view>

#include "core/const.h"

// Sees every message that reaches the logger's log call on the thread that handles it, at
// any level and before the level filter: for the tests, which read the lines the filter
// drops. An empty function takes it away.
namespace logtap {

using Tap = std::function<void(Fw::LogLevel, std::string_view)>;
void set(Tap tap);

} // namespace logtap
