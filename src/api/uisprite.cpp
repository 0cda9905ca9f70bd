/*
 * Registers UISprite, a UIWidget subclass: create() makes one, and its methods set, clear and read
 * the sprite id, set its color and test for a sprite.
 */
#include "api/clientapibinder.h"

#include "ui/uisprite.h"

void clientapi::registerUISprite()
{
    Class<UISprite, UIWidget>()
        .staticFn("create", makeNew<UISprite>())
        .member("setSpriteId", &UISprite::setSpriteId)
        .member("clearSprite", &UISprite::clearSprite)
        .member("getSpriteId", &UISprite::getSpriteId)
        .member("setSpriteColor", &UISprite::setSpriteColor)
        .member("hasSprite", &UISprite::hasSprite);
}
