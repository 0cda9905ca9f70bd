/*
 * Keeps one container window's page of items in step with the server's slot events and reports
 * each change to scripts. Absolute slots are shifted by m_firstIndex into page indexes. Each
 * change that moves items restamps every held item's position and raises onSizeChange before the
 * item event. Add and remove call each other when a full page overflows or the server refills its
 * last slot; m_size is adjusted so that nested counts cancel out.
 */
#include "game/container.h"

#include <utility>

#include "core/logger.h"
#include "game/item.h"
#include "game/scriptrecords.h"
#include "script/luavaluecasts.h"

Container::Container(uint8_t id, uint8_t capacity, std::string name, ItemPtr containerItem, bool hasParent,
                     bool unlocked, bool hasPages, uint16_t size, uint16_t firstIndex)
    : m_id(id), m_capacity(capacity), m_containerItem(std::move(containerItem)), m_name(std::move(name)),
      m_hasParent(hasParent), m_unlocked(unlocked), m_hasPages(hasPages), m_size(size), m_firstIndex(firstIndex)
{ }

ItemPtr Container::getItem(int index) const
{
    if (index < 0 || index >= getItemsCount())
        return nullptr;
    return m_items[static_cast<size_t>(index)];
}

Position Container::getSlotPosition(int index) const
{
    // For example, id 2 and index 5 give (65535, 0x42, 5); the index is cut to 8 bits.
    return Position(0xFFFF, 0x40 | m_id, static_cast<uint8_t>(index));
}

void Container::setItems(const std::vector<ItemPtr>& items)
{
    m_items.assign(items.begin(), items.end());
    updateItemsPositions();
}

void Container::updateItemsPositions()
{
    for (size_t index = 0; index < m_items.size(); ++index)
        m_items[index]->setPosition(getSlotPosition(static_cast<int>(index)));
}

void Container::onAddItem(const ItemPtr& item, int slot)
{
    const int index = slot - m_firstIndex;
    // An add beyond a paged container's page is only counted; the item is not held.
    if (m_hasPages && index >= m_capacity) {
        ++m_size;
        invokeLuaField("onSizeChange", m_size);
        return;
    }
    // A slot the page cannot show, even after making room, would be inserted out of order.
    const int held = getItemsCount();
    // With capacity 8 and 8 held, room is 7, so indexes 0 to 7 are accepted and index 7 lands
    // after the drop. With 5 held, indexes 0 to 5 are accepted.
    const int room = held == m_capacity ? held - 1 : held;
    if (index < 0 || index > room) {
        g_logger.traceError("slot not found");
        return;
    }
    if (held == m_capacity) {
        // The nested removal lowers m_size and raises its own events; the increment below cancels
        // its count.
        onRemoveItem(m_firstIndex + m_capacity - 1, nullptr);
        ++m_size;
    }
    m_items.insert(m_items.begin() + index, item);
    ++m_size;
    updateItemsPositions();
    invokeLuaField("onSizeChange", m_size);
    invokeLuaField("onAddItem", index, item);
}

void Container::onUpdateItem(int slot, const ItemPtr& item)
{
    const int index = slot - m_firstIndex;
    if (index < 0 || index >= getItemsCount()) {
        g_logger.traceError("slot not found");
        return;
    }
    const ItemPtr old = std::exchange(m_items[static_cast<size_t>(index)], item);
    item->setPosition(getSlotPosition(index));
    invokeLuaField("onUpdateItem", index, item, old);
}

void Container::onRemoveItem(int slot, const ItemPtr& lastItem)
{
    const int index = slot - m_firstIndex;
    if (m_hasPages && index >= getItemsCount()) {
        // The size counts the whole content: at 0 there is nothing left to take away.
        if (m_size == 0) {
            g_logger.traceError("slot not found");
            return;
        }
        --m_size;
        invokeLuaField("onSizeChange", m_size);
        return;
    }
    if (index < 0 || index >= getItemsCount()) {
        g_logger.traceError("slot not found");
        return;
    }
    const ItemPtr removed = m_items[static_cast<size_t>(index)];
    m_items.erase(m_items.begin() + index);
    // The nested add counts one; the decrement here cancels it. For example, size 10 goes to 11,
    // then 10, then 9 at the floor-guarded step below.
    if (lastItem) {
        onAddItem(lastItem, m_firstIndex + m_capacity - 1);
        --m_size;
    }
    if (m_size > 0)
        --m_size;
    updateItemsPositions();
    invokeLuaField("onSizeChange", m_size);
    invokeLuaField("onRemoveItem", index, removed);
}
