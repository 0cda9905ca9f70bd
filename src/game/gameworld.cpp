// The parts of the game session that the world messages of the protocol drive: open
// containers, combat modes and the player's standing.
#include <string>
#include <utility>

#include "game/container.h"
#include "game/game.h"
#include "script/luavaluecasts.h"

// When the feature is on, a lowercase ASCII letter at the start of the name or after a space
// becomes uppercase. For example, "rat king" becomes "Rat King". Other characters are left as they
// are.
std::string Game::formatCreatureName(std::string name)
{
    if (!g_game.getFeature(Qln::FeatureFormatNames))
        return name;
    for (size_t i = 0; i < name.size(); ++i)
        if ((i == 0 || name[i - 1] == ' ') && name[i] >= 'a' && name[i] <= 'z')
            name[i] = static_cast<char>(name[i] - 'a' + 'A');
    return name;
}

void Game::processCloseContainer(int id)
{
    const auto it = m_containers.find(id);
    if (it == m_containers.end())
        return;
    // The container is moved out and its entry erased before Lua runs. onClose therefore finds it
    // already gone from m_containers. A null entry is simply removed.
    const ContainerPtr container = std::move(it->second);
    m_containers.erase(it);
    if (!container)
        return;
    container->setClosed(true);
    container->invokeLuaField("onClose");
}

void Game::processPlayerModes(uint8_t fightMode, uint8_t chaseMode, bool safeFight, uint8_t pvpMode)
{
    m_fightMode = fightMode;
    m_chaseMode = chaseMode;
    m_safeFight = safeFight;
    m_pvpMode = pvpMode;
    // All four callbacks fire on every call, even for modes that did not change.
    g_lua.callGlobalField("g_game", "onFightModeChange", fightMode);
    g_lua.callGlobalField("g_game", "onChaseModeChange", chaseMode);
    g_lua.callGlobalField("g_game", "onSafeFightChange", safeFight);
    g_lua.callGlobalField("g_game", "onPVPModeChange", pvpMode);
}

void Game::resetWorldStates()
{
    // Only these three counters are reset. Modes and open containers are kept.
    m_attackSequence = 0;
    m_unjustifiedPoints = {};
    m_openPvpSituations = 0;
}
