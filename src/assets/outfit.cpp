/*
 * Each setter stores a palette index together with its colour from getOutfitColor, so fields set
 * this way always agree.
 */
#include "assets/outfit.h"

#include "assets/outfitcolors.h"

void Outfit::setHead(uint8_t index)
{
    head = index;
    headColor = getOutfitColor(index);
}

void Outfit::setBody(uint8_t index)
{
    body = index;
    bodyColor = getOutfitColor(index);
}

void Outfit::setLegs(uint8_t index)
{
    legs = index;
    legsColor = getOutfitColor(index);
}

void Outfit::setFeet(uint8_t index)
{
    feet = index;
    feetColor = getOutfitColor(index);
}
