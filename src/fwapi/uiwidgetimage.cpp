// UIWidget script functions: the image.
#include "fwapi/uiwidgetbindings.h"

namespace {

using fwapi::widget::Binding;
using fwapi::widget::member;

// Each entry binds one image member under its script name through member<>. Setters and getters
// are mostly spelled in parallel, such as setImageOffsetX with getImageOffsetX. The exceptions:
// the boolean flags read back through "is" names such as isImageSmooth, setImageRepeated and the
// combined setImageBorder have no getter in this table, and the texture size can only be read,
// through getImageTextureWidth and getImageTextureHeight.
const Binding kBindings[] = {
    {"getImageSource", member<&UIWidget::getImageSource>},
    {"setImageSource", member<&UIWidget::setImageSource>},
    {"setImageClip", member<&UIWidget::setImageClip>},
    {"setImageOffsetX", member<&UIWidget::setImageOffsetX>},
    {"setImageOffsetY", member<&UIWidget::setImageOffsetY>},
    {"setImageOffset", member<&UIWidget::setImageOffset>},
    {"setImageWidth", member<&UIWidget::setImageWidth>},
    {"setImageHeight", member<&UIWidget::setImageHeight>},
    {"setImageSize", member<&UIWidget::setImageSize>},
    {"setImageRect", member<&UIWidget::setImageRect>},
    {"setImageColor", member<&UIWidget::setImageColor>},
    {"setImageFixedRatio", member<&UIWidget::setImageFixedRatio>},
    {"setImageRepeated", member<&UIWidget::setImageRepeated>},
    {"setImageSmooth", member<&UIWidget::setImageSmooth>},
    {"setImageAutoResize", member<&UIWidget::setImageAutoResize>},
    {"setImageBorderTop", member<&UIWidget::setImageBorderTop>},
    {"setImageBorderRight", member<&UIWidget::setImageBorderRight>},
    {"setImageBorderBottom", member<&UIWidget::setImageBorderBottom>},
    {"setImageBorderLeft", member<&UIWidget::setImageBorderLeft>},
    {"setImageBorder", member<&UIWidget::setImageBorder>},
    {"getImageClip", member<&UIWidget::getImageClip>},
    {"getImageOffsetX", member<&UIWidget::getImageOffsetX>},
    {"getImageOffsetY", member<&UIWidget::getImageOffsetY>},
    {"getImageOffset", member<&UIWidget::getImageOffset>},
    {"getImageWidth", member<&UIWidget::getImageWidth>},
    {"getImageHeight", member<&UIWidget::getImageHeight>},
    {"getImageSize", member<&UIWidget::getImageSize>},
    {"getImageRect", member<&UIWidget::getImageRect>},
    {"getImageColor", member<&UIWidget::getImageColor>},
    {"isImageFixedRatio", member<&UIWidget::isImageFixedRatio>},
    {"isImageSmooth", member<&UIWidget::isImageSmooth>},
    {"isImageAutoResize", member<&UIWidget::isImageAutoResize>},
    {"getImageBorderTop", member<&UIWidget::getImageBorderTop>},
    {"getImageBorderRight", member<&UIWidget::getImageBorderRight>},
    {"getImageBorderBottom", member<&UIWidget::getImageBorderBottom>},
    {"getImageBorderLeft", member<&UIWidget::getImageBorderLeft>},
    {"getImageTextureWidth", member<&UIWidget::getImageTextureWidth>},
    {"getImageTextureHeight", member<&UIWidget::getImageTextureHeight>},
};

} // namespace

// Returns a span over kBindings. Its size comes from the array, so adding an entry needs no other
// change, and the view stays valid for the whole run because the array has static storage.
std::span<const Binding> fwapi::widget::imageBindings() { return kBindings; }
