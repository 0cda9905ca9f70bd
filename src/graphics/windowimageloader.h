#pragma once

#include <optional>
#include <string>

struct WindowImage;

// Reads an icon or cursor image through the PNG reader; nothing when it cannot be read.
std::optional<WindowImage> loadWindowImage(const std::string& file);
// Lets g_window read its icon and cursor images with loadWindowImage.
void installWindowImageLoader();
