/*
 * Generates a small island world from a seed and turns its changes into server message bodies. The
 * setup comes from a WYML document; the World constructor draws the shore, walls, trees and
 * creatures from one splitmix64 stream, so a given seed always gives the same world and the same
 * messages. Each message method changes the world and describes the change through MessageBuilder,
 * or returns an empty string when it has nothing to say; nextMessage rolls between those methods
 * and skips empty results, and session collects its bodies until they reach a byte total.
 * worldThingsDat builds a small things file whose records cover what the world sends.
 */
#include "gameserver/world.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "core/stdext/exception.h"
#include "core/wyml/wymldocument.h"
#include "core/wyml/wymlnode.h"

namespace gameserver {
namespace {

// Server opcodes.
constexpr uint8_t OP_MAP_DESCRIPTION = 0x64;
constexpr uint8_t OP_MOVE_NORTH = 0x65;
constexpr uint8_t OP_ADD_THING = 0x6A;
constexpr uint8_t OP_REMOVE_THING = 0x6C;
constexpr uint8_t OP_CREATURE_MOVE = 0x6D;
constexpr uint8_t OP_CANCEL_WALK = 0xB5;
constexpr uint8_t OP_WORLD_LIGHT = 0x82;
constexpr uint8_t OP_MAGIC_EFFECT = 0x83;
constexpr uint8_t OP_ANIMATED_TEXT = 0x84;
constexpr uint8_t OP_MISSILE = 0x85;
constexpr uint8_t OP_CREATURE_HEALTH = 0x8C;
constexpr uint8_t OP_TEXT_MESSAGE = 0xB4;

// The effect list of newer servers, and its entries.
constexpr uint16_t EFFECT_LIST_PROTOCOL = 1203;
constexpr uint8_t EFFECT_LIST_EFFECT = 3;
constexpr uint8_t EFFECT_LIST_END = 0;
// Clients up to 750 count effects from 0 on the wire.
constexpr uint16_t EFFECT_FROM_ZERO_CLIENT = 750;
// Floating numbers come in text messages from 900 on, before that as animated texts.
constexpr uint16_t TEXT_MESSAGE_DAMAGE_PROTOCOL = 900;
constexpr uint16_t ID_EFFECT = 1;
constexpr uint16_t ID_MISSILE = 1;
// The light's day cycle: steps of this much between night and noon.
constexpr uint8_t LIGHT_STEP = 15;
constexpr uint8_t LIGHT_NIGHT = 40;
constexpr uint8_t LIGHT_NOON = 250;
// The player's health and mana come back by this much a step.
constexpr uint32_t REGENERATION_STEP = 5;
// Damage numbers in the red of the colour palette.
constexpr uint8_t DAMAGE_COLOR = 180;

// The server's code of the message mode of others' damage by protocol version.
uint8_t othersDamageCode(uint16_t protocol)
{
    // Protocol 1060 gives 27, 1040 gives 26, anything below 1036 gives 25.
    if (protocol >= 1055)
        return 27;
    if (protocol >= 1036)
        return 26;
    return 25;
}

// The client's floors, as its default setup has them.
constexpr int SEA_FLOOR = 7;
constexpr int AWARE_FLOOR_RANGE = 2;
constexpr int MAX_Z = 15;
// Loose items stay below the client's ten things a tile.
constexpr size_t MAX_LOOSE = 4;
// Every 500th message counted by nextMessage, starting with the first, is a full map description.
constexpr size_t FULL_DESCRIPTION_EVERY = 500;

Position stepped(const Position& pos, Qln::Direction direction)
{
    switch (direction) {
    case Qln::North: return {pos.x, pos.y - 1, pos.z};
    case Qln::East: return {pos.x + 1, pos.y, pos.z};
    case Qln::South: return {pos.x, pos.y + 1, pos.z};
    case Qln::West: return {pos.x - 1, pos.y, pos.z};
    // Any other direction leaves the position unchanged, so walk and moveCreature never see it as
    // a step.
    default: return pos;
    }
}

// A creature reference by id: stack positions of creatures change as they come and go.
MessageBuilder& creatureReference(MessageBuilder& b, uint32_t id) { return b.u16(0xFFFF).u32(id); }

} // namespace

bool WorldSetup::hasFeature(Qln::GameFeature feature) const
{
    // A linear search; the feature list is short.
    return std::find(features.begin(), features.end(), int(feature)) != features.end();
}

WorldSetup parseWorldSetup(const std::string& text)
{
    const WYMLDocumentPtr doc = WYMLDocument::parse(text, "world setup");
    const WYMLNodePtr world = doc->get("world");
    if (!world)
        throw stdext::exception("world setup: no \"world\" node");
    WorldSetup setup;
    setup.clientVersion = world->childValue<unsigned short>("client-version", setup.clientVersion);
    // The protocol version defaults to the client version just read, not to the struct's own
    // default.
    setup.protocolVersion = world->childValue<unsigned short>("protocol-version", setup.clientVersion);
    if (const WYMLNodePtr features = world->get("features"))
        for (const WYMLNodePtr& feature : features->children())
            setup.features.push_back(feature->value<int>());
    setup.seed = static_cast<uint32_t>(world->childValue<int>("seed", int(setup.seed)));
    // Values outside the range are clamped rather than rejected: size 300 becomes 200, and
    // creatures -5 becomes 0.
    setup.size = std::clamp(world->childValue<int>("size", setup.size), 8, 200);
    setup.creatures = std::clamp(world->childValue<int>("creatures", setup.creatures), 0, 100);
    return setup;
}

WorldSetup loadWorldSetup(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw stdext::exception("world setup: unable to read {}", file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return parseWorldSetup(text.str());
}

std::filesystem::path defaultWorldFile() { return QLN_GAMESERVER_WORLD_FILE; }

std::string worldThingsDat()
{
    std::string dat;
    const auto u16 = [&dat](uint16_t v) {
        dat += static_cast<char>(v & 0xFF);
        dat += static_cast<char>(v >> 8);
    };
    // Attribute codes of 1098 files (the attribute's number below 16): 0 ground with its speed,
    // 2 on bottom, 12 not walkable. Then one 1 x 1 frame of one sprite.
    const auto record = [&](std::initializer_list<uint8_t> codes, bool ground = false) {
        // A ground record starts with attribute 0 and its u16 speed of 150.
        if (ground) {
            dat += '\0';
            u16(150);
        }
        for (const uint8_t code : codes)
            dat += static_cast<char>(code);
        // 0xFF ends the attributes, and the seven 1s and the u16 1 describe a single frame with
        // one sprite.
        dat += '\xFF';
        for (const uint8_t v : {1, 1, 1, 1, 1, 1, 1})
            dat += static_cast<char>(v);
        u16(1);
    };
    const WorldPalette palette = worldPalette();
    const uint16_t creatures = 3;
    // The header's counts: items up to palette.loose, then 3 creatures, 1 effect and 1 missile.
    u16(0x4A10);
    u16(0);
    u16(palette.loose);
    u16(creatures);
    u16(1);             // effects
    u16(1);             // missiles
    record({}, true);   // ground
    record({12}, true); // water
    record({2, 12});    // wall
    record({2, 12});    // tree
    record({});         // loose
    // Five records: the three creature looks, then the effect and the missile that the header
    // counts.
    for (int i = 0; i < creatures + 2; ++i)
        record({});
    return dat;
}

WorldPalette worldPalette() { return {100, 101, 102, 103, 104, 1}; }

// The seed is spread by a multiply so that nearby seeds start the stream at points far apart.
World::World(const WorldSetup& setup, const WorldPalette& palette)
    : m_setup(setup), m_palette(palette), m_random(uint64_t(setup.seed) * 0x9E3779B97F4A7C15ull + 1)
{
    const int n = m_setup.size;
    m_squares.resize(size_t(n) * size_t(n));
    // The shore: a circle whose radius wobbles with the angle.
    const double phase = below(1000) / 1000.0 * 6.283;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const double dx = x - (n - 1) / 2.0;
            const double dy = y - (n - 1) / 2.0;
            // The radius swings between 0.34 and 0.46 of the size, three times around the island;
            // for a size of 40, land reaches between 13.6 and 18.4 squares from the centre.
            const double radius = n * (0.40 + 0.06 * std::sin(3 * std::atan2(dy, dx) + phase));
            Square& square = m_squares[size_t(y) * n + x];
            square.ground = std::hypot(dx, dy) < radius ? m_palette.ground : m_palette.water;
        }
    }
    const Position centre(ORIGIN_X + n / 2, ORIGIN_Y + n / 2, FLOOR);
    const auto onLand = [&](const Position& pos) {
        const Square* square = squareAt(pos);
        return square && square->ground == m_palette.ground;
    };
    const auto nearCentre = [&](const Position& pos) {
        return std::abs(pos.x - centre.x) <= 1 && std::abs(pos.y - centre.y) <= 1;
    };
    // A few straight walls, then trees on one land square in twelve.
    for (int wall = 0; wall < 4; ++wall) {
        // A wall may start anywhere and run past the island; onLand is false off the grid, so
        // those squares are skipped.
        Position pos(ORIGIN_X + int(below(uint32_t(n))), ORIGIN_Y + int(below(uint32_t(n))), FLOOR);
        const bool across = below(2) == 0;
        const int length = 3 + int(below(6));
        for (int i = 0; i < length; ++i, across ? ++pos.x : ++pos.y)
            if (onLand(pos) && !nearCentre(pos))
                squareAt(pos)->bottom = m_palette.wall;
    }
    for (Square& square : m_squares) {
        const Position pos(ORIGIN_X + int(&square - m_squares.data()) % n,
                           ORIGIN_Y + int(&square - m_squares.data()) / n, FLOOR);
        // below(12) is drawn for every square before the other checks, so the number of draws does
        // not depend on the terrain.
        if (below(12) == 0 && onLand(pos) && square.bottom == 0 && !nearCentre(pos))
            square.bottom = m_palette.tree;
    }
    m_player = centre;
    // A creature that finds no walkable square in 100 tries is dropped, so m_creatures can hold
    // fewer than setup.creatures.
    for (int i = 0; i < m_setup.creatures; ++i) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const Position pos(ORIGIN_X + int(below(uint32_t(n))), ORIGIN_Y + int(below(uint32_t(n))), FLOOR);
            if (isWalkable(pos)) {
                m_creatures.push_back({pos, static_cast<Qln::Direction>(below(4))});
                break;
            }
        }
    }
}

// --- randomness and squares -------------------------------------------------------------

uint32_t World::next()
{
    // splitmix64: the same numbers on every platform.
    uint64_t z = (m_random += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    // Returns bits 16 to 47 of the splitmix64 output.
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 16);
}

World::Square* World::squareAt(const Position& pos)
{
    // Reuses the const lookup so the bounds check lives in one place.
    return const_cast<Square*>(static_cast<const World*>(this)->squareAt(pos));
}

const World::Square* World::squareAt(const Position& pos) const
{
    const int x = pos.x - ORIGIN_X;
    const int y = pos.y - ORIGIN_Y;
    // Only FLOOR exists: any other floor, or a point outside the size by size grid that starts at
    // ORIGIN, has no square.
    if (pos.z != FLOOR || x < 0 || y < 0 || x >= m_setup.size || y >= m_setup.size)
        return nullptr;
    return &m_squares[size_t(y) * size_t(m_setup.size) + size_t(x)];
}

int World::creaturesOn(const Position& pos) const
{
    // The player counts as a creature, so isWalkable keeps creatures off the player's square and
    // the player off theirs.
    int count = m_player == pos ? 1 : 0;
    for (const Mover& creature : m_creatures)
        count += creature.pos == pos ? 1 : 0;
    return count;
}

bool World::isOccupied(const Position& pos) const { return creaturesOn(pos) > 0; }

bool World::isWalkable(const Position& pos) const
{
    const Square* square = squareAt(pos);
    // Walkable means ground, not water, with nothing on the bottom layer and no creature; loose
    // items do not block.
    return square && square->ground == m_palette.ground && square->bottom == 0 && !isOccupied(pos);
}

bool World::inView(const Position& pos) const
{
    return pos.z == m_player.z && pos.x >= m_player.x - LEFT && pos.x <= m_player.x + RIGHT &&
           pos.y >= m_player.y - TOP && pos.y <= m_player.y + BOTTOM;
}

std::vector<uint16_t> World::itemsAt(const Position& pos) const
{
    const Square* square = squareAt(pos);
    if (!square)
        return {};
    std::vector<uint16_t> ids = {square->ground};
    if (square->bottom)
        ids.push_back(square->bottom);
    ids.insert(ids.end(), square->loose.begin(), square->loose.end());
    return ids;
}

CreatureRecord World::creatureRecord(uint32_t id, Qln::Direction direction, uint8_t health) const
{
    CreatureRecord record;
    // Known or not, the client takes the record whole: it reuses the creature of that id.
    record.kind = 0x61;
    record.removeId = id;
    record.id = id;
    record.type = id == PLAYER_ID ? 0 : 1;
    record.bodyType = record.type;
    record.name = id == PLAYER_ID ? "Islander" : "Crab " + std::to_string(id - FIRST_CREATURE_ID + 1);
    record.direction = static_cast<uint8_t>(direction);
    // The player's health comes from the stats; the health argument is ignored for PLAYER_ID.
    record.health = id == PLAYER_ID ? playerHealthPercent() : health;
    record.outfit.lookType = m_palette.creatureLook;
    record.speed = 220;
    return record;
}

// --- descriptions -----------------------------------------------------------------------

void World::describeSquare(MessageBuilder& b, const Position& pos)
{
    if (m_setup.hasFeature(Qln::FeatureEnvironmentWord))
        b.u16(0);
    const Square* square = squareAt(pos);
    // The order is ground, bottom item, creatures, then loose items; changeItem's stack positions
    // depend on it.
    if (square) {
        b.item(ItemRecord{.id = square->ground});
        if (square->bottom)
            b.item(ItemRecord{.id = square->bottom});
    }
    if (m_player == pos)
        b.creature(creatureRecord(PLAYER_ID, m_playerDirection));
    for (size_t i = 0; i < m_creatures.size(); ++i)
        if (m_creatures[i].pos == pos)
            b.creature(creatureRecord(creatureId(i), m_creatures[i].direction, m_creatures[i].health));
    if (square)
        for (const uint16_t id : square->loose)
            b.item(ItemRecord{.id = id});
}

void World::describeArea(MessageBuilder& b, int x, int y, int z, int width, int height)
{
    int first;
    int last;
    int step;
    // Below the sea floor the client sees two floors either way, clamped to 0 to 15; at or above
    // it, floors 7 down to 0. Only FLOOR has squares, so other floors come out as runs of empty
    // squares.
    if (z > SEA_FLOOR) {
        first = std::max(0, z - AWARE_FLOOR_RANGE);
        last = std::min(MAX_Z, z + AWARE_FLOOR_RANGE);
        step = 1;
    } else {
        first = SEA_FLOOR;
        last = 0;
        step = -1;
    }
    // -1 until the first square opens; then the empty squares after the last one opened.
    int skip = -1;
    for (int floor = first; step > 0 ? floor <= last : floor >= last; floor += step) {
        // Each floor is shifted by its distance from z along both x and y, the offset the client
        // uses for floors above or below.
        const int offset = z - floor;
        for (int i = 0; i < width; ++i) {
            for (int j = 0; j < height; ++j) {
                const Position pos(x + i + offset, y + j + offset, static_cast<uint8_t>(floor));
                const bool empty = !squareAt(pos) && !isOccupied(pos);
                // A run of empties is written as 0xFF00 | count in front of the next described
                // square. Three empties and then a square give 0xFF03. A run is closed at 255, so
                // 256 empties become 0xFFFF followed by a new run.
                if (!empty || skip < 0 || skip == 255) {
                    if (skip >= 0)
                        b.u16(static_cast<uint16_t>(0xFF00 | skip));
                    skip = 0;
                    if (!empty)
                        describeSquare(b, pos);
                } else {
                    ++skip;
                }
            }
        }
    }
    // The last run is closed after the final square as well, even when its count is 0.
    if (skip >= 0)
        b.u16(static_cast<uint16_t>(0xFF00 | skip));
}

std::string World::mapDescription()
{
    MessageBuilder b;
    b.u8(OP_MAP_DESCRIPTION).position(m_player);
    // The whole view as the client sees it, LEFT + RIGHT + 1 wide and TOP + BOTTOM + 1 high,
    // centred on the player.
    describeArea(b, m_player.x - LEFT, m_player.y - TOP, m_player.z, LEFT + RIGHT + 1, TOP + BOTTOM + 1);
    return b.bytes();
}

// --- moves ------------------------------------------------------------------------------

std::string World::walk(Qln::Direction direction)
{
    MessageBuilder b;
    const Position target = stepped(m_player, direction);
    // A direction past West or a blocked target gets a cancel that carries the player's current
    // facing; the world stays unchanged.
    if (direction > Qln::West || !isWalkable(target)) {
        b.u8(OP_CANCEL_WALK).u8(static_cast<uint8_t>(m_playerDirection));
        return b.bytes();
    }
    const Position from = m_player;
    creatureReference(b.u8(OP_CREATURE_MOVE), PLAYER_ID).position(target);
    m_player = target;
    m_playerDirection = direction;
    // The move opcode is OP_MOVE_NORTH offset by the direction's value.
    b.u8(static_cast<uint8_t>(OP_MOVE_NORTH + direction));
    if (m_setup.hasFeature(Qln::FeatureMovePositions))
        b.position(from);
    const int width = LEFT + RIGHT + 1;
    const int height = TOP + BOTTOM + 1;
    // Only the row or column newly entering view is described, at the edge the player moved
    // towards.
    switch (direction) {
    case Qln::North: describeArea(b, target.x - LEFT, target.y - TOP, target.z, width, 1); break;
    case Qln::East: describeArea(b, target.x + RIGHT, target.y - TOP, target.z, 1, height); break;
    case Qln::South: describeArea(b, target.x - LEFT, target.y + BOTTOM, target.z, width, 1); break;
    default: describeArea(b, target.x - LEFT, target.y - TOP, target.z, 1, height); break;
    }
    return b.bytes();
}

std::string World::moveCreature(size_t index)
{
    MessageBuilder b;
    if (index >= m_creatures.size())
        return {};
    Mover& creature = m_creatures[index];
    // The direction is drawn even when the index is past the end and the call returns at once.
    const auto direction = static_cast<Qln::Direction>(below(4));
    const Position target = stepped(creature.pos, direction);
    if (!isWalkable(target))
        return {};
    const Position from = creature.pos;
    creature.pos = target;
    creature.direction = direction;
    const bool wasSeen = inView(from);
    const bool isSeen = inView(target);
    const uint32_t id = creatureId(index);
    // The creature moves even when the client sees none of it; the empty body that results is
    // skipped by nextMessage.
    if (wasSeen && isSeen) {
        creatureReference(b.u8(OP_CREATURE_MOVE), id).position(target);
    } else if (wasSeen) {
        creatureReference(b.u8(OP_REMOVE_THING), id);
    } else if (isSeen) {
        b.u8(OP_ADD_THING).position(target);
        if (m_setup.hasFeature(Qln::FeatureAddStackPosition))
            b.u8(static_cast<uint8_t>(creaturesOn(target))); // above the ground and the others
        b.creature(creatureRecord(id, direction, creature.health));
    }
    return b.bytes();
}

std::string World::changeItem()
{
    MessageBuilder b;
    const Position pos(m_player.x - LEFT + int(below(LEFT + RIGHT + 1)),
                       m_player.y - TOP + int(below(TOP + BOTTOM + 1)), m_player.z);
    Square* square = squareAt(pos);
    if (!square || square->ground != m_palette.ground || square->bottom != 0)
        return {};
    // The client puts a plain item above the creatures and below the older plain items.
    const int creatures = creaturesOn(pos);
    // For example, with one creature on the square the newest loose item sits at stack position 2.
    const auto stackPos = static_cast<uint8_t>(1 + creatures);
    // A full square always loses an item; otherwise a coin decides, so at most MAX_LOOSE loose
    // items ever build up.
    if (!square->loose.empty() && (square->loose.size() >= MAX_LOOSE || below(2) == 0)) {
        b.u8(OP_REMOVE_THING).position(pos).u8(stackPos);
        // The front of the list is the newest item, the same one at stackPos that the client
        // removes.
        square->loose.erase(square->loose.begin());
    } else {
        b.u8(OP_ADD_THING).position(pos);
        if (m_setup.hasFeature(Qln::FeatureAddStackPosition))
            b.u8(stackPos);
        b.item(ItemRecord{.id = m_palette.loose});
        // Inserted at the front to match the client, which puts the new item above the older loose
        // ones.
        square->loose.insert(square->loose.begin(), m_palette.loose);
    }
    return b.bytes();
}

// --- happenings -------------------------------------------------------------------------

Position World::squareInView()
{
    return Position(m_player.x - LEFT + int(below(LEFT + RIGHT + 1)), m_player.y - TOP + int(below(TOP + BOTTOM + 1)),
                    m_player.z);
}

bool World::hasGround(const Position& pos) const { return squareAt(pos) != nullptr; }

std::string World::magicEffect()
{
    const Position pos = squareInView();
    // The random square may fall off the island grid; then nothing is sent.
    if (!hasGround(pos))
        return {};
    MessageBuilder b;
    b.u8(OP_MAGIC_EFFECT).position(pos);
    if (m_setup.protocolVersion >= EFFECT_LIST_PROTOCOL) {
        b.u8(EFFECT_LIST_EFFECT);
        m_setup.hasFeature(Qln::FeatureEffectListU16) ? b.u16(ID_EFFECT) : b.u8(ID_EFFECT);
        b.u8(EFFECT_LIST_END);
    } else {
        // Clients up to version 750 get id 0 for the same effect.
        const uint16_t id = m_setup.clientVersion <= EFFECT_FROM_ZERO_CLIENT ? ID_EFFECT - 1 : ID_EFFECT;
        m_setup.hasFeature(Qln::FeatureEffectU16) ? b.u16(id) : b.u8(static_cast<uint8_t>(id));
    }
    return b.bytes();
}

std::string World::missile()
{
    const Position from = squareInView();
    // Both squares are drawn before either check, so the number of draws stays fixed.
    const Position to = squareInView();
    if (m_setup.hasFeature(Qln::FeatureMissileIgnored) || from == to)
        return {};
    MessageBuilder b;
    b.u8(OP_MISSILE).position(from).position(to);
    m_setup.hasFeature(Qln::FeatureMissileU16) ? b.u16(ID_MISSILE) : b.u8(ID_MISSILE);
    return b.bytes();
}

std::string World::lightCycle()
{
    // Turns back at either end. From 250 while rising it turns to dusk and goes to 235; from 40
    // while falling it turns to rise and goes to 55.
    if (m_dusk && m_lightIntensity <= LIGHT_NIGHT)
        m_dusk = false;
    else if (!m_dusk && m_lightIntensity >= LIGHT_NOON)
        m_dusk = true;
    const int next = m_dusk ? m_lightIntensity - LIGHT_STEP : m_lightIntensity + LIGHT_STEP;
    m_lightIntensity = static_cast<uint8_t>(std::clamp<int>(next, LIGHT_NIGHT, LIGHT_NOON));
    MessageBuilder b;
    b.u8(OP_WORLD_LIGHT).u8(m_lightIntensity).u8(LIGHT_COLOR);
    return b.bytes();
}

std::string World::hitCreature(size_t index)
{
    if (index >= m_creatures.size() || !inView(m_creatures[index].pos))
        return {};
    Mover& creature = m_creatures[index];
    // Down in blows to a tenth, then healed whole.
    const auto damage = static_cast<uint8_t>(1 + below(30));
    // Health above 10 drops by the damage but not below 10; at 10 or less it jumps back to 100.
    // From 25 with 20 damage it falls to 10, and the next hit heals it.
    creature.health = creature.health > 10 ? static_cast<uint8_t>(std::max(10, creature.health - damage)) : 100;
    MessageBuilder b;
    b.u8(OP_CREATURE_HEALTH).u32(creatureId(index)).u8(creature.health);
    m_lastDamage = std::to_string(damage);
    m_lastDamagePosition = creature.pos;
    // From protocol 900 the number comes as a text message in the others' damage mode, before that
    // as an animated text over the creature.
    if (m_setup.protocolVersion >= TEXT_MESSAGE_DAMAGE_PROTOCOL) {
        b.u8(OP_TEXT_MESSAGE).u8(othersDamageCode(m_setup.protocolVersion)).position(creature.pos);
        b.u32(damage).u8(DAMAGE_COLOR).u32(0).u8(0);
        b.string("Crab " + std::to_string(index + 1) + " loses " + m_lastDamage + " hitpoints.");
    } else {
        b.u8(OP_ANIMATED_TEXT).position(creature.pos).u8(DAMAGE_COLOR).string(m_lastDamage);
    }
    return b.bytes();
}

uint8_t World::playerHealthPercent() const
{
    if (m_stats.maxHealth == 0)
        return 100;
    // Computed in 64 bits so health * 100 cannot overflow; 45 of 90 gives 50, and a max of 0
    // counts as full.
    return static_cast<uint8_t>(std::min<uint64_t>(100, uint64_t(m_stats.health) * 100 / m_stats.maxHealth));
}

std::string World::playerStats()
{
    MessageBuilder b;
    b.playerStats(m_stats);
    return b.bytes();
}

std::string World::regenerate()
{
    // Empty once both health and mana are full, so a resting player sends nothing.
    if (m_stats.health >= m_stats.maxHealth && m_stats.mana >= m_stats.maxMana)
        return {};
    // Each value rises by 5 but not past its maximum: 97 of 100 becomes 100.
    m_stats.health = std::min(m_stats.maxHealth, m_stats.health + REGENERATION_STEP);
    m_stats.mana = std::min(m_stats.maxMana, m_stats.mana + REGENERATION_STEP);
    MessageBuilder b;
    b.playerStats(m_stats);
    b.u8(OP_CREATURE_HEALTH).u32(PLAYER_ID).u8(playerHealthPercent());
    return b.bytes();
}

std::string World::happening()
{
    switch (below(4)) {
    case 0: return magicEffect();
    case 1: return missile();
    case 2: return lightCycle();
    // Hits go to a random creature, and one out of view gives an empty body.
    default: return m_creatures.empty() ? std::string() : hitCreature(below(uint32_t(m_creatures.size())));
    }
}

std::string World::nextMessage()
{
    while (true) {
        std::string body;
        // m_messages counts only bodies that are sent, so the first call gives a description, and
        // so does each 500th after it.
        if (m_messages % FULL_DESCRIPTION_EVERY == 0) {
            body = mapDescription();
        } else {
            const uint32_t roll = below(10);
            // A roll of 0 to 3 walks; 4 to 6 moves a creature (to 7 without happenings); up to 8
            // changes an item (the rest without happenings); 9 is a happening. With no creatures
            // the move rolls fall through to changeItem.
            if (roll < 4)
                body = walk(static_cast<Qln::Direction>(below(4)));
            else if (roll < (m_setup.happenings ? 7u : 8u) && !m_creatures.empty())
                body = moveCreature(below(uint32_t(m_creatures.size())));
            else if (roll < 9 || !m_setup.happenings)
                body = changeItem();
            else
                body = happening();
        }
        // Every generator may return nothing, so the loop rolls again until something is said.
        if (!body.empty()) {
            ++m_messages;
            return body;
        }
    }
}

std::vector<std::string> World::session(size_t bytes)
{
    std::vector<std::string> bodies;
    size_t total = 0;
    // The last body can overshoot the total; a total of 0 gives no bodies at all.
    while (total < bytes) {
        bodies.push_back(nextMessage());
        total += bodies.back().size();
    }
    return bodies;
}

} // namespace gameserver
