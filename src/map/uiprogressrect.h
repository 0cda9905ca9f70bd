#pragma once

#include "ui/uiwidget.h"

// Fills a rectangle clockwise by a percentage.
// A stand-in until the widget is built: scripts can make it and place it like any widget.
class UIProgressRect : public UIWidget
{
};
