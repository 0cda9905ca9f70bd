// The two largest player messages: statistics (0xA0) and skills with the combat summary
// (0xA1). Both read the whole message first and keep what it sets as a list of steps; only a
// message read to its end applies them, in the order the fields came, so a message cut short
// changes no value of the player.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "game/game.h"
#include "game/localplayer.h"
#include "protocol/protocolgame.h"

namespace {

// True for the given client version and every later one, so each layout check below reads as "this
// version or newer".
bool client(int version) { return g_game.getClientVersion() >= version; }

constexpr int CLIENT_CAPACITY_HUNDREDTHS = 773;
constexpr int CLIENT_RATES_U16 = 1097;
constexpr int CLIENT_NEW_LAYOUTS = 1281;
constexpr int CLIENT_FOURTH_FORGE_SKILL = 1332;
constexpr int CLIENT_DEFENSE_EXTRA = 1500;
// Skill indices 0 to 7 are the basic skills, which carry a percent; 8 to 13 form the additional
// range, and the forge range starts at 14, its last index set in parsePlayerSkills.
constexpr uint8_t FIRST_ADDITIONAL_SKILL = 8;
constexpr uint8_t LAST_ADDITIONAL_SKILL = 13;
constexpr uint8_t FIRST_FORGE_SKILL = 14;
constexpr uint8_t BASIC_SKILLS = 8;

// What a message sets on the player, in the order it came.
using Steps = std::vector<std::function<void(LocalPlayer&)>>;

// With the feature set, four bytes are read; otherwise two, widened to u32. Health, mana and mana
// shield all use FeatureDoubleHealth.
uint32_t readWide(InputMessage& msg, Qln::GameFeature wideFeature)
{
    return feature(wideFeature) ? msg.getU32() : msg.getU16();
}

void setExperienceRate(Steps& steps, uint8_t type, uint16_t value)
{
    // type and value are captured by copy, so the step depends on nothing from the message once it
    // has been read.
    steps.emplace_back([type, value](LocalPlayer& p) { p.setExperienceRate(type, value); });
}

void setMagicLevel(Steps& steps, uint16_t level, uint16_t percent, uint16_t base)
{
    // Level, percent and base are set in one step, at the point where the magic level came in the
    // message.
    steps.emplace_back([=](LocalPlayer& p) {
        p.setMagicLevel(level, percent);
        p.setBaseMagicLevel(base);
    });
}

// A skill of the additional and forge ranges: a u16 level and a u16 base, no percent.
void readLevelAndBase(InputMessage& msg, Steps& steps, uint8_t skill)
{
    const uint16_t level = msg.getU16();
    const uint16_t base = msg.getU16();
    steps.emplace_back([=](LocalPlayer& p) {
        // The percent is set to 0, since these ranges carry none.
        p.setSkill(static_cast<Qln::Skill>(skill), level, 0);
        p.setBaseSkill(static_cast<Qln::Skill>(skill), base);
    });
}

} // namespace

// Fields are read in wire order. Experience rates, the magic level and the boost time become
// steps; every other value waits in a local and is set after the steps run.
void ProtocolGame::parsePlayerStats(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    Steps steps;
    const uint32_t health = readWide(msg, Qln::FeatureDoubleHealth);
    const uint32_t maxHealth = readWide(msg, Qln::FeatureDoubleHealth);
    uint32_t freeCapacity = readWide(msg, Qln::FeatureDoubleFreeCapacity);
    // From this version the capacity comes in hundredths, so 12345 becomes 123, the remainder
    // dropped by integer division.
    if (client(CLIENT_CAPACITY_HUNDREDTHS))
        freeCapacity /= 100;
    uint32_t totalCapacity = 0;
    // Also sent in hundredths, divided through float: 250075 becomes 2500. Outside this range the
    // value stays 0 and is still applied below.
    if (!client(CLIENT_NEW_LAYOUTS) && feature(Qln::FeatureTotalCapacity))
        totalCapacity = static_cast<uint32_t>(static_cast<float>(msg.getU32()) / 100.f);
    const uint64_t experience = feature(Qln::FeatureDoubleExperience) ? msg.getU64() : msg.getU32();
    const uint16_t level = feature(Qln::FeatureDoubleLevel) ? msg.getU16() : msg.getU8();
    const uint8_t levelPercent = msg.getU8();

    if (feature(Qln::FeatureExperienceBonus)) {
        // Older clients send the bonus as a double factor scaled by 100, so 1.5 gives a rate of
        // 150.
        if (!client(CLIENT_RATES_U16)) {
            // Any double may come: the rate is cut to what a u16 holds.
            setExperienceRate(steps, 0, static_cast<uint16_t>(std::clamp(msg.getDouble() * 100, 0.0, 65535.0)));
        } else {
            setExperienceRate(steps, 0, msg.getU16());
            // Rate type 1 is present only before the new layout, so clients from 1097 read five
            // u16 rates and clients from 1281 read four.
            if (!client(CLIENT_NEW_LAYOUTS))
                setExperienceRate(steps, 1, msg.getU16());
            for (uint8_t type = 2; type <= 4; ++type)
                setExperienceRate(steps, type, msg.getU16());
        }
    }

    const uint32_t mana = readWide(msg, Qln::FeatureDoubleHealth);
    const uint32_t maxMana = readWide(msg, Qln::FeatureDoubleHealth);
    // Before the new layout the magic level comes here; from 1281 it comes at the start of the
    // skills message instead.
    if (!client(CLIENT_NEW_LAYOUTS)) {
        const uint8_t magicLevel = msg.getU8();
        // Without base skills the base equals the current magic level.
        const uint8_t baseMagicLevel = feature(Qln::FeatureSkillsBase) ? msg.getU8() : magicLevel;
        const uint8_t percent = msg.getU8();
        setMagicLevel(steps, magicLevel, percent, baseMagicLevel);
    }
    // An absent field is 0 and is still applied below, replacing whatever value the player had.
    const uint8_t soul = feature(Qln::FeatureSoul) ? msg.getU8() : 0;
    const uint16_t stamina = feature(Qln::FeatureStamina) ? msg.getU16() : 0;
    const uint16_t baseSpeed = feature(Qln::FeatureSkillsBase) ? msg.getU16() : 0;
    const uint16_t regeneration = feature(Qln::FeatureRegenerationTime) ? msg.getU16() : 0;
    const uint16_t training = feature(Qln::FeatureOfflineTrainingTime) ? msg.getU16() : 0;
    if (client(CLIENT_RATES_U16)) {
        // The boost time is a u16, and the byte after it is dropped.
        const uint16_t boost = msg.getU16();
        steps.emplace_back([boost](LocalPlayer& p) { p.setStoreExpBoostTime(boost); });
        msg.getU8();
    }
    uint32_t manaShield = 0;
    uint32_t maxManaShield = 0;
    if (client(CLIENT_NEW_LAYOUTS)) {
        manaShield = readWide(msg, Qln::FeatureDoubleHealth);
        maxManaShield = readWide(msg, Qln::FeatureDoubleHealth);
    }

    // With no local player the message is still read in full, and nothing is applied.
    if (!m_localPlayer)
        return;
    LocalPlayer& player = *m_localPlayer;
    // The steps run before the direct setters, in the order their fields came.
    for (const auto& step : steps)
        step(player);
    player.setHealth(health, maxHealth);
    player.setFreeCapacity(freeCapacity);
    player.setTotalCapacity(totalCapacity);
    player.setExperience(experience);
    player.setLevel(level, levelPercent);
    player.setMana(mana, maxMana);
    player.setManaShield(manaShield, maxManaShield);
    player.setStamina(stamina);
    player.setSoul(soul);
    player.setBaseSpeed(baseSpeed);
    player.setRegenerationTime(regeneration);
    player.setOfflineTrainingTime(training);
}

// Everything this message sets becomes a step, including total capacity, so values are applied in
// wire order only once the whole message has been read.
void ProtocolGame::parsePlayerSkills(const InputMessagePtr& message)
{
    InputMessage& msg = *message;
    Steps steps;
    if (client(CLIENT_NEW_LAYOUTS)) {
        const uint16_t magicLevel = msg.getU16();
        const uint16_t base = msg.getU16();
        msg.getU16();
        const uint16_t percent = msg.getU16();
        // The percent comes in hundredths of a percent, so 4567 gives 45; the u16 before it is
        // dropped.
        setMagicLevel(steps, magicLevel, static_cast<uint8_t>(percent / 100), base);
    }

    // Each basic skill has a level, an optional base and a percent. In the new layout a dropped
    // u16 comes first, then a percent in hundredths, as with the magic level.
    for (uint8_t skill = 0; skill < BASIC_SKILLS; ++skill) {
        const uint16_t level = feature(Qln::FeatureDoubleSkills) ? msg.getU16() : msg.getU8();
        uint16_t base = level;
        // Without base skills the base equals the level; with them its width depends on
        // FeatureBaseSkillU16.
        if (feature(Qln::FeatureSkillsBase))
            base = feature(Qln::FeatureBaseSkillU16) ? msg.getU16() : msg.getU8();
        uint16_t percent;
        if (client(CLIENT_NEW_LAYOUTS)) {
            msg.getU16();
            percent = msg.getU16() / 100;
        } else {
            percent = msg.getU8();
        }
        steps.emplace_back([=](LocalPlayer& p) {
            p.setSkill(static_cast<Qln::Skill>(skill), level, percent);
            p.setBaseSkill(static_cast<Qln::Skill>(skill), base);
        });
    }

    if (feature(Qln::FeatureAdditionalSkills)) {
        const bool leech = feature(Qln::FeatureLeechSkills);
        // Without leech skills, indices 11 and 13 are not sent, so four skills are read instead of
        // six.
        for (uint8_t skill = FIRST_ADDITIONAL_SKILL; skill <= LAST_ADDITIONAL_SKILL; ++skill)
            if (leech || (skill != 11 && skill != 13))
                readLevelAndBase(msg, steps, skill);
    }
    if (feature(Qln::FeatureSkillsExtraByte))
        msg.getU8();
    // Two u32 are read; the first becomes total capacity and the second is dropped. With both
    // forge skills and the combat summary on, it runs twice, and the later step's value stays.
    const auto readTotalCapacity = [&] {
        const uint32_t total = msg.getU32();
        msg.getU32();
        steps.emplace_back([total](LocalPlayer& p) { p.setTotalCapacity(total); });
    };
    if (feature(Qln::FeatureForgeSkills)) {
        // Forge skills are 14 to 16, or 14 to 17 from 1332.
        const uint8_t last = client(CLIENT_FOURTH_FORGE_SKILL) ? 17 : 16;
        for (uint8_t skill = FIRST_FORGE_SKILL; skill <= last; ++skill)
            readLevelAndBase(msg, steps, skill);
        readTotalCapacity();
    }
    if (feature(Qln::FeatureCombatSummary)) {
        readTotalCapacity();
        const uint16_t flat = msg.getU16();
        const uint16_t attack = msg.getU16();
        const uint8_t attackElement = msg.getU8();
        const double converted = msg.getDouble();
        const uint8_t convertedElement = msg.getU8();
        std::array<double, 5> imbuements{};
        for (double& value : imbuements)
            value = msg.getDouble();
        const uint16_t defense = msg.getU16();
        const uint16_t armor = msg.getU16();
        // From 1500 an extra u16 follows the armor value and is dropped.
        if (client(CLIENT_DEFENSE_EXTRA))
            msg.getU16();
        const double mitigation = msg.getDouble();
        const double dodge = msg.getDouble();
        const uint16_t reflection = msg.getU16();
        // Up to 255 entries; an element sent twice keeps the last value read.
        std::map<uint8_t, double> absorb;
        const uint8_t count = msg.getU8();
        for (int i = 0; i < count; ++i) {
            const uint8_t element = msg.getU8();
            absorb[element] = msg.getDouble();
        }
        std::array<double, 3> forge{};
        for (double& value : forge)
            value = msg.getDouble();
        // The whole combat summary is applied in one step, after the steps read before it.
        steps.emplace_back([=](LocalPlayer& p) {
            p.setFlatDamageHealing(flat);
            p.setAttackInfo(attack, attackElement);
            p.setConvertedDamage(converted, convertedElement);
            p.setImbuements(imbuements);
            p.setDefenseInfo(defense, armor, mitigation, dodge, reflection);
            p.setCombatAbsorbValues(absorb);
            p.setForgeBonuses(forge);
        });
    }

    // Without a local player the message has still been read to its end, and no step runs.
    if (!m_localPlayer)
        return;
    for (const auto& step : steps)
        step(*m_localPlayer);
}
