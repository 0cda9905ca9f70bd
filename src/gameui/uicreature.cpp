/*
 * Shows a creature through the widget's held thing, which setCreature takes from outside or
 * setOutfit creates on demand, while the widget keeps its own copies of the outfit and the
 * direction. setOutfit pushes both to the creature. drawSelf pushes the outfit again only when it
 * differs and passes the image colour as the marked colour. Style keys reach the creature through
 * currentOutfit and setOutfit.
 */
#include "gameui/uicreature.h"

#include "assets/thingtype.h"
#include "core/wyml/wymlnode.h"
#include "game/creature.h"
#include "graphics/drawpoolmanager.h"

namespace {

constexpr uint8_t NO_DIRECTION = 8;

} // namespace

UICreature::~UICreature() { m_outfit = Outfit(); }

// A null creature drops the held thing and resets the outfit copy, but keeps the stored direction
// for the next creature that setOutfit makes.
void UICreature::setCreature(const std::shared_ptr<Creature>& creature)
{
    m_thing = creature;
    if (creature) {
        m_direction = creature->getDirection();
        m_outfit = creature->getOutfit();
    } else {
        m_outfit = Outfit();
    }
}

void UICreature::setOutfit(const Outfit& outfit)
{
    m_outfit = outfit;
    // From here on the held thing is set, so the creature calls below need no null check.
    if (!m_thing)
        m_thing = std::make_shared<Creature>();
    const auto creature = thingAs<Creature>();
    creature->setDirection(m_direction);
    creature->setOutfit(m_outfit, true);
    applyShader();
}

// Keeps the top-left corner and makes the rect size by size, so 64 gives 64×64.
void UICreature::setCreatureSize(uint8_t size)
{
    m_creatureSize = size;
    const Rect& rect = getRect();
    setRect(Rect(rect.left(), rect.top(), size, size));
}

void UICreature::setDirection(uint8_t direction)
{
    // Stored even without a creature, so a later setOutfit hands it to the creature it makes.
    m_direction = direction;
    if (m_thing)
        thingAs<Creature>()->setDirection(direction);
}

std::shared_ptr<Creature> UICreature::getCreature() const { return thingAs<Creature>(); }

// Reads the creature's direction, not the stored copy.
uint8_t UICreature::getDirection() const { return m_thing ? thingAs<Creature>()->getDirection() : NO_DIRECTION; }

// Compares before it writes: a steady widget changes nothing of its creature per frame, so a
// creature the map draws at the same time is only read here.
void UICreature::drawSelf(DrawPoolType drawPane)
{
    UIWidget::drawSelf(drawPane);
    // Only the foreground UI pane draws the creature, and only with a current pool and a creature.
    if (drawPane != DrawPoolType::FOREGROUND_UI || !g_drawPool.getCurrentPool() || !m_thing)
        return;
    Creature& creature = static_cast<Creature&>(*m_thing);
    if (creature.getOutfit() != m_outfit)
        creature.setOutfit(m_outfit, false);
    creature.setMarkedColor(getImageColor());
    creature.drawOutfit(getPaddingRect(), m_creatureSize, m_centered);
}

Outfit UICreature::currentOutfit()
{
    // Makes a creature with the default outfit first, so the outfit returned always comes from a
    // creature.
    if (!m_thing)
        setOutfit(Outfit());
    return thingAs<Creature>()->getOutfit();
}

// The creature's keys come first, then the widget's own: a key that fails stops both.
void UICreature::onStyleApply(std::string_view styleName, const WYMLNodePtr& styleNode)
{
    using ColourSetter = void (Outfit::*)(uint8_t);
    // Calls the setter only when the byte changes, but setOutfit runs either way; values are cut
    // to 8 bits, so 300 becomes 44.
    const auto applyColour = [this](uint8_t Outfit::*index, ColourSetter setter, int value) {
        Outfit outfit = currentOutfit();
        if (outfit.*index != static_cast<uint8_t>(value))
            (outfit.*setter)(static_cast<uint8_t>(value));
        setOutfit(outfit);
    };
    for (const WYMLNodePtr& node : styleNode->children()) {
        if (!node || node->isNull())
            continue;
        const std::string& tag = node->tag();
        if (tag == "creature-center") {
            setCenter(node->value<bool>());
        } else if (tag == "creature-size") {
            setCreatureSize(static_cast<uint8_t>(node->value<int>()));
        } else if (tag == "outfit-id") {
            // Also forces the creature category; the type keeps the low 16 bits of the value.
            const int type = node->value<int>();
            Outfit outfit = currentOutfit();
            outfit.category = ThingCategoryCreature;
            outfit.type = static_cast<uint16_t>(type);
            setOutfit(outfit);
        } else if (tag == "outfit-head") {
            applyColour(&Outfit::head, &Outfit::setHead, node->value<int>());
        } else if (tag == "outfit-body") {
            applyColour(&Outfit::body, &Outfit::setBody, node->value<int>());
        } else if (tag == "outfit-legs") {
            applyColour(&Outfit::legs, &Outfit::setLegs, node->value<int>());
        } else if (tag == "outfit-feet") {
            applyColour(&Outfit::feet, &Outfit::setFeet, node->value<int>());
        } else if (tag == "outfit-direction") {
            // Only stored: it reaches the creature at the next setOutfit, such as a later outfit
            // key of the same style.
            m_direction = static_cast<uint8_t>(node->value<int>());
        }
    }
    UIWidget::onStyleApply(styleName, styleNode);
}
