#pragma once

#include "ui/uianchorlayout.h"

// The anchor layout of widgets anchored to map positions. A stand-in until it is built: it
// anchors like the plain anchor layout.
class UIMapAnchorLayout : public UIAnchorLayout
{
public:
    using UIAnchorLayout::UIAnchorLayout;
};
