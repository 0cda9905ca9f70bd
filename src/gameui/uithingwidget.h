#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ui/uiwidget.h"

class Thing;

// The base of the item, effect, missile and creature widgets: the thing shown, which the widget
// shares with whoever else holds it, and the shader name it gives that thing.
class UIThingWidget : public UIWidget
{
public:
    ~UIThingWidget() override;

    // Names the shader of the thing shown and of the things the id setters make; the widget's
    // own shader stays as it is.
    void setShader(std::string_view name) override;
    // The thing's shader id names a registered program.
    bool hasShader() const override;

protected:
    // The thing's shader: none, then the program of the name when one is registered.
    void applyShader() const;
    // Draws the thing at its natural size into a square frame buffer of at least a sprite's
    // side, its bottom-right cell in the corner with its displacement cancelled, and the frame
    // buffer scaled into the padding rectangle. `exactSize` is its size in pixels (0 without a
    // type).
    void drawThingInFrame(int exactSize) const;
    // The effect and missile widgets' drawing: background and image, the thing when shown, then
    // border, icon and text; the widget's colour is not applied to the thing.
    void drawFramedThing(DrawPoolType drawPane, bool visible);
    template<typename T> std::shared_ptr<T> thingAs() const { return std::static_pointer_cast<T>(m_thing); }

    std::string m_shaderName;
    std::shared_ptr<Thing> m_thing;
};
