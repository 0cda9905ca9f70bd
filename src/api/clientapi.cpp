/*
 * Runs each client registration step once, in a fixed order, while collecting every bound name
 * into g_registered. Record conversions are installed first, before any step binds a function, and
 * the two recordInto calls wrap the steps so that names are captured only during this run.
 */
#include "api/clientapi.h"
#include "api/mapapi.h"

#include "api/clientapisteps.h"
#include "api/recordconversions.h"
#include "fwapi/fwapi.h"

namespace {
// Holds the names of the most recent run only, since each run clears it.
std::vector<std::string> g_registered;
}

const std::vector<std::string>& registeredClientNames() { return g_registered; }

// Scripts rely on the order: every base is declared before the classes derived from it, since
// a class takes its chain from its base's table when it is declared.
void registerClientLuaFunctions()
{
    installRecordConversions();
    g_registered.clear();
    fwapi::recordInto(&g_registered);
    clientapi::registerThings();
    clientapi::registerSprites();
    clientapi::registerSpriteAppearances();
    // The map API step is not in the clientapi namespace, yet it is recorded like the rest,
    // between Things and Game.
    registerMapApi();
    clientapi::registerGame();
    clientapi::registerGameConfig();
    clientapi::registerClient();
    clientapi::registerAttachedEffects();
    clientapi::registerPaperdolls();
    clientapi::registerGlobals();
    clientapi::registerProtocolGame();
    clientapi::registerContainer();
    clientapi::registerAttachableObject();
    clientapi::registerThing();
    clientapi::registerCreature();
    clientapi::registerThingType();
    clientapi::registerItem();
    clientapi::registerEffect();
    clientapi::registerMissile();
    clientapi::registerAttachedEffect();
    clientapi::registerPaperdoll();
    clientapi::registerStaticText();
    clientapi::registerAnimatedText();
    clientapi::registerPlayer();
    clientapi::registerNpc();
    clientapi::registerMonster();
    clientapi::registerLocalPlayer();
    clientapi::registerTile();
    clientapi::registerUIItem();
    clientapi::registerUIEffect();
    clientapi::registerUIMissile();
    clientapi::registerUISprite();
    clientapi::registerUICreature();
    clientapi::registerUIMap();
    clientapi::registerUIMinimap();
    clientapi::registerUIProgressRect();
    clientapi::registerUIGraph();
    clientapi::registerUIMapAnchorLayout();
    // Stops recording, so names bound after this function returns are kept out of the list.
    fwapi::recordInto(nullptr);
}
