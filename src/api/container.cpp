/*
 * Binds Container's queries into a script class on LuaObject: its items and count, slot positions,
 * name, id, capacity, parent, pages and state flags. Every bound member is a getter or a test, so
 * scripts get no call here that changes a container.
 */
#include "api/clientapibinder.h"

#include "game/container.h"
#include "game/item.h"

void clientapi::registerContainer()
{
    Class<Container, LuaObject>()
        .member("getItem", &Container::getItem)
        .member("getItems", &Container::getItems)
        .member("getItemsCount", &Container::getItemsCount)
        .member("getSlotPosition", &Container::getSlotPosition)
        .member("getName", &Container::getName)
        .member("getId", &Container::getId)
        .member("getCapacity", &Container::getCapacity)
        .member("getContainerItem", &Container::getContainerItem)
        .member("hasParent", &Container::hasParent)
        .member("isClosed", &Container::isClosed)
        .member("isUnlocked", &Container::isUnlocked)
        .member("hasPages", &Container::hasPages)
        .member("getSize", &Container::getSize)
        .member("getFirstIndex", &Container::getFirstIndex);
}
