#pragma once

#include <string>

#include "core/geometry.h"

class Thing;
class UIWidget;

// What the item, effect, missile and creature widgets share about the thing they show.
namespace uithingview {

// The thing's shader: none, then the program of the name when one is registered.
void applyShader(Thing& thing, const std::string& name);
// The thing's shader id names a registered program.
bool hasShader(const Thing* thing);
// Draws the thing at its natural size into a square frame buffer of at least a sprite's side,
// its bottom-right cell in the corner with its displacement cancelled, and the frame buffer
// scaled into `dest`. `exactSize` is the thing's size in pixels (0 without a type).
void drawInFrame(Thing& thing, int exactSize, const Rect& dest);

} // namespace uithingview
