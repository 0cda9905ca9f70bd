#pragma once

#include "ui/uiwidget.h"

// Plots a series of values.
// A stand-in until the widget is built: scripts can make it and place it like any widget.
class UIGraph : public UIWidget
{
};
