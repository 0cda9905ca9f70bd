#include "graphics/drawtarget.h"

namespace drawtarget {

void addTexturedRect(const Rect&, const std::shared_ptr<Texture>&, const Rect&, const Color&) {}
void addFilledRect(const Rect&, const Color&) {}
void setCompositionModeOnce(int) {}
void repaintForeground() {}
void addCoords(const Color&, const std::shared_ptr<Texture>&, const std::shared_ptr<CoordsBuffer>&) {}
const AtlasRegion* atlasRegion(const std::shared_ptr<Texture>&) { return nullptr; }

} // namespace drawtarget
