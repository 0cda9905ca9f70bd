#pragma once

#include <memory>

#include "core/color.h"
#include "core/geometry.h"

class CoordsBuffer;
class Texture;
struct AtlasRegion;
class DrawPool;

// The adds that fonts and particles make to the draw pool current on the calling thread.
// Outside a draw pool's preparation they do nothing.
namespace drawtarget {

void addTexturedRect(const Rect& dest, const std::shared_ptr<Texture>& texture, const Rect& src, const Color& color);
void addFilledRect(const Rect& dest, const Color& color);
// The composition mode of the next add only (0 normal, 1 multiply, 2 addition).
void setCompositionModeOnce(int mode);
// Adds prepared glyph coordinates of `texture` in one colour; `region` is the atlas region they
// were built for (see atlasRegion), null when they address the texture itself.
void addCoords(const Color& color, const std::shared_ptr<Texture>& texture, const std::shared_ptr<CoordsBuffer>& coords,
               const AtlasRegion* region);
// The texture's region in the texture atlas of the current draw pool, when it holds one in use
// there; coordinates built for that pool must address the atlas. Null otherwise.
const AtlasRegion* atlasRegion(const std::shared_ptr<Texture>& texture);
// The same for a pool the caller already holds.
const AtlasRegion* atlasRegion(const DrawPool& pool, const std::shared_ptr<Texture>& texture);
// Asks for the foreground (user-interface) pool to be rebuilt.
void repaintForeground();

} // namespace drawtarget
