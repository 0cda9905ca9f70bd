#pragma once

#include "ui/uiwidget.h"

// Shows a missile of the game's catalogue.
// A stand-in until the widget is built: scripts can make it and place it like any widget.
class UIMissile : public UIWidget
{
};
