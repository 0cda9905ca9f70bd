#pragma once

#include <optional>
#include <string_view>

#include "core/color.h"

// The CSS colour keywords (opaque); `lowerName` must already be lower case.
std::optional<Color> findColorKeyword(std::string_view lowerName);
