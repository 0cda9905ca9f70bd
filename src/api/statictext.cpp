/*
 * Registers StaticText for scripts as a LuaObject subclass: StaticText.create() makes a new
 * object, and its message, text, font and color setters and its color getter are bound as methods.
 */
#include "api/clientapibinder.h"

#include "game/statictext.h"

void clientapi::registerStaticText()
{
    Class<StaticText, LuaObject>()
        .staticFn("create", makeNew<StaticText>())
        .member("addMessage", &StaticText::addMessage)
        .member("setText", &StaticText::setText)
        // An unknown name gives the default font.
        .member("setFont", &StaticText::setFont)
        .member("setColor", &StaticText::setColor)
        .member("getColor", &StaticText::getColor);
}
