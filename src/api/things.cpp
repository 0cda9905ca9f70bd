/*
 * Exposes the global thing type manager as g_things: loaders for appearances, static data, dat and
 * wyml files, load-state, signature and revision queries, and lookups of thing types, races and
 * types by attribute.
 */
#include "api/clientapibinder.h"

#include "assets/thingtypemanager.h"

void clientapi::registerThings()
{
    // Every name is bound to &g_things, so a load started from a script changes the same type
    // lists that the application's texture purge reads through g_things.getThingTypes.
    Singleton("g_things")
        .fn("loadAppearances", &ThingTypeManager::loadAppearances, &g_things)
        .fn("loadStaticData", &ThingTypeManager::loadStaticData, &g_things)
        .fn("loadDat", &ThingTypeManager::loadDat, &g_things)
        .fn("loadWyml", &ThingTypeManager::loadWyml, &g_things)
        .fn("isDatLoaded", &ThingTypeManager::isDatLoaded, &g_things)
        .fn("getDatSignature", &ThingTypeManager::getDatSignature, &g_things)
        .fn("getContentRevision", &ThingTypeManager::getContentRevision, &g_things)
        .fn("getThingType", &ThingTypeManager::getThingType, &g_things)
        .fn("getThingTypes", &ThingTypeManager::getThingTypes, &g_things)
        .fn("findThingTypeByAttr", &ThingTypeManager::findThingTypeByAttr, &g_things)
        .fn("getRaceData", &ThingTypeManager::getRaceData, &g_things)
        .fn("getRacesByName", &ThingTypeManager::getRacesByName, &g_things);
}
