#pragma once

#include "ui/uiwidget.h"

// Shows a creature in its outfit.
// A stand-in until the widget is built: scripts can make it and place it like any widget.
class UICreature : public UIWidget
{
};
