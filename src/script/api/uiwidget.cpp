#include "script/api/apibinder.h"
#include "ui/uiwidget.h"

// The widget class exists from the start, so that widgets reach scripts in their events; its
// script functions follow it here.
void fwapi::registerWidgetClasses()
{
    Class<UIWidget>();
}
