// The effect and missile widgets.
#include "gameui/uieffect.h"

#include "core/wyml/wymlnode.h"
#include "game/effect.h"
#include "game/missile.h"
#include "game/thingtypelookup.h"
#include "gameui/uimissile.h"

namespace {

// The direction each new missile id starts facing.
constexpr uint8_t SOUTH = 2;
constexpr uint8_t NO_DIRECTION = 8;

} // namespace

UIEffect::UIEffect()
{
    setDraggable(true);
    setGameWidget(true);
}

// For example, 65541 keeps its low 16 bits, 5, and sets them only if 5 is a slot of the effect
// table; every non-zero id reapplies the shader.
void UIEffect::setEffectId(int32_t id)
{
    if (id == 0) {
        m_thing.reset();
        return;
    }
    if (!m_thing)
        m_thing = std::make_shared<Effect>();
    // An id outside the table leaves the effect's own.
    if (const auto low = static_cast<uint16_t>(id); isThingIdInTable(low, ThingCategoryEffect))
        m_thing->setId(low);
    applyShader();
}

// Takes the effect as given, null included, with neither the table check nor the applyShader step
// of setEffectId.
void UIEffect::setEffect(const std::shared_ptr<Effect>& effect) { m_thing = effect; }

std::shared_ptr<Effect> UIEffect::getEffect() const { return thingAs<Effect>(); }
// 0 without an effect, the same value that releases one.
int32_t UIEffect::getEffectId() const { return m_thing ? static_cast<int32_t>(m_thing->getId()) : 0; }

// Drawing is shared with UIMissile through drawFramedThing, which gets the widget's visible flag.
void UIEffect::drawSelf(DrawPoolType drawPane) { drawFramedThing(drawPane, m_effectVisible); }

void UIEffect::onStyleApply(std::string_view styleName, const WYMLNodePtr& styleNode)
{
    for (const WYMLNodePtr& node : styleNode->children()) {
        if (!node || node->isNull())
            continue;
        const std::string& tag = node->tag();
        // Keys apply in order; an effect-id of 0 releases the effect.
        if (tag == "effect-id")
            setEffectId(node->value<int>());
        else if (tag == "effect-visible")
            setEffectVisible(node->value<bool>());
        else if (tag == "virtual")
            setVirtual(node->value<bool>());
    }
    UIWidget::onStyleApply(styleName, styleNode);
}

UIMissile::UIMissile()
{
    setDraggable(true);
    setGameWidget(true);
}

// Unlike setEffectId there is no table check: the low 16 bits of any non-zero id are set, and the
// direction goes back to south each time.
void UIMissile::setMissileId(int32_t id)
{
    if (id == 0) {
        m_thing.reset();
        return;
    }
    if (!m_thing)
        m_thing = std::make_shared<Missile>();
    m_thing->setId(static_cast<uint16_t>(id));
    thingAs<Missile>()->setDirection(SOUTH);
    applyShader();
}

// Without a missile nothing is stored, so this direction is lost.
void UIMissile::setDirection(uint8_t direction)
{
    if (m_thing)
        thingAs<Missile>()->setDirection(direction);
}

void UIMissile::setMissile(const std::shared_ptr<Missile>& missile) { m_thing = missile; }

std::shared_ptr<Missile> UIMissile::getMissile() const { return thingAs<Missile>(); }
int32_t UIMissile::getMissileId() const { return m_thing ? static_cast<int32_t>(m_thing->getId()) : 0; }
uint8_t UIMissile::getDirection() const { return m_thing ? thingAs<Missile>()->getDirection() : NO_DIRECTION; }

void UIMissile::drawSelf(DrawPoolType drawPane) { drawFramedThing(drawPane, m_missileVisible); }

void UIMissile::onStyleApply(std::string_view styleName, const WYMLNodePtr& styleNode)
{
    for (const WYMLNodePtr& node : styleNode->children()) {
        if (!node || node->isNull())
            continue;
        const std::string& tag = node->tag();
        // A direction key must come after missile-id: one placed before it either finds no missile
        // or is reset to south.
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
