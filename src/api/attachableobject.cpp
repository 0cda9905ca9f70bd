#include "api/clientapibinder.h"

#include "game/attachableobject.h"

void clientapi::registerAttachableObject()
{
    // The attachable object's own names follow here as its script API is built.
    Class<AttachableObject, LuaObject>();
}
