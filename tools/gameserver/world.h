#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "game/const.h"
#include "game/position.h"
#include "gameserver/messagebuilder.h"

// A small deterministic world for the loopback game server, the tests and the benchmarks: an
// island on the surface floor made from a seed (ground, water, walls and trees), the local
// player in its middle and a few creatures, and the server messages that describe it and
// play it: the full map description, the player's steps with their edge slices and its
// statistics, creature moves, and items put down and taken away. One seed gives the same bytes on every run.
namespace gameserver {

// Versions, features and the island's size, from a small WYML file:
//   world:
//     client-version: 1098
//     protocol-version: 1098
//     features:
//       - 31
//     seed: 7
//     size: 48
//     creatures: 6
struct WorldSetup
{
    uint16_t clientVersion = 1098;
    uint16_t protocolVersion = 1098;
    std::vector<int> features;
    uint32_t seed = 1;
    int size = 48; // the island's square side in tiles
    int creatures = 6;
    // Whether sessions carry what happens in view (effects, missiles, the light, hits) beside
    // the map's own messages.
    bool happenings = true;

    bool hasFeature(Qln::GameFeature feature) const;
};

// Throws stdext::exception for a text that does not parse or has no "world" node.
WorldSetup parseWorldSetup(const std::string& text);
WorldSetup loadWorldSetup(const std::filesystem::path& file);
// The island's world file, in the default data directory beside its asset set.
std::filesystem::path defaultWorldFile();

// The item ids the island is made of. The client must know them with these stack classes:
// ground and water ground items, the wall and the tree bottom items, the loose item a plain
// one; water, walls and trees block a step.
struct WorldPalette
{
    uint16_t ground = 0;
    uint16_t water = 0;
    uint16_t wall = 0;
    uint16_t tree = 0;
    uint16_t loose = 0;
    uint16_t creatureLook = 1;
};

// The island's thing types as a dat file of client version 1098 (without the features that
// change the file's layout), with the ids of worldPalette(): for the tests, the benchmarks and
// the fuzz seeds.
std::string worldThingsDat();
WorldPalette worldPalette();

class World
{
public:
    static constexpr uint32_t PLAYER_ID = 0x10000001;
    static constexpr uint32_t FIRST_CREATURE_ID = 0x40000001;
    // The island's north-west corner.
    static constexpr int ORIGIN_X = 1000;
    static constexpr int ORIGIN_Y = 1000;
    static constexpr uint8_t FLOOR = 7;
    // The client's default aware area: 8 tiles west and 6 north of the centre, 9 east, 7 south.
    static constexpr int LEFT = 8, TOP = 6, RIGHT = 9, BOTTOM = 7;

    World(const WorldSetup& setup, const WorldPalette& palette);

    // --- messages -------------------------------------------------------------------------
    // Written for the client version, features and thing types set in the process when called.
    // 0x64 at the player's position with every floor the client reads there.
    std::string mapDescription();
    // The player's step: the move (0x6D) and the new edge (0x65 to 0x68) when the square is
    // free, else the cancel (0xB5) with the player's direction. Directions other than the
    // four sides are refused the same way.
    std::string walk(Qln::Direction direction);
    // One creature's step in a direction of the seed's choice, as the player sees it: a move
    // when it stays in view, a removal or an addition when it leaves or enters it, nothing
    // when neither or when it has nowhere to go.
    std::string moveCreature(size_t index);
    // Puts the loose item down on a free ground tile in view (0x6A), or takes the newest one
    // back off a tile (0x6C), by the seed.
    std::string changeItem();
    // What happens in view, the effect's and the missile's ids 1 of the island's thing types:
    // a magic effect on a ground square (0x83); a missile between two squares (0x85, nothing
    // where the client ignores missiles); the light's next step of its day cycle (0x82); a
    // creature in view hit, its health (0x8C) and the damage floating above it (a text
    // message in the mode of others' damage, or the animated text 0x84 before 900). Empty
    // when nothing fits.
    std::string magicEffect();
    std::string missile();
    std::string lightCycle();
    std::string hitCreature(size_t index);
    // One of these by the seed.
    std::string happening();
    // The local player's statistics (0xA0): health, mana, capacity, experience and level.
    std::string playerStats();
    // The player's health and mana a step back up toward their maximums: the statistics and
    // the player's health percentage (0x8C). Empty once both are full.
    std::string regenerate();
    // The next message of a session: the description first and again every 500 messages,
    // between them steps, creature moves, item changes and happenings drawn from the seed.
    std::string nextMessage();
    // Messages of a session from here, at least `bytes` bytes in all.
    std::vector<std::string> session(size_t bytes);

    // --- the world's state ----------------------------------------------------------------
    const Position& playerPosition() const { return m_player; }
    Qln::Direction playerDirection() const { return m_playerDirection; }
    size_t creatureCount() const { return m_creatures.size(); }
    uint32_t creatureId(size_t index) const { return FIRST_CREATURE_ID + uint32_t(index); }
    const Position& creaturePosition(size_t index) const { return m_creatures[index].pos; }
    // The ids on the square from the bottom up as the client stacks them: ground, wall or
    // tree, then the loose items newest first (creatures are not included). Empty outside.
    std::vector<uint16_t> itemsAt(const Position& pos) const;
    bool isWalkable(const Position& pos) const;
    const WorldSetup& setup() const { return m_setup; }
    uint8_t lightIntensity() const { return m_lightIntensity; }
    uint8_t lightColor() const { return LIGHT_COLOR; }
    uint8_t creatureHealth(size_t index) const { return m_creatures[index].health; }
    const StatsRecord& stats() const { return m_stats; }
    // The player's health in percent of its maximum, as others see it.
    uint8_t playerHealthPercent() const;
    // The damage text of the last hit and the square it floats over.
    const std::string& lastDamage() const { return m_lastDamage; }
    const Position& lastDamagePosition() const { return m_lastDamagePosition; }

    static constexpr uint8_t LIGHT_COLOR = 215;

private:
    struct Square
    {
        uint16_t ground = 0;
        uint16_t bottom = 0;
        std::vector<uint16_t> loose; // newest first
    };
    struct Mover
    {
        Position pos;
        Qln::Direction direction = Qln::South;
        uint8_t health = 100;
    };

    uint32_t next();
    uint32_t below(uint32_t bound) { return next() % bound; }
    Square* squareAt(const Position& pos);
    const Square* squareAt(const Position& pos) const;
    bool isOccupied(const Position& pos) const;
    bool inView(const Position& pos) const;
    // A square in view drawn by the seed, and whether it has ground to stand on.
    Position squareInView();
    bool hasGround(const Position& pos) const;
    CreatureRecord creatureRecord(uint32_t id, Qln::Direction direction, uint8_t health = 100) const;
    int creaturesOn(const Position& pos) const;
    // The squares of the area description from (x, y) for a viewer on floor z, as the client
    // reads them: floors in its order, columns west to east, rows north to south.
    void describeArea(MessageBuilder& b, int x, int y, int z, int width, int height);
    void describeSquare(MessageBuilder& b, const Position& pos);

    WorldSetup m_setup;
    WorldPalette m_palette;
    uint64_t m_random;
    std::vector<Square> m_squares; // size x size, row by row
    Position m_player;
    Qln::Direction m_playerDirection = Qln::South;
    std::vector<Mover> m_creatures;
    size_t m_messages = 0;
    uint8_t m_lightIntensity = 250;
    bool m_dusk = true; // the light falls until night, then rises until noon
    std::string m_lastDamage;
    Position m_lastDamagePosition;
    // An islander of some experience, a little hurt and tired when the session starts.
    StatsRecord m_stats{.health = 148,
                        .maxHealth = 185,
                        .freeCapacity = 395,
                        .totalCapacity = 470,
                        .experience = 4200,
                        .level = 8,
                        .levelPercent = 40,
                        .mana = 55,
                        .maxMana = 90,
                        .magicLevel = 3,
                        .baseMagicLevel = 3,
                        .magicLevelPercent = 60};
};

} // namespace gameserver
