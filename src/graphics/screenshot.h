#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/geometry.h"

// Writes captured RGBA pixels (top row first) as a PNG file; throws stdext::exception on failure.
void saveScreenshot(const std::string& fileName, const Size& size, const std::vector<uint8_t>& rgba);
