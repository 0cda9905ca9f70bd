#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/outfit.h"
#include "gameui/uithingwidget.h"

class Creature;

// Shows a creature, or an outfit on a creature the widget makes itself, through the creature's
// own drawing into a rectangle: filling the padding rectangle, or a square of the creature size
// at its top-left corner. The widget's outfit is pushed to the creature whenever they differ,
// and an image colour other than white marks the creature.
class UICreature : public UIThingWidget
{
public:
    ~UICreature() override;

    // Takes the creature's direction and outfit; nil resets the outfit and keeps the direction.
    void setCreature(const std::shared_ptr<Creature>& creature);
    // Makes the creature when there is none and gives it the direction and the outfit.
    void setOutfit(const Outfit& outfit);
    // A square of `size` pixels at the same top-left corner; 0 fills the padding rectangle.
    void setCreatureSize(uint8_t size);
    uint8_t getCreatureSize() const { return m_creatureSize; }
    void setDirection(uint8_t direction);
    // 8 (no direction) without a creature.
    uint8_t getDirection() const;
    void setCenter(bool centered) { m_centered = centered; }
    bool isCentered() const { return m_centered; }
    std::shared_ptr<Creature> getCreature() const;
    const Outfit& getOutfit() const { return m_outfit; }

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const WYMLNodePtr& styleNode) override;

private:
    // The creature's outfit, the creature made first when there is none.
    Outfit currentOutfit();

    uint8_t m_creatureSize = 0;
    uint8_t m_direction = 2;
    Outfit m_outfit;
    bool m_centered = true;
};

using UICreaturePtr = std::shared_ptr<UICreature>;
