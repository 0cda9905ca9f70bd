/*
 * Binds the UI manager, g_ui. It imports, looks up and clears styles, loads UI descriptions from
 * files or strings, and creates widgets. It also reports the root, dragging and pressed widgets,
 * and whether the mouse or the keyboard is grabbed.
 */
#include "fwapi/apibinder.h"
#include "script/wymlcasts.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

void fwapi::registerUI()
{
    // The load and create calls return widgets of the class that registerWidgetClasses binds.
    Singleton("g_ui")
        .fn("clearStyles", &UIManager::clearStyles, &g_ui)
        .fn("importStyle", &UIManager::importStyle, &g_ui)
        .fn("getStyle", &UIManager::getStyle, &g_ui)
        .fn("getStyleName", &UIManager::getStyleName, &g_ui)
        .fn("getStyleClass", &UIManager::getStyleClass, &g_ui)
        .fn("loadUI", &UIManager::loadUI, &g_ui)
        .fn("loadUIFromString", &UIManager::loadUIFromString, &g_ui)
        .fn("displayUI", &UIManager::displayUI, &g_ui)
        .fn("createWidget", &UIManager::createWidget, &g_ui)
        .fn("createWidgetFromWYML", &UIManager::createWidgetFromWYML, &g_ui)
        .fn("getRootWidget", &UIManager::getRootWidget, &g_ui)
        .fn("getDraggingWidget", &UIManager::getDraggingWidget, &g_ui)
        .fn("getPressedWidget", &UIManager::getPressedWidget, &g_ui)
        .fn("setDebugBoxesDrawing", &UIManager::setDebugBoxesDrawing, &g_ui)
        .fn("isDrawingDebugBoxes", &UIManager::isDrawingDebugBoxes, &g_ui)
        .fn("isMouseGrabbed", &UIManager::isMouseGrabbed, &g_ui)
        .fn("isKeyboardGrabbed", &UIManager::isKeyboardGrabbed, &g_ui);
}
