#include "api/clientapibinder.h"

#include "assets/thingtype.h"
#include "game/item.h"

// The rows bound to Thing's operations read their object as a Thing, so they answer for any
// kind of thing; isFluidContainer, getClothSlot and isDualWield exist on this table only.
void clientapi::registerItem()
{
    Class<Item, Thing>()
        .staticFn("create", &Item::create)
        .member("clone", &Item::clone)
        .member("setCount", &Item::setCount)
        .member("setTooltip", &Item::setTooltip)
        .member("setTier", &Item::setTier)
        .member("getCount", &Item::getCount)
        .member("getSubType", &Item::getSubType)
        .member("getCountOrSubType", &Item::getCountOrSubType)
        .member("getId", &Thing::getId)
        .member("getTooltip", &Item::getTooltip)
        .member("getDurationTime", &Item::getDurationTime)
        .member("getTier", &Item::getTier)
        .member("getCharges", &Item::getCharges)
        .member("isStackable", &Thing::isStackable)
        .member("isMarketable", &Thing::isMarketable)
        .member("isFluidContainer", &Thing::isFluidContainer)
        .member("getMarketData", &Thing::getMarketData)
        .member("getNpcSaleData", &Thing::getNpcSaleData)
        .member("getMeanPrice", &Thing::getMeanPrice)
        .member("getClothSlot", &Thing::getClothSlot)
        .member("hasWearOut", &Item::hasWearOut)
        .member("hasClockExpire", &Item::hasClockExpire)
        .member("hasExpire", &Item::hasExpire)
        .member("hasExpireStop", &Item::hasExpireStop)
        .member("isDualWield", &Thing::isDualWield);
}
