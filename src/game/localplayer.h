#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "game/creature.h"
#include "map/pathfinding.h"

class Item;
class ScheduledEvent;
using ItemPtr = std::shared_ptr<Item>;
using ScheduledEventPtr = std::shared_ptr<ScheduledEvent>;

// The character the user controls. It walks ahead of the server (a pre-walked step shows at
// once and waits in a queue for the server's move to confirm it), locks walking for a while
// after a cancel or a death, and keeps the character's statistics: every setter stores only a
// change and then raises its event on the player with the new values followed by the old ones.
// Logic thread only; always owned by a shared pointer.
class LocalPlayer final : public Player
{
public:
    static constexpr size_t INVENTORY_SLOTS = 16;
    static constexpr size_t SKILLS = 18;

    LocalPlayer() : Player(KindLocalPlayer) { }
    ~LocalPlayer() override;

    // The last pre-walked position while steps wait for the server, else the real one.
    Position getPosition() const override;
    void onPositionChange(const Position& newPos, const Position& oldPos) override;
    // The server moved the player: confirms the oldest pre-walk or starts the server's step.
    void walk(const Position& oldPos, const Position& newPos) override;
    void terminateWalk() override;
    void onWalkUpdate() override;

    // --- walking ---
    void lockWalk(uint16_t millis = 250);
    void unlockWalk() { m_walkLockExpiration = 0; }
    bool isWalkLocked() const;
    bool canWalk(bool ignoreLock = false);
    void preWalk(Qln::Direction direction);
    bool isPreWalking() const { return !m_preWalks.empty(); }
    bool isServerWalking() const { return m_serverWalking; }
    // The server's walk-cancel message.
    void cancelWalk(Qln::Direction direction = Qln::InvalidDirection);
    const std::deque<Position>& getPreWalks() const { return m_preWalks; }
    // Forgets the steps waiting for the server (a map description placed the player anew).
    void clearPreWalks();

    // --- auto-walk ---
    // Searches a route from the real position on the worker pool and hands it to
    // Game::autoWalk; a failed search is retried while retries are left (see onAutoWalkPath).
    // Always true.
    bool autoWalk(const Position& destination, bool retry = false);
    void stopAutoWalk();
    bool isAutoWalking() const { return m_autoWalkDestination.isValid(); }
    const Position& getAutoWalkDestination() const { return m_autoWalkDestination; }
    // Where a route cut to its first 127 steps ends: reaching it searches on.
    const Position& getLastAutoWalkPosition() const { return m_lastAutoWalkPosition; }

    // --- statistics ---
    void setStates(uint64_t states);
    void setSkill(Qln::Skill skill, uint16_t level, uint16_t levelPercent);
    void setBaseSkill(Qln::Skill skill, uint16_t baseLevel);
    void setHealth(uint32_t health, uint32_t maxHealth);
    void setFreeCapacity(uint32_t freeCapacity);
    void setTotalCapacity(uint32_t totalCapacity);
    void setExperience(uint64_t experience);
    void setLevel(uint16_t level, uint8_t levelPercent);
    void setMana(uint32_t mana, uint32_t maxMana);
    void setManaShield(uint32_t manaShield, uint32_t maxManaShield);
    void setMagicLevel(uint16_t magicLevel, uint16_t magicLevelPercent);
    void setBaseMagicLevel(uint16_t baseMagicLevel);
    void setSoul(uint8_t soul);
    void setStamina(uint16_t stamina);
    void setKnown(bool known) { m_known = known; }
    void setInventoryItem(Qln::InventorySlot slot, const ItemPtr& item);
    void setResourceBalance(Qln::ResourceTypes_t type, uint64_t value);
    void setSpells(const std::vector<uint16_t>& spells);
    void setPremium(bool premium);
    void setBlessings(uint16_t blessings);
    void setRegenerationTime(uint16_t regenerationTime);
    void setOfflineTrainingTime(uint16_t offlineTrainingTime);
    void setFlatDamageHealing(uint16_t flatDamageHealing);
    void setSerene(bool serene);
    void setHarmony(uint8_t harmony);
    void setStoreExpBoostTime(uint16_t time) { m_storeExpBoostTime = time; }
    void setSupplyStashAvailable(bool available) { m_supplyStashAvailable = available; }
    void setInventoryItemCounts(std::map<std::pair<uint16_t, uint8_t>, uint32_t> counts)
    {
        m_inventoryItemCounts = std::move(counts);
    }
    void setOsvIndicador(int32_t value) { m_osvIndicador = value; }

    uint64_t getStates() const { return m_states; }
    uint16_t getSkillLevel(Qln::Skill skill) const { return skill < SKILLS ? m_skills[skill].level : 0; }
    uint16_t getSkillBaseLevel(Qln::Skill skill) const { return skill < SKILLS ? m_skills[skill].baseLevel : 0; }
    uint16_t getSkillLevelPercent(Qln::Skill skill) const { return skill < SKILLS ? m_skills[skill].levelPercent : 0; }
    uint32_t getHealth() const { return m_health; }
    uint32_t getMaxHealth() const { return m_maxHealth; }
    uint32_t getFreeCapacity() const { return m_freeCapacity; }
    uint32_t getTotalCapacity() const { return m_totalCapacity; }
    uint32_t getMana() const { return m_mana; }
    uint32_t getMaxMana() const { return m_maxMana; }
    uint32_t getManaShield() const { return m_manaShield; }
    uint32_t getMaxManaShield() const { return m_maxManaShield; }
    uint64_t getExperience() const { return m_experience; }
    uint16_t getLevel() const { return m_level; }
    uint8_t getLevelPercent() const { return m_levelPercent; }
    uint16_t getMagicLevel() const { return m_magicLevel; }
    uint16_t getMagicLevelPercent() const { return m_magicLevelPercent; }
    uint16_t getBaseMagicLevel() const { return m_baseMagicLevel; }
    uint8_t getSoul() const { return m_soul; }
    uint16_t getStamina() const { return m_stamina; }
    uint16_t getBlessings() const { return m_blessings; }
    uint16_t getRegenerationTime() const { return m_regenerationTime; }
    uint16_t getOfflineTrainingTime() const { return m_offlineTrainingTime; }
    uint16_t getStoreExpBoostTime() const { return m_storeExpBoostTime; }
    uint16_t getFlatDamageHealing() const { return m_flatDamageHealing; }
    uint8_t getHarmony() const { return m_harmony; }
    bool isSerene() const { return m_serene; }
    bool isPremium() const { return m_premium; }
    bool isKnown() const { return m_known; }
    bool isSupplyStashAvailable() const { return m_supplyStashAvailable; }
    int32_t getOsvIndicador() const { return m_osvIndicador; }
    const std::vector<uint16_t>& getSpells() const { return m_spells; }
    // Null outside the sixteen slots.
    ItemPtr getInventoryItem(Qln::InventorySlot slot) const;
    uint64_t getResourceBalance(Qln::ResourceTypes_t type) const;
    // Bank balance plus carried gold.
    uint64_t getTotalMoney() const;
    bool hasEquippedItemId(uint16_t itemId, uint8_t tier) const;
    // The server's count when it sent one, else the items seen in the inventory and the open
    // containers (a stack counts its items).
    uint32_t getInventoryCount(uint16_t itemId, uint8_t tier) const;

    // --- the character sheet, set by the protocol (localplayersheet.cpp) ---
    // Each stores only a change and then raises its event with the new values.
    void setAttackInfo(uint16_t value, uint8_t element);
    void setConvertedDamage(double value, uint8_t element);
    void setImbuements(const std::array<double, 5>& values);
    void setDefenseInfo(uint16_t defense, uint16_t armor, double mitigation, double dodge, uint16_t damageReflection);
    // The event carries the new map only.
    void setCombatAbsorbValues(const std::map<uint8_t, double>& values);
    void setForgeBonuses(const std::array<double, 3>& bonuses);
    // A type not held yet counts as 0.
    void setExperienceRate(uint8_t type, uint16_t value);
    uint16_t getAttackValue() const { return m_attackValue; }
    uint8_t getAttackElement() const { return m_attackElement; }
    const std::map<uint8_t, double>& getCombatAbsorbValues() const { return m_combatAbsorbValues; }
    uint16_t getExperienceRate(uint8_t type) const;
    // Whether the position is on the real position's floor and inside the aware range less
    // one square on the left and top sides.
    bool hasSight(const Position& pos) const;

protected:
    size_t getPreWalkCount() const override { return m_preWalks.size(); }
    void onSpeedSet() override { registerAdjustInvalidPosEvent(); }

private:
    struct SkillValues
    {
        uint16_t level = 0;
        uint16_t baseLevel = 0;
        uint16_t levelPercent = 0;
    };

    // Gives up the unconfirmed pre-walks after the longer of a step and the ping (plus 100 ms,
    // at most 1000 ms).
    void registerAdjustInvalidPosEvent();
    // After a cancelled step while auto-walking: searches again in 200 ms, at most four times.
    bool retryAutoWalk();
    void onAutoWalkPath(const PathFindResultPtr& result);
    // Runs autoWalk (destination, true) after the delay as the pending continuation.
    void scheduleAutoWalk(const Position& destination, int delay);
    std::shared_ptr<LocalPlayer> self() { return static_self_cast<LocalPlayer>(); }

    std::deque<Position> m_preWalks;
    ScheduledEventPtr m_serverAdjustEvent;
    ScheduledEventPtr m_autoWalkContinueEvent;
    Position m_lastAutoWalkPosition;
    Position m_autoWalkDestination;
    uint8_t m_autoWalkRetries = 0;
    int64_t m_walkLockExpiration = 0;
    int32_t m_osvIndicador = 0;
    bool m_premium = false;
    bool m_known = false;
    bool m_serverWalking = false;
    bool m_serene = false;
    bool m_supplyStashAvailable = false;
    std::array<ItemPtr, INVENTORY_SLOTS> m_inventory;
    std::array<SkillValues, SKILLS> m_skills{};
    std::vector<uint16_t> m_spells;
    absl::flat_hash_map<uint8_t, uint64_t> m_resourcesBalance;
    std::map<std::pair<uint16_t, uint8_t>, uint32_t> m_inventoryItemCounts;
    uint64_t m_states = 0;
    uint16_t m_blessings = 0;
    uint32_t m_freeCapacity = 0;
    uint32_t m_totalCapacity = 0;
    uint32_t m_health = 0;
    uint32_t m_maxHealth = 0;
    uint64_t m_experience = 0;
    uint16_t m_level = 0;
    uint8_t m_levelPercent = 0;
    uint32_t m_mana = 0;
    uint32_t m_maxMana = 0;
    uint32_t m_manaShield = 0;
    uint32_t m_maxManaShield = 0;
    uint16_t m_magicLevel = 0;
    uint16_t m_magicLevelPercent = 0;
    uint16_t m_baseMagicLevel = 0;
    uint8_t m_soul = 0;
    uint16_t m_stamina = 0;
    uint16_t m_regenerationTime = 0;
    uint16_t m_offlineTrainingTime = 0;
    uint16_t m_storeExpBoostTime = 0;
    uint16_t m_flatDamageHealing = 0;
    uint8_t m_harmony = 0;
    // The character sheet.
    uint16_t m_attackValue = 0;
    uint8_t m_attackElement = 0;
    double m_convertedDamage = 0;
    uint8_t m_convertedDamageElement = 0;
    std::array<double, 5> m_imbuementValues{};
    uint16_t m_defenseValue1 = 0;
    uint16_t m_defenseValue2 = 0;
    uint16_t m_defenseValue3 = 0;
    std::array<double, 2> m_defenseReals{};
    std::map<uint8_t, double> m_combatAbsorbValues;
    std::array<double, 3> m_forgeBonuses{};
    std::map<uint8_t, uint16_t> m_experienceRates;
};

using LocalPlayerPtr = std::shared_ptr<LocalPlayer>;
