// The local player's character-sheet values, which only the protocol sets, and its sight.
#include <cstdlib>
#include <tuple>

#include "game/localplayer.h"
#include "map/map.h"
#include "script/luavaluecasts.h"

void LocalPlayer::setAttackInfo(uint16_t value, uint8_t element)
{
    // Both fields are compared at once, so an unchanged pair raises no event.
    if (std::tie(m_attackValue, m_attackElement) == std::tie(value, element))
        return;
    // The fields are stored before the event, so a handler that reads the getters sees the new
    // values.
    m_attackValue = value;
    m_attackElement = element;
    invokeLuaField("onAttackInfoChange", value, element);
}

void LocalPlayer::setConvertedDamage(double value, uint8_t element)
{
    if (std::tie(m_convertedDamage, m_convertedDamageElement) == std::tie(value, element))
        return;
    m_convertedDamage = value;
    m_convertedDamageElement = element;
    invokeLuaField("onConvertedDamageChange", value, element);
}

void LocalPlayer::setImbuements(const std::array<double, 5>& values)
{
    if (m_imbuementValues == values)
        return;
    m_imbuementValues = values;
    // The array is compared element by element, and the event gets its five values as separate
    // arguments in array order.
    invokeLuaField("onImbuementsChange", values[0], values[1], values[2], values[3], values[4]);
}

void LocalPlayer::setDefenseInfo(uint16_t defense, uint16_t armor, double mitigation, double dodge,
                                 uint16_t damageReflection)
{
    // A difference in any one of the five values stores all of them and raises a single event.
    if (std::tie(m_defenseValue1, m_defenseValue2, m_defenseReals[0], m_defenseReals[1], m_defenseValue3) ==
        std::tie(defense, armor, mitigation, dodge, damageReflection))
        return;
    m_defenseValue1 = defense;
    m_defenseValue2 = armor;
    // Index 0 holds the mitigation and index 1 the dodge.
    m_defenseReals = {mitigation, dodge};
    m_defenseValue3 = damageReflection;
    invokeLuaField("onDefenseInfoChange", defense, armor, mitigation, dodge, damageReflection);
}

void LocalPlayer::setCombatAbsorbValues(const std::map<uint8_t, double>& values)
{
    if (m_combatAbsorbValues == values)
        return;
    m_combatAbsorbValues = values;
    // The whole map is passed, so a key that was removed shows only by its absence.
    invokeLuaField("onCombatAbsorbValuesChange", values);
}

void LocalPlayer::setForgeBonuses(const std::array<double, 3>& bonuses)
{
    if (m_forgeBonuses == bonuses)
        return;
    m_forgeBonuses = bonuses;
    invokeLuaField("onForgeBonusesChange", bonuses[0], bonuses[1], bonuses[2]);
}

void LocalPlayer::setExperienceRate(uint8_t type, uint16_t value)
{
    // operator[] inserts 0 for an unseen type before the comparison. For example,
    // setExperienceRate(3, 0) on an empty map stores {3: 0} with no event, while (3, 150) stores
    // the value and raises (3, 150).
    uint16_t& rate = m_experienceRates[type];
    if (rate == value)
        return;
    rate = value;
    invokeLuaField("onExperienceRateChange", type, value);
}

uint16_t LocalPlayer::getExperienceRate(uint8_t type) const
{
    // Uses find because this method is const and must not insert an entry.
    const auto it = m_experienceRates.find(type);
    return it == m_experienceRates.end() ? 0 : it->second;
}

bool LocalPlayer::hasSight(const Position& pos) const
{
    // Player::getPosition gives the real server position, not the pre-walked one that
    // LocalPlayer's override returns.
    const Position real = Player::getPosition();
    const AwareRange& range = g_map.getAwareRange();
    // The casts to int keep the subtraction from wrapping. Only left and top bound both sides:
    // with left 8 and a real x of 100, x 93 to 107 are in sight and 108 is not.
    return pos.z == real.z && std::abs(int(pos.x) - int(real.x)) <= int(range.left) - 1 &&
           std::abs(int(pos.y) - int(real.y)) <= int(range.top) - 1;
}
