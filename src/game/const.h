#pragma once

#include <cstdint>

#include "assets/gamefeatures.h"

// Enumerations of the game client, shared with scripts by number.
namespace Qln {

// Compass directions; y grows to the south.
enum Direction : uint8_t
{
    North = 0,
    East,
    South,
    West,
    NorthEast,
    SouthEast,
    SouthWest,
    NorthWest,
    InvalidDirection
};

// Slots of the character's equipment, 0 to 15; the meaning of each is the server's.
enum InventorySlot : uint8_t
{
    FirstInventorySlot = 0,
    LastInventorySlot = 16 // the number of slots
};

// The character's skills, 0 to 17; the meaning of each is the server's.
enum Skill : uint8_t
{
    FirstSkill = 0,
    LastSkill = 18 // the number of skills
};

// Balances the server reports; the first two make up the character's money.
enum ResourceTypes_t : uint8_t
{
    RESOURCE_BANK_BALANCE = 0,
    RESOURCE_GOLD_EQUIPPED = 1
};

} // namespace Qln
