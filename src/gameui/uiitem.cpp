/*
 * Draws an item widget: background and image, then, when the item is shown, a glow frame, the item
 * scaled through its frame, its slots and a count, then border, icon and text. The setters keep
 * m_itemId as the id asked for and a shared Item in m_thing. drawSelf applies that id again each
 * frame and copies the widget's colour and glow suppression into the item only when they differ.
 * Style keys feed the same setters before the base style is applied.
 */
#include "gameui/uiitem.h"

#include <fmt/format.h>

#include "assets/thingtypemanager.h"
#include "core/wyml/wymlnode.h"
#include "game/gameconfig.h"
#include "game/item.h"
#include "game/thingtypelookup.h"
#include "graphics/bitmapfont.h"
#include "graphics/drawpoolmanager.h"
#include "script/luavaluecasts.h"

namespace {

constexpr float MIN_VISIBLE_OPACITY = 0.003f;
const Color COUNT_COLOR(231, 231, 231, 255);
// Each glow rectangle lies this many pixels inside the previous one; one this small or smaller
// ends the frame.
constexpr int GLOW_STEP = 3;
constexpr int GLOW_MIN_SIDE = 4;
constexpr int GLOW_RECTS = 4;

// Quality 1 is white, 2 is blue, and any other value is gold; drawSelf only asks for a nonzero
// quality.
Color glowColor(uint8_t quality)
{
    switch (quality) {
    case 1: return Color(255, 255, 255, 40);
    case 2: return Color(75, 155, 255, 46);
    default: return Color(240, 185, 35, 50);
    }
}

} // namespace

UIItem::UIItem()
{
    setDraggable(true);
    setGameWidget(true);
}

uint16_t UIItem::itemTypeId(int32_t id)
{
    // Only the low 16 bits are tried: 65537 becomes 1, kept only when the item table has that id.
    const auto low = static_cast<uint16_t>(id);
    return isThingIdInTable(low, ThingCategoryItem) ? low : 0;
}

void UIItem::setItemId(int32_t id)
{
    m_itemId = id;
    if (id == 0) {
        // Releasing drops only the widget's reference; another holder of a shared item keeps it.
        m_thing.reset();
    } else {
        if (!m_thing)
            m_thing = std::make_shared<Item>();
        m_thing->setId(itemTypeId(id));
        applyShader();
    }
    invokeLuaField("onItemChange");
}

void UIItem::setItemCount(int32_t count)
{
    // Without an item the count is dropped, but the event still fires.
    if (m_thing)
        thingAs<Item>()->setCount(count);
    invokeLuaField("onItemChange");
}

void UIItem::setItem(const std::shared_ptr<Item>& item)
{
    m_thing = item;
    // A null item clears m_thing but leaves the stored id, which drawSelf ignores while there is
    // no item.
    if (item)
        m_itemId = static_cast<int32_t>(item->getId());
    invokeLuaField("onItemChange");
}

std::shared_ptr<Item> UIItem::getItem() const { return thingAs<Item>(); }
int32_t UIItem::getItemId() const { return m_thing ? static_cast<int32_t>(m_thing->getId()) : 0; }
int32_t UIItem::getItemCount() const { return m_thing ? thingAs<Item>()->getCount() : 0; }
int32_t UIItem::getItemSubType() const { return m_thing ? thingAs<Item>()->getSubType() : 0; }
int32_t UIItem::getItemCountOrSubType() const { return m_thing ? thingAs<Item>()->getCountOrSubType() : 0; }

std::string UIItem::countText(int count)
{
    if (count <= 1)
        return {};
    if (count < 1000)
        return std::to_string(count);
    // fmt prints the float in its shortest form, so 1000000 gives "1000k".
    return fmt::format("{}k", static_cast<float>(count) / 1000.f);
}

void UIItem::drawGlowFrame(const Rect& area, uint8_t quality) const
{
    const Color color = glowColor(quality);
    Rect rect = area;
    for (int i = 0; i < GLOW_RECTS; ++i) {
        // Each rectangle is 6 px narrower than the last: a 32 px area draws 32, 26, 20 and 14, and
        // a 10 px area draws once, since the next would be 4.
        if (rect.width() <= GLOW_MIN_SIDE || rect.height() <= GLOW_MIN_SIDE)
            break;
        g_drawPool.addFilledRect(rect, color);
        rect = Rect::fromEdges(rect.left() + GLOW_STEP, rect.top() + GLOW_STEP, rect.right() - GLOW_STEP,
                               rect.bottom() - GLOW_STEP);
    }
}

// Compares before it writes: a steady widget changes nothing of its item per frame.
void UIItem::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND_UI || !g_drawPool.getCurrentPool())
        return;
    const Rect& rect = getRect();
    if (getBackgroundColor().aF() > MIN_VISIBLE_OPACITY)
        drawBackground(rect);
    drawImage(rect);

    if (m_itemVisible && m_thing) {
        Item& item = static_cast<Item&>(*m_thing);
        // The stored id is applied only when it differs from the item's, so setId runs just when
        // the resolved type changes.
        if (item.getId() != static_cast<uint32_t>(m_itemId))
            if (const uint16_t id = itemTypeId(m_itemId); id != item.getId())
                item.setId(id);
        // Only widgets whose id starts with "item" suppress the item's glow and draw the glow
        // frame instead.
        const bool itemWidget = getId().starts_with("item");
        if (item.isGlowSuppressed() != itemWidget)
            item.setGlowSuppressed(itemWidget);
        const Rect area = getPaddingRect();
        if (itemWidget && item.getGlowQuality() != 0)
            drawGlowFrame(area, item.getGlowQuality());

        ThingType* type = item.getThingType();
        // Exact size of frame 0 at the item's current patterns and animation phase; 0 when there
        // is no type.
        const int exact = type ? type->getExactSize(0, item.getXPattern(), item.getYPattern(), item.getZPattern(),
                                                    item.getCurrentAnimationPhase())
                               : 0;
        if (getColor().rgba() != item.getColor().rgba())
            item.setColor(getColor());
        drawThingInFrame(exact);
        if (item.getSlotCount() != 0)
            item.drawSlots(area);

        const BitmapFontPtr& font = getFontPtr();
        // Counts appear only for stackable or chargeable types, drawn bottom-right 3 px in from
        // the edge; countText hides 0 and 1.
        if (font && m_showCount && type && (type->isStackable() || type->isChargeable())) {
            if (const std::string text = countText(item.getCountOrSubType()); !text.empty())
                font->drawText(text, Rect::fromEdges(rect.left(), rect.top(), rect.right() - 3, rect.bottom()),
                               COUNT_COLOR, Fw::AlignBottomRight);
        }
    }

    drawBorder(rect);
    drawIcon(rect);
    drawText(rect);
}

// The item's keys come first, then the widget's own: a key that fails stops both.
void UIItem::onStyleApply(std::string_view styleName, const WYMLNodePtr& styleNode)
{
    for (const WYMLNodePtr& node : styleNode->children()) {
        if (!node || node->isNull())
            continue;
        const std::string& tag = node->tag();
        if (tag == "item-id")
            setItemId(node->value<int>());
        else if (tag == "item-count")
            setItemCount(node->value<int>());
        else if (tag == "item-visible")
            setItemVisible(node->value<bool>());
        else if (tag == "virtual")
            setVirtual(node->value<bool>());
        else if (tag == "always-show-count")
            setShowCount(node->value<bool>());
    }
    UIWidget::onStyleApply(styleName, styleNode);
}
