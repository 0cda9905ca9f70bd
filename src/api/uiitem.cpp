/*
 * Registers UIItem, a UIWidget subclass, for scripts: create() makes one. Its methods set the
 * shown item by id, count or object, its visibility, virtual flag and count display, clear it, and
 * read back id, count, subtype, the count-or-subtype value and the item.
 */
#include "api/clientapibinder.h"

#include "game/item.h"
#include "gameui/uiitem.h"

void clientapi::registerUIItem()
{
    Class<UIItem, UIWidget>()
        .staticFn("create", makeNew<UIItem>())
        .member("setItemId", &UIItem::setItemId)
        .member("setItemCount", &UIItem::setItemCount)
        .member("setItemSubType", &UIItem::setItemCount)
        .member("setItemVisible", &UIItem::setItemVisible)
        .member("setItem", &UIItem::setItem)
        .member("setVirtual", &UIItem::setVirtual)
        .member("setShowCount", &UIItem::setShowCount)
        .member("clearItem", &UIItem::clearItem)
        .member("getItemId", &UIItem::getItemId)
        .member("getItemCount", &UIItem::getItemCount)
        .member("getItemSubType", &UIItem::getItemSubType)
        .member("getItemCountOrSubType", &UIItem::getItemCountOrSubType)
        .member("getItem", &UIItem::getItem)
        .member("isVirtual", &UIItem::isVirtual)
        .member("isItemVisible", &UIItem::isItemVisible);
}
