#pragma once

#include <memory>

#include "core/color.h"
#include "core/geometry.h"

class Texture;

// The adds that fonts and particles make to the draw pool current on the calling thread.
// Until the draw pools exist these draw nothing.
namespace drawtarget {

void addTexturedRect(const Rect& dest, const std::shared_ptr<Texture>& texture, const Rect& src, const Color& color);
void addFilledRect(const Rect& dest, const Color& color);
// The composition mode of the next add only (0 normal, 1 multiply, 2 addition).
void setCompositionModeOnce(int mode);
// Asks for the foreground (user-interface) pool to be rebuilt.
void repaintForeground();

} // namespace drawtarget
