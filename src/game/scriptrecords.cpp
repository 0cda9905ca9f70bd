#include "game/scriptrecords.h"

#include <algorithm>

#include "core/logger.h"
#include "script/luainterface.h"

namespace {

// Written once at start-up by the client script API, read by the pushes on the script thread.
scriptrecords::Pusher g_pushers[ScriptRecords::size] = {};

} // namespace

namespace scriptrecords {

void install(const Pusher (&pushers)[ScriptRecords::size])
{
    std::copy(std::begin(pushers), std::end(pushers), g_pushers);
}

int push(std::size_t kind, const void* record)
{
    if (kind < ScriptRecords::size && g_pushers[kind])
        return g_pushers[kind](record);
    g_logger.error("A game record of kind {} has no script form installed; scripts get nil", kind);
    g_lua.pushNil();
    return 1;
}

} // namespace scriptrecords
