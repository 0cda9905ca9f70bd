#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "game/position.h"
#include "script/luaobject.h"

class Item;
using ItemPtr = std::shared_ptr<Item>;

// One open container window as the server describes it. A paged container holds the items of
// its current page and counts the whole content in its size. Slots given to the operations are
// absolute (from the first slot of the whole container); the events raised on the object
// (onSizeChange, onAddItem, onUpdateItem, onRemoveItem) give indexes within the page.
// Logic thread only.
class Container : public LuaObject
{
public:
    Container(uint8_t id, uint8_t capacity, std::string name, ItemPtr containerItem, bool hasParent, bool unlocked,
              bool hasPages, uint16_t size, uint16_t firstIndex);

    // The server added an item at the slot; a full page drops its last item to make room.
    // Outside the page's items (after making room) it logs "slot not found" and changes nothing.
    void onAddItem(const ItemPtr& item, int slot);
    void onUpdateItem(int slot, const ItemPtr& item);
    // `lastItem` is the item the server moves up into the page's last slot, or null.
    void onRemoveItem(int slot, const ItemPtr& lastItem);
    // The items the server opened the container with, in slot order, placed; no events.
    void setItems(const std::vector<ItemPtr>& items);
    // Gives every held item the container position of its index.
    void updateItemsPositions();
    // Set by the game before it raises onClose.
    void setClosed(bool closed) { m_closed = closed; }

    uint8_t getId() const { return m_id; }
    uint8_t getCapacity() const { return m_capacity; }
    const std::string& getName() const { return m_name; }
    const ItemPtr& getContainerItem() const { return m_containerItem; }
    bool hasParent() const { return m_hasParent; }
    bool isClosed() const { return m_closed; }
    bool isUnlocked() const { return m_unlocked; }
    bool hasPages() const { return m_hasPages; }
    uint16_t getSize() const { return m_size; }
    uint16_t getFirstIndex() const { return m_firstIndex; }
    int getItemsCount() const { return static_cast<int>(m_items.size()); }
    std::deque<ItemPtr> getItems() const { return m_items; }
    // Null outside the held items.
    ItemPtr getItem(int index) const;
    // x 65535, y 0x40 with the id, z the index within the page.
    Position getSlotPosition(int index) const;

private:
    uint8_t m_id;
    uint8_t m_capacity;
    ItemPtr m_containerItem;
    std::string m_name;
    bool m_hasParent;
    bool m_closed = false;
    bool m_unlocked;
    bool m_hasPages;
    uint16_t m_size;
    uint16_t m_firstIndex;
    std::deque<ItemPtr> m_items;
};

using ContainerPtr = std::shared_ptr<Container>;
