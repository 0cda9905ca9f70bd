#include "graphics/drawtarget.h"

namespace drawtarget {

void addTexturedRect(const Rect&, const std::shared_ptr<Texture>&, const Rect&, const Color&) {}
void addFilledRect(const Rect&, const Color&) {}
void setCompositionModeOnce(int) {}
void repaintForeground() {}
std::optional<Point> atlasOffset(const std::shared_ptr<Texture>&) { return std::nullopt; }

} // namespace drawtarget
