// The parts of the game session that the world messages of the protocol drive: open
// containers, combat modes and the player's standing.
#include <string>
#include <utility>

#include "game/container.h"
#include "game/game.h"
#include "script/luavaluecasts.h"

namespace {

constexpr auto FEATURE_FORMAT_NAMES = static_cast<Qln::GameFeature>(22);

} // namespace

std::string Game::formatCreatureName(std::string name)
{
    if (!g_game.getFeature(FEATURE_FORMAT_NAMES))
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
    const ContainerPtr container = std::move(it->second);
    m_containers.erase(it);
    if (!container)
        return;
    container->setClosed(true);
    container->invokeLuaField("onClose");
}
