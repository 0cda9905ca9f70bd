// The effect and missile widgets: one drawing rule for both.
#include "map/uieffect.h"

#include "assets/thingtype.h"
#include "core/wyml/wymlnode.h"
#include "game/effect.h"
#include "game/missile.h"
#include "game/thingtypelookup.h"
#include "graphics/drawpoolmanager.h"
#include "map/uimissile.h"
#include "map/uithingview.h"

namespace {

// A background with alpha at or below this is skipped, not drawn.
constexpr float MIN_VISIBLE_OPACITY = 0.003f;
// Every missile gets this direction whenever its id is set.
constexpr uint8_t SOUTH = 2;
// What getDirection reports while no missile exists.
constexpr uint8_t NO_DIRECTION = 8;

// Background and image, the thing (when shown) in its frame buffer, then border, icon and text.
// The widget's colour is not applied to the thing.
template<typename Widget>
void drawThingWidget(Widget& widget, Thing* thing)
{
    // Without a current draw pool nothing is drawn, not even the background or text.
    if (!g_drawPool.getCurrentPool())
        return;
    const Rect& rect = widget.getRect();
    if (widget.getBackgroundColor().aF() > MIN_VISIBLE_OPACITY)
        widget.drawBackground(rect);
    widget.drawImage(rect);
    if (thing) {
        ThingType* type = thing->getThingType();
        // A thing without a type passes size 0, so the frame is one sprite's side; the thing goes
        // into the padding rect, not the full rect.
        uithingview::drawInFrame(*thing, type ? type->getExactSize(0, 0, 0, 0, 0) : 0, widget.getPaddingRect());
    }
    widget.drawBorder(rect);
    widget.drawIcon(rect);
    widget.drawText(rect);
}

} // namespace

UIEffect::UIEffect()
{
    setDraggable(true);
    setGameWidget(true);
}

UIEffect::~UIEffect()
{
    m_effect.reset();
    m_shaderName.clear();
}

void UIEffect::setEffectId(int32_t id)
{
    // Id 0 drops the effect, so getEffectId reads 0 and nothing is drawn; the next nonzero id
    // makes a new one.
    if (id == 0) {
        m_effect.reset();
        return;
    }
    // The id is cut to 16 bits before the table check, so 65537 is checked and set as 1.
    if (!m_effect)
        m_effect = std::make_shared<Effect>();
    // An id outside the table leaves the effect's own.
    if (const auto low = static_cast<uint16_t>(id); isThingIdInTable(low, ThingCategoryEffect))
        m_effect->setId(low);
    // The stored name is applied again on every nonzero id, also when the table check left the id
    // unchanged.
    uithingview::applyShader(*m_effect, m_shaderName);
}

int32_t UIEffect::getEffectId() const { return m_effect ? static_cast<int32_t>(m_effect->getId()) : 0; }

void UIEffect::setShader(std::string_view name)
{
    // The name is kept without an effect, so setEffectId applies it to one made later.
    m_shaderName = name;
    if (m_effect)
        uithingview::applyShader(*m_effect, m_shaderName);
}

// False when no effect exists or its shader id names no registered program.
bool UIEffect::hasShader() const { return uithingview::hasShader(m_effect.get()); }

void UIEffect::drawSelf(DrawPoolType drawPane)
{
    // Drawn only in the foreground UI pass; a hidden effect still leaves background, image,
    // border, icon and text drawn.
    if (drawPane == DrawPoolType::FOREGROUND_UI)
        drawThingWidget(*this, m_effectVisible ? m_effect.get() : nullptr);
}

void UIEffect::onStyleApply(std::string_view styleName, const WYMLNodePtr& styleNode)
{
    // Children apply in order, so a later tag overrides an earlier one; null nodes are skipped.
    for (const WYMLNodePtr& node : styleNode->children()) {
        if (!node || node->isNull())
            continue;
        const std::string& tag = node->tag();
        if (tag == "effect-id")
            setEffectId(node->value<int>());
        else if (tag == "effect-visible")
            setEffectVisible(node->value<bool>());
        else if (tag == "virtual")
            setVirtual(node->value<bool>());
    }
    // Base styling runs after the effect tags.
    UIWidget::onStyleApply(styleName, styleNode);
}

UIMissile::UIMissile()
{
    setDraggable(true);
    setGameWidget(true);
}

UIMissile::~UIMissile()
{
    m_missile.reset();
    m_shaderName.clear();
}

void UIMissile::setMissileId(int32_t id)
{
    if (id == 0) {
        m_missile.reset();
        return;
    }
    if (!m_missile)
        m_missile = std::make_shared<Missile>();
    // Unlike effect ids, missile ids are not checked against a table; the id is only cut to 16
    // bits.
    m_missile->setId(static_cast<uint16_t>(id));
    // This resets the direction to south on an existing missile too.
    m_missile->setDirection(SOUTH);
    uithingview::applyShader(*m_missile, m_shaderName);
}

void UIMissile::setDirection(uint8_t direction)
{
    // Without a missile the direction is dropped, not kept for later.
    if (m_missile)
        m_missile->setDirection(direction);
}

int32_t UIMissile::getMissileId() const { return m_missile ? static_cast<int32_t>(m_missile->getId()) : 0; }
uint8_t UIMissile::getDirection() const { return m_missile ? m_missile->getDirection() : NO_DIRECTION; }

void UIMissile::setShader(std::string_view name)
{
    m_shaderName = name;
    if (m_missile)
        uithingview::applyShader(*m_missile, m_shaderName);
}

bool UIMissile::hasShader() const { return uithingview::hasShader(m_missile.get()); }

void UIMissile::drawSelf(DrawPoolType drawPane)
{
    if (drawPane == DrawPoolType::FOREGROUND_UI)
        drawThingWidget(*this, m_missileVisible ? m_missile.get() : nullptr);
}

void UIMissile::onStyleApply(std::string_view styleName, const WYMLNodePtr& styleNode)
{
    for (const WYMLNodePtr& node : styleNode->children()) {
        if (!node || node->isNull())
            continue;
        const std::string& tag = node->tag();
        // A "direction" tag before "missile-id" is lost: no missile exists yet, or setMissileId
        // resets it to south.
        if (tag == "missile-id")
            setMissileId(node->value<int>());
        else if (tag == "missile-visible")
            setMissileVisible(node->value<bool>());
        else if (tag == "virtual")
            setVirtual(node->value<bool>());
        else if (tag == "direction")
            setDirection(static_cast<uint8_t>(node->value<int>()));
    }
    UIWidget::onStyleApply(styleName, styleNode);
}
