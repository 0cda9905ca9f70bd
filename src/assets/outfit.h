#pragma once

#include <cstdint>
#include <string>

#include "core/color.h"

// The look of a creature: its look type (or an item shown instead), addons, mount and the other
// worn extras, and the four palette indexes of head, body, legs and feet with their colours.
// Setting an index also sets its colour from the outfit palette.
struct Outfit
{
    void setHead(uint8_t index);
    void setBody(uint8_t index);
    void setLegs(uint8_t index);
    void setFeet(uint8_t index);

    bool operator==(const Outfit&) const = default;

    uint8_t category = 4;   // ThingCategory of the look; 4: none
    bool temporary = false; // shown by a transforming attached effect
    uint16_t type = 0;      // look type
    uint16_t auxType = 0;   // item shown instead of a look type
    uint8_t addons = 0;
    uint16_t mount = 0;
    uint16_t familiar = 0;
    uint16_t wings = 0;
    uint16_t effects = 0;
    uint16_t auras = 0;
    std::string shader;
    uint8_t head = 0;
    uint8_t body = 0;
    uint8_t legs = 0;
    uint8_t feet = 0;
    Color headColor;
    Color bodyColor;
    Color legsColor;
    Color feetColor;
};
