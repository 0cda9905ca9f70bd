#pragma once

#include "ui/uiwidget.h"

// Shows the minimap around a camera position.
// A stand-in until the widget is built: scripts can make it and place it like any widget.
class UIMinimap : public UIWidget
{
};
