/*
 * Registers UIMinimap, a UIWidget subclass, for scripts: create() makes one. Bound names cover
 * zooming and zoom limits, camera position, floor up and down, tile point, position and rectangle
 * lookups, scale, and the anchorPosition, fillPosition and centerInPosition placement calls.
 */
#include "api/clientapibinder.h"

#include "gameui/uiminimap.h"

void clientapi::registerUIMinimap()
{
    Class<UIMinimap, UIWidget>()
        .staticFn("create", makeNew<UIMinimap>())
        .member("zoomIn", &UIMinimap::zoomIn)
        .member("zoomOut", &UIMinimap::zoomOut)
        .member("setZoom", &UIMinimap::setZoom)
        .member("setMixZoom", &UIMinimap::setMinZoom)
        .member("setMaxZoom", &UIMinimap::setMaxZoom)
        .member("setCameraPosition", &UIMinimap::setCameraPosition)
        .member("floorUp", &UIMinimap::floorUp)
        .member("floorDown", &UIMinimap::floorDown)
        .member("getTilePoint", &UIMinimap::getTilePoint)
        .member("getTilePosition", &UIMinimap::getTilePosition)
        .member("getTileRect", &UIMinimap::getTileRect)
        .member("getCameraPosition", &UIMinimap::getCameraPosition)
        .member("getMinZoom", &UIMinimap::getMinZoom)
        .member("getMaxZoom", &UIMinimap::getMaxZoom)
        .member("getZoom", &UIMinimap::getZoom)
        .member("getScale", &UIMinimap::getScale)
        .member("anchorPosition", &UIMinimap::anchorPosition)
        .member("fillPosition", &UIMinimap::fillPosition)
        .member("centerInPosition", &UIMinimap::centerInPosition);
}
