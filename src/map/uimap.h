#pragma once

#include "ui/uiwidget.h"

// Shows the game map through its own map view.
// A stand-in until the widget is built: scripts can make it and place it like any widget.
class UIMap : public UIWidget
{
};
