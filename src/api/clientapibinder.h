#pragma once

// What the registration files of the client script API share: the framework API's wrappers,
// which record every name, and the conversions of the client's values, which the binder picks
// up by argument type. Included by the files of src/api only.
#include <memory>

#include "game/luaconversions.h"
#include "game/luarecords.h"
#include "script/api/apibinder.h"

namespace clientapi {

using fwapi::Class;
using fwapi::globalFn;
using fwapi::Singleton;

// The `create` of a class whose objects start in their default state: arguments are dropped.
template<typename T>
auto makeNew()
{
    return [] { return std::make_shared<T>(); };
}

// The registration steps, in the order registerClientLuaFunctions runs them.
void registerThings();
void registerSprites();
void registerSpriteAppearances();
void registerGame();
void registerGameConfig();
void registerClient();
void registerAttachedEffects();
void registerPaperdolls();
void registerGlobals();
void registerProtocolGame();
void registerContainer();
void registerAttachableObject();
void registerThing();
void registerCreature();
void registerThingType();
void registerItem();
void registerEffect();
void registerMissile();
void registerAttachedEffect();
void registerPaperdoll();
void registerStaticText();
void registerAnimatedText();
void registerPlayer();
void registerNpc();
void registerMonster();
void registerLocalPlayer();
void registerTile();
void registerUIItem();
void registerUIEffect();
void registerUIMissile();
void registerUISprite();
void registerUICreature();
void registerUIMap();
void registerUIMinimap();
void registerUIProgressRect();
void registerUIGraph();
void registerUIMapAnchorLayout();

} // namespace clientapi
