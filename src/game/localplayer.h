#pragma once

#include <memory>

#include "game/creature.h"

// Stand-in for the player's own character until the session builds it: a player that knows
// it is the local one and whether the server has described it yet.
class LocalPlayer final : public Player
{
public:
    bool isLocalPlayer() const override { return true; }

    // Set (without an event) once the server has sent the player's creature record.
    void setKnown(bool known) { m_known = known; }
    bool isKnown() const { return m_known; }

private:
    bool m_known = false;
};

using LocalPlayerPtr = std::shared_ptr<LocalPlayer>;
