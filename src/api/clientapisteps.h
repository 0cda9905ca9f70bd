#pragma once

// The registration steps of the client script API, in the order registerClientLuaFunctions runs
// them. Declared apart from the registration helpers (clientapibinder.h) so that the caller of
// the steps need not include the binder.
namespace clientapi {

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
