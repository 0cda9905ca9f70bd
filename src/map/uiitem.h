#pragma once

#include "ui/uiwidget.h"

// Shows an item of the game's catalogue.
// A stand-in until the widget is built: scripts can make it and place it like any widget.
class UIItem : public UIWidget
{
};
