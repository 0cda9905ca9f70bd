#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gameui/uithingwidget.h"

class Item;

// Shows an item of the game's catalogue: drawn at its natural size into a frame buffer that is
// scaled into the padding rectangle, with its count at the bottom-right and, for widgets whose
// id begins with "item", its glow as a translucent frame. Every setter of the item raises the
// script field "onItemChange". The item is the widget's own unless a script gave it one.
class UIItem : public UIThingWidget
{
public:
    UIItem();

    // 0 releases the item; any other id makes the item when there is none and gives it the
    // low 16 bits when those name an item type, else 0. The id asked for is kept and applied
    // again at each draw, so an id asked for before the types were loaded shows once they are.
    void setItemId(int32_t id);
    // The item's count or subtype, when there is an item.
    void setItemCount(int32_t count);
    void setItemSubType(int32_t subType) { setItemCount(subType); }
    // Takes the item itself; the widget's shader is not applied to it.
    void setItem(const std::shared_ptr<Item>& item);
    void setItemVisible(bool visible) { m_itemVisible = visible; }
    void setVirtual(bool isVirtual) { m_virtual = isVirtual; }
    void setShowCount(bool show) { m_showCount = show; }
    void clearItem() { setItemId(0); }

    int32_t getItemId() const;
    // The id last asked for, kept even where the item shows another.
    int32_t getStoredItemId() const { return m_itemId; }
    int32_t getItemCount() const;
    int32_t getItemSubType() const;
    int32_t getItemCountOrSubType() const;
    std::shared_ptr<Item> getItem() const;
    bool isVirtual() const { return m_virtual; }
    bool isItemVisible() const { return m_itemVisible; }
    bool isShowingCount() const { return m_showCount; }

    // "1k" for 1000, "1.25k" for 1250; empty where no count is shown.
    static std::string countText(int count);

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const WYMLNodePtr& styleNode) override;

private:
    // The low 16 bits when they name an item type, else 0.
    static uint16_t itemTypeId(int32_t id);
    void drawGlowFrame(const Rect& area, uint8_t quality) const;

    int32_t m_itemId = 0;
    bool m_virtual = false;
    bool m_itemVisible = true;
    bool m_showCount = true;
};

using UIItemPtr = std::shared_ptr<UIItem>;
