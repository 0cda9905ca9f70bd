#pragma once

#include <memory>

#include "core/geometry.h"
#include "graphics/drawpool.h"

class MapView;
class UIWidget;

// The widget that shows the map, as the client's frame tasks and the map layer see it. The
// game widgets above this library implement it; the client finds it in the widget tree.
class MapWidget
{
public:
    virtual ~MapWidget() = default;

    // The widget itself: widgets attached to map objects become its children.
    virtual std::shared_ptr<UIWidget> asWidget() = 0;
    virtual const std::shared_ptr<MapView>& getMapView() const = 0;
    // The map's rectangle on the screen, inside the widget's padding.
    virtual const Rect& getScreenMapRect() const = 0;
    // Prepares the view's pass of that pool (the pool is current).
    virtual void draw(DrawPoolType type) = 0;
};
