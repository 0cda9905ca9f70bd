#include "api/clientapibinder.h"

#include "assets/thingtype.h"
#include "game/attachedeffect.h"
#include "game/attachedeffectmanager.h"

void clientapi::registerAttachedEffect()
{
    // The attached effect's own names follow here as its script API is built.
    Class<AttachedEffect, LuaObject>()
        .staticFn("create", [](uint16_t id, ThingCategory category) {
            return g_attachedEffects.getInstance(id, category);
        });
}
